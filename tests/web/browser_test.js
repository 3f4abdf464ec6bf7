// End-to-end tests of the web edition in a real browser: Chromium as the
// system has it (found on PATH, or UNVEQ_CHROMIUM), driven by playwright-core
// from web/node_modules, which downloads no browser of its own.
//
//   node browser_test.js --unveq build/unveq --archives build/tests/web/web_test_archives
//        --page build-web/web --output DIR [--memory]
//
// Every check compares the page with the native tool on the same archive:
// the console text with `unveq -l` after the banner, byte for byte; the
// files of the zip download and of the folder the page saves into (the
// origin-private file system, handed out as the picked folder) with what
// `unveq -d` writes; the entries the wildcard selects with what `-f`
// lists; the messages of a truncated and of an undecodable archive. The page
// is served from a loopback server of this script, and every request the
// browser makes must stay on that origin. Screenshots go to DIR.
//
// With --memory it runs the memory check instead: a sparse archive of
// 2.5 GiB lists, and its entry of 600 MiB saves, with the worker's
// WebAssembly memory under 64 MiB.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { launchBrowser, servePage, pickerOverride, readPickedFolder } = require('./browser_session');

const sourceRoot = path.resolve(__dirname, '..', '..');

function option(name, fallback) {
    const index = process.argv.indexOf('--' + name);
    if (index < 0)
        return fallback;
    return process.argv[index + 1];
}
const unveq = path.resolve(option('unveq'));
const archiveTool = path.resolve(option('archives'));
const pageDir = path.resolve(option('page'));
const outputDir = path.resolve(option('output', path.join(os.tmpdir(), 'unveq-web-test-output')));
const memoryCheck = process.argv.includes('--memory');

// --- the native tool -------------------------------------------------------------

// What unveq prints with `args`, standard output and error in order, as
// bytes; run in the archive's folder, so it names the archive as the page does.
function nativeConsole(args, folder, input = '') {
    const result = childProcess.spawnSync('sh', ['-c', '"$0" "$@" 2>&1', unveq, ...args],
                                          { cwd: folder, maxBuffer: 1 << 28, input });
    return { status: result.status, bytes: result.stdout };
}

function withoutBanner(bytes) {
    for (let index = 2; index < bytes.length; ++index) {
        if (bytes[index - 1] === 10 && bytes[index] === 10)
            return bytes.subarray(index + 1);
    }
    return bytes;
}

function lastError(text) {
    const start = text.lastIndexOf('\nError');
    return start < 0 ? '' : text.substring(start + 1).replace(/\n+$/, '');
}

// Every file below `folder`: relative path ("/" between folders) -> bytes.
function readTree(folder) {
    const files = new Map();
    function walk(current, prefix) {
        for (const entry of fs.readdirSync(current, { withFileTypes: true })) {
            const full = path.join(current, entry.name);
            const relative = prefix + entry.name;
            if (entry.isDirectory())
                walk(full, relative + '/');
            else
                files.set(relative, fs.readFileSync(full));
        }
    }
    walk(folder, '');
    return files;
}

function nativeTree(archive, extraArgs = [], input = '') {
    const folder = fs.mkdtempSync(path.join(workDir, 'native-'));
    const result = nativeConsole([...extraArgs, '-d', folder, path.basename(archive)], path.dirname(archive),
                                 input);
    return { files: readTree(folder), status: result.status, bytes: result.bytes };
}

function assertSameTree(actual, expected, what) {
    assert.deepStrictEqual([...actual.keys()].sort(), [...expected.keys()].sort(), what + ': the files');
    for (const [name, bytes] of expected)
        assert.ok(Buffer.compare(actual.get(name), bytes) === 0, what + ': the content of ' + name);
}

// --- the page --------------------------------------------------------------------

let workDir;
let origin;
let context;
const requests = [];

async function openPage() {
    const page = await context.newPage();
    page.on('pageerror', error => { throw new Error('page error: ' + error.message); });
    await page.goto(origin + '/index.html');
    await page.waitForSelector('body[data-ready="true"]');
    return page;
}

async function openArchive(page, archive) {
    const listed = Number(await page.evaluate(() => document.body.dataset.listed || 0));
    await page.setInputFiles('#archive-input', archive);
    await page.waitForFunction(count => Number(document.body.dataset.listed || 0) > count, listed,
                               { timeout: 120000 });
}

async function pageConsole(page) {
    return Buffer.from(await page.$eval('#console', element => element.value), 'utf8');
}

// The error the page shows, or '' (an information is no error).
async function pageMessage(page) {
    return page.$eval('#message', element => element.className === 'info' ? '' : element.textContent);
}

async function runCount(page) {
    return Number(await page.evaluate(() => document.body.dataset.runs || 0));
}

async function waitForRun(page, before) {
    await page.waitForFunction(count => Number(document.body.dataset.runs || 0) > count, before,
                               { timeout: 300000 });
}

// The files of the zip the page downloads; none when it downloads nothing
// (the run wrote no file).
async function saveZip(page) {
    const before = await runCount(page);
    let download = null;
    const downloaded = page.waitForEvent('download', { timeout: 300000 })
        .then(value => { download = value; }, () => {});
    await page.click('#save-zip');
    await waitForRun(page, before);
    if (await page.evaluate(() => document.body.dataset.lastRunDownloaded) !== 'true')
        return new Map();
    await downloaded;
    const zipPath = path.join(workDir, 'download-' + Date.now() + '.zip');
    await download.saveAs(zipPath);
    const folder = fs.mkdtempSync(path.join(workDir, 'zip-'));
    const unzip = childProcess.spawnSync('unzip', ['-q', zipPath, '-d', folder]);
    assert.strictEqual(unzip.status, 0, 'unzip: ' + unzip.stderr);
    return readTree(folder);
}

let folderCount = 0;
async function saveToFolder(page) {
    const name = 'picked-' + ++folderCount;
    await page.evaluate(folder => { window.unveqTestFolder = folder; }, name);
    const before = await runCount(page);
    await page.click('#save-folder');
    await waitForRun(page, before);
    return readPickedFolder(page, name);
}

async function setFilter(page, pattern) {
    await page.fill('#filter', pattern);
    await page.waitForFunction(wanted => document.body.dataset.filter === wanted, pattern);
}

async function shownNames(page) {
    return page.$$eval('#entries tbody tr', rows => rows.map(row => row.cells[4].textContent));
}

// The lines `unveq -l` lists: between the header and the summary (or the
// error), "%c %08x %08x %08x %s".
function listingLines(consoleBytes) {
    const lines = consoleBytes.toString('utf8').split('\n');
    const start = lines.indexOf('---------------------------------------') + 1;
    const listed = [];
    for (let index = start; index < lines.length && lines[index] !== ''; ++index)
        listed.push(lines[index]);
    return listed;
}

function listedNames(consoleBytes) {
    return listingLines(consoleBytes).map(line => line.substring(29));
}

// The page's table as listing lines.
async function tableLines(page) {
    const rows = await page.$$eval('#entries tbody tr', rows =>
        rows.map(row => [...row.cells].map(cell => cell.textContent)));
    return rows.map(([mark, offset, packed, size, name]) =>
        [mark || ' ', offset, packed, size, name].join(' '));
}

// --- the checks ------------------------------------------------------------------

const archivesDir = () => path.join(workDir, 'archives');

async function checkEveryVariant(page) {
    const variants = fs.readdirSync(archivesDir()).filter(name => /^(new|old)-/.test(name)).sort();
    assert.strictEqual(variants.length, 32);
    for (const name of variants.concat(['forward.veq'])) {
        const archive = path.join(archivesDir(), name);
        await openArchive(page, archive);
        const native = nativeConsole(['-l', name], archivesDir());
        assert.strictEqual(native.status, 0, name);
        assert.ok(Buffer.compare(await pageConsole(page), withoutBanner(native.bytes)) === 0,
                  name + ': the console text is unveq -l\'s');
        assert.deepStrictEqual(await tableLines(page), listingLines(native.bytes), name + ': the table');
        // Some layouts read in the other byte order are not told apart from
        // their own: the tool then fails at the first entry it writes, and
        // the page must fail the same way, with the same files before it.
        const expected = nativeTree(archive);
        const error = lastError(expected.bytes.toString('utf8'));
        assertSameTree(await saveZip(page), expected.files, name + ' (zip)');
        assert.strictEqual((await pageMessage(page)).split('\n')[0], error ? error.split('\n')[0] : '');
        assertSameTree(await saveToFolder(page), expected.files, name + ' (folder)');
        console.log('ok', name, error ? '(' + error.split('\n')[0] + ')' : '');
    }
}

async function checkHostileNames(page) {
    await openArchive(page, path.join(archivesDir(), 'hostile.veq'));
    // The Windows program's rewriting: nothing above the folder, no device,
    // stream or refused character; the second dup.txt replaces the first.
    const expected = [
        'evil1.txt', 'etc/evil2.txt', 'Windows/evil3.txt', 'a/__/__/evil4.txt', '_CON.txt',
        'x/_aux.dds', 'stream', 'trail__', 'dir_/in.txt', 'q_u_e_s_t_i_on.txt',
        'ctl_char.txt', 'ok/plain.txt', 'dup.txt',
    ].sort();
    const folder = await saveToFolder(page);
    assert.deepStrictEqual([...folder.keys()].sort(), expected, 'hostile names (folder)');
    const zip = await saveZip(page);
    assert.deepStrictEqual([...zip.keys()].sort(), expected, 'hostile names (zip)');
    // The page answers the question about the second dup.txt with "all".
    const native = nativeTree(path.join(archivesDir(), 'hostile.veq'), [], 'a\n');
    assert.ok(Buffer.compare(folder.get('dup.txt'), native.files.get('dup.txt')) === 0,
              'the later dup.txt is kept');
    console.log('ok hostile names');
}

async function checkErrors(page) {
    const truncated = path.join(archivesDir(), 'truncated.veq');
    await openArchive(page, truncated);
    const native = nativeConsole(['-l', 'truncated.veq'], archivesDir());
    assert.strictEqual(native.status, 1);
    assert.ok(Buffer.compare(await pageConsole(page), withoutBanner(native.bytes)) === 0,
              'truncated: the console text');
    assert.deepStrictEqual(await tableLines(page), listingLines(native.bytes), 'truncated: the table');
    const truncatedError = lastError(native.bytes.toString('utf8'));
    assert.match(truncatedError, /^Error: incomplete input file, can't read \d+ bytes$/);
    assert.strictEqual(await pageMessage(page), truncatedError);

    const undecodable = path.join(archivesDir(), 'undecodable.veq');
    await openArchive(page, undecodable);
    const expected = nativeTree(undecodable);
    assert.strictEqual(expected.status, 1);
    const zip = await saveZip(page);
    assertSameTree(zip, expected.files, 'undecodable: the files before the error');
    const decodeError = lastError(expected.bytes.toString('utf8'));
    assert.strictEqual(decodeError, 'Error: wrong compressed output size (-1 instead of 4096)');
    assert.ok((await pageMessage(page)).startsWith(decodeError + '\n'), 'undecodable: the message');
    console.log('ok error messages');
}

async function checkFilter(page) {
    for (const name of ['forward.veq', 'hostile.veq']) {
        await openArchive(page, path.join(archivesDir(), name));
        for (const pattern of ['*.txt', '*ab', 'a?c*', '*', 'c\\*', '?/*', '*.TXT', 'dup.txt', '*..*', 'nothing']) {
            await setFilter(page, pattern);
            const native = nativeConsole(['-l', '-f', pattern, name], archivesDir());
            assert.deepStrictEqual(await shownNames(page), listedNames(native.bytes), name + ' ' + pattern);
        }
        await setFilter(page, '');
    }
    // A save with the wildcard writes what -f writes.
    await openArchive(page, path.join(archivesDir(), 'forward.veq'));
    await setFilter(page, '*.txt');
    const expected = nativeTree(path.join(archivesDir(), 'forward.veq'), ['-f', '*.txt']);
    assertSameTree(await saveZip(page), expected.files, 'forward.veq -f *.txt (zip)');
    await setFilter(page, '');
    console.log('ok filter');
}

async function selectEntry(page, storedName) {
    const index = await page.$$eval('#entries tbody tr', (rows, wanted) =>
        rows.findIndex(row => row.cells[4].textContent === wanted), storedName);
    assert.ok(index >= 0, 'no row ' + storedName);
    await page.click('#entries tbody tr:nth-child(' + (index + 1) + ')');
}

async function checkOneEntryAndPreview(page) {
    const archive = path.join(archivesDir(), 'forward.veq');
    await openArchive(page, archive);
    const expected = nativeTree(archive);
    const before = await runCount(page);
    await selectEntry(page, 'c\\zlib1.txt');
    await waitForRun(page, before); // the preview
    const preview = await page.$eval('#preview pre', element => element.textContent);
    assert.ok(expected.files.get('c/zlib1.txt').toString('utf8').startsWith(preview.replace(/\n…$/, '')),
              'the preview shows the entry');
    await page.screenshot({ path: path.join(outputDir, 'preview.png'), fullPage: true });

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-entry')]);
    const saved = path.join(workDir, 'one-entry');
    await page.waitForFunction(() => document.body.dataset.lastRunDownloaded === 'true');
    await download.saveAs(saved);
    assert.strictEqual(download.suggestedFilename(), 'zlib1.txt');
    assert.ok(Buffer.compare(fs.readFileSync(saved), expected.files.get('c/zlib1.txt')) === 0,
              'one entry saved alone');

    // An image the browser decodes shows as one.
    const previewed = await runCount(page);
    await selectEntry(page, 'c\\pixel.png');
    await waitForRun(page, previewed);
    await page.waitForFunction(() => {
        const image = document.querySelector('#preview img');
        return image && image.complete && image.naturalWidth === 1;
    });
    console.log('ok one entry and preview');
}

async function checkKeyboard(page) {
    await openArchive(page, path.join(archivesDir(), 'forward.veq'));
    await page.focus('#entries tbody tr:first-child');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const before = await runCount(page);
    await page.keyboard.press('Enter');
    await waitForRun(page, before);
    assert.strictEqual(await page.$eval('#entry-name', element => element.textContent), 'b/lzw2.bin');
    console.log('ok keyboard');
}

async function screenshotsOfSample(page) {
    const sample = path.join(sourceRoot, 'examples', 'sample.veq');
    await openArchive(page, sample);
    await page.screenshot({ path: path.join(outputDir, 'listing.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.screenshot({ path: path.join(outputDir, 'listing-dark.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: path.join(outputDir, 'listing-phone.png'), fullPage: true });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, 'no sideways scrolling of the page at phone width (' + width + ')');
    await page.setViewportSize({ width: 1280, height: 900 });
}

// The page opened as a file, as a user opens the unpacked zip.
async function checkFromFile() {
    const page = await context.newPage();
    await page.goto('file://' + path.join(pageDir, 'index.html'));
    await page.waitForSelector('body[data-ready="true"]');
    const sample = path.join(sourceRoot, 'examples', 'sample.veq');
    await openArchive(page, sample);
    const native = nativeConsole(['-l', 'sample.veq'], path.dirname(sample));
    assert.ok(Buffer.compare(await pageConsole(page), withoutBanner(native.bytes)) === 0,
              'file://: the console text');
    await page.close();
    console.log('ok from file://');
}

async function checkMemory(page) {
    childProcess.execFileSync(archiveTool, ['--sparse', archivesDir()]);
    const archive = path.join(archivesDir(), 'sparse.veq');
    await openArchive(page, archive);
    const native = nativeConsole(['-l', 'sparse.veq'], archivesDir());
    assert.ok(Buffer.compare(await pageConsole(page), withoutBanner(native.bytes)) === 0,
              'sparse: the console text');
    const limit = 64 << 20;
    const listMemory = Number(await page.evaluate(() => document.body.dataset.listMemory));
    assert.ok(listMemory < limit, 'listing memory ' + listMemory);

    // The small entry past 2 GiB, read from there (and previewed).
    const far = nativeTree(archive, ['-f', 'far*']);
    let before = await runCount(page);
    await selectEntry(page, 'far\\past-2gib.txt');
    await waitForRun(page, before);
    const preview = await page.$eval('#preview pre', element => element.textContent);
    assert.strictEqual(preview, far.files.get('far/past-2gib.txt').toString('utf8'));

    await selectEntry(page, 'zeros\\large.bin');
    before = await runCount(page);
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }),
                                          page.click('#save-entry')]);
    // Read where the browser put it: a copy would take another 600 MiB.
    const saved = await download.path();
    await waitForRun(page, before);
    const size = 600 << 20;
    assert.strictEqual(fs.statSync(saved).size, size);
    const descriptor = fs.openSync(saved, 'r');
    const piece = Buffer.alloc(1 << 20);
    for (let offset = 0; offset < size; offset += piece.length) {
        fs.readSync(descriptor, piece, 0, piece.length, offset);
        assert.ok(piece.every(byte => byte === 0), 'zeros at ' + offset);
    }
    fs.closeSync(descriptor);
    await download.delete();
    const saveMemory = Number(await page.evaluate(() => document.body.dataset.lastRunMemory));
    assert.ok(saveMemory < limit, 'saving memory ' + saveMemory);
    // A long save stops cleanly on Cancel: nothing is downloaded, and the
    // page saves again afterwards.
    let downloads = 0;
    page.on('download', () => { ++downloads; });
    before = await runCount(page);
    await page.click('#save-zip');
    await page.waitForFunction(() => Number(document.querySelector('#progress-all').value) > 0,
                               null, { polling: 20 });
    await page.click('#cancel');
    await waitForRun(page, before);
    assert.match(await page.$eval('#message', element => element.textContent), /^Cancelled\./);
    await new Promise(resolve => setTimeout(resolve, 1000));
    assert.strictEqual(downloads, 0, 'a cancelled zip is not downloaded');
    await selectEntry(page, 'near.txt');
    const [again] = await Promise.all([page.waitForEvent('download'), page.click('#save-entry')]);
    const near = path.join(workDir, 'near.txt');
    await again.saveAs(near);
    const expectedNear = nativeTree(archive, ['-f', 'near.txt']).files.get('near.txt');
    assert.ok(Buffer.compare(fs.readFileSync(near), expectedNear) === 0, 'a save after the cancel');
    console.log('ok cancel');

    console.log('ok memory: listing ' + (listMemory >> 20) + ' MiB, saving 600 MiB ' +
                (saveMemory >> 20) + ' MiB of WebAssembly memory');
}

async function main() {
    fs.mkdirSync(outputDir, { recursive: true });
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'unveq-web-test-'));
    const server = await servePage(pageDir);
    origin = 'http://127.0.0.1:' + server.address().port;
    const browser = await launchBrowser();
    try {
        context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
        await context.addInitScript(pickerOverride);
        context.on('request', request => requests.push(request.url()));
        const page = await openPage();
        if (memoryCheck) {
            await checkMemory(page);
        } else {
            childProcess.execFileSync(archiveTool, [archivesDir()]);
            await screenshotsOfSample(page);
            await checkEveryVariant(page);
            await checkHostileNames(page);
            await checkErrors(page);
            await checkFilter(page);
            await checkOneEntryAndPreview(page);
            await checkKeyboard(page);
            await checkFromFile();
        }
        const foreign = requests.filter(url => !url.startsWith(origin + '/') && !url.startsWith('blob:') &&
                                                !url.startsWith('file://') && !url.startsWith('data:'));
        assert.deepStrictEqual(foreign, [], 'requests that left the page\'s origin');
        console.log('ok ' + requests.length + ' requests, all to the page\'s own origin');
        console.log('screenshots in ' + outputDir);
    } finally {
        await browser.close();
        server.close();
        fs.rmSync(workDir, { recursive: true, force: true });
    }
}

main().catch(error => {
    console.error(error);
    process.exit(1);
});

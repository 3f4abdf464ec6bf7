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
// lists; the messages of a truncated and of an undecodable archive. Then the
// explorer itself: the sample's tree, picking and saving a folder, the
// keyboard, the previews the page draws, names the page must not lose, a
// file that is no archive, 100,000 entries read through the -M offer, and
// the page offline. The page is served from a loopback server of this
// script, and every request the browser makes must stay on that origin.
// Screenshots go to DIR.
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

const { launchBrowser, servePage, pickerOverride, readPickedFolder, readPickedFile } = require('./browser_session');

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

// The console text, one click away.
async function pageConsole(page) {
    if (await page.$eval('#console-section', element => element.hidden))
        await page.click('#show-console');
    const text = await page.$eval('#console', element => element.value);
    await page.click('#show-console');
    return Buffer.from(text, 'utf8');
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

function unzipped(zipBytes) {
    const zipPath = path.join(workDir, 'streamed-' + Date.now() + '.zip');
    fs.writeFileSync(zipPath, zipBytes);
    const folder = fs.mkdtempSync(path.join(workDir, 'zip-'));
    const unzip = childProcess.spawnSync('unzip', ['-q', zipPath, '-d', folder]);
    assert.strictEqual(unzip.status, 0, 'unzip: ' + unzip.stderr);
    return readTree(folder);
}

// The files of the zip the page writes through the save picker, as it makes it.
let zipFileCount = 0;
async function saveZipThroughPicker(page) {
    const name = 'streamed-' + ++zipFileCount + '.zip';
    await page.evaluate(file => { window.unveqTestZipFile = file; }, name);
    const before = await runCount(page);
    await page.click('#save-zip');
    await waitForRun(page, before);
    await page.evaluate(() => { window.unveqTestZipFile = null; });
    return unzipped(await readPickedFile(page, name));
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

// The stored names of the entries the table shows (the table draws the rows
// in view, all of them for the small archives here), sorted.
async function shownNames(page) {
    const names = await page.$$eval('#list .body .row:not(.folder)', rows => rows.map(row => row.dataset.name));
    return names.sort();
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

// The table the page holds, as listing lines.
async function tableLines(page) {
    return page.evaluate(() => window.unveqListingLines());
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
    assert.strictEqual(await pageMessage(page), 'The archive is damaged: 10 entries before the damage are listed ' +
                       'and can be saved.\n' + truncatedError);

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
            assert.deepStrictEqual(await shownNames(page), listedNames(native.bytes).sort(), name + ' ' + pattern);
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

// Finds the entry with the search box and clicks its row; waits for its
// preview (or for the page to say it previews it only when asked).
async function selectEntry(page, storedName) {
    await page.fill('#search', storedName);
    await page.waitForFunction(wanted => document.body.dataset.search === wanted, storedName);
    const row = await page.waitForSelector('#list .body .row[data-name="' + storedName.replace(/\\/g, '\\\\') + '"]');
    const before = await runCount(page);
    await row.click({ position: { x: 120, y: 10 } });
    await waitForRun(page, before);
    await page.fill('#search', '');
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

// Everything by keyboard: the open button, the table (arrows, Enter into a
// folder and onto a file, space to pick, Backspace back up) and the tree.
async function checkKeyboard(page) {
    const listed = Number(await page.evaluate(() => document.body.dataset.listed || 0));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
                                         page.focus('#open-button').then(() => page.keyboard.press('Enter'))]);
    await chooser.setFiles(path.join(archivesDir(), 'forward.veq'));
    await page.waitForFunction(count => Number(document.body.dataset.listed || 0) > count, listed);

    await page.focus('#list');
    await page.keyboard.press('ArrowDown'); // the folders a, b and c come first
    await page.keyboard.press('Enter');
    assert.strictEqual(await page.$eval('#breadcrumbs [aria-current]', element => element.textContent), 'b');
    const before = await runCount(page);
    await page.keyboard.press('Enter');
    await waitForRun(page, before);
    assert.strictEqual(await page.$eval('#entry-name', element => element.textContent), 'lzw2.bin');
    await page.keyboard.press('Space');
    assert.match(await page.$eval('#pick-count', element => element.textContent), /^1 entry picked, 3\.9 KiB$/);
    await page.keyboard.press('Backspace');
    assert.strictEqual(await page.$eval('#breadcrumbs [aria-current]', element => element.textContent), 'forward.veq');
    const folderBox = await page.$('#list .body .row.folder[data-name="b"] input');
    assert.ok(await folderBox.evaluate(box => box.indeterminate && !box.checked), 'b is partly picked');
    await page.click('#pick-none');

    await page.focus('#tree');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.strictEqual(await page.$eval('#breadcrumbs [aria-current]', element => element.textContent), 'b');
    assert.strictEqual(await page.$eval('#tree [aria-selected="true"]', element => element.dataset.path), 'b');
    console.log('ok keyboard');
}

// The sample as a new user meets it: its folders in the tree, a folder
// picked and saved gives exactly its files, and the PGM texture previews as
// an image of its size.
async function checkSampleExplorer(page) {
    const sample = path.join(sourceRoot, 'examples', 'sample.veq');
    await openArchive(page, sample);
    const treeNames = await page.$$eval('#tree [role="treeitem"]', items =>
        items.map(item => [item.getAttribute('aria-level'), item.dataset.path]));
    assert.deepStrictEqual(treeNames.map(([level, folder]) => level + ' ' + folder),
                           ['1 ', '2 docs', '2 models', '2 scripts', '2 shaders', '2 textures']);
    assert.strictEqual(await page.$eval('#list', element => element.getAttribute('role')), 'grid');

    const expected = nativeTree(sample);
    const texturesOnly = new Map([...expected.files].filter(([name]) => name.startsWith('textures/')));
    assert.strictEqual(texturesOnly.size, 2);
    await page.click('#list .body .row.folder[data-name="textures"] input');
    assert.match(await page.$eval('#pick-count', element => element.textContent), /^2 entries picked, 5\.0 KiB$/);
    assertSameTree(await saveToFolder(page), texturesOnly, 'the textures folder picked (folder)');
    assert.match(await page.$eval('#message', element => element.textContent),
                 /^Saved 2 files, 5\.0 KiB \(5,146 bytes\) into the folder\.$/);
    assertSameTree(await saveZip(page), texturesOnly, 'the textures folder picked (zip)');
    assertSameTree(await saveZipThroughPicker(page), texturesOnly, 'the textures folder picked (zip to disk)');
    assert.match(await page.$eval('#message', element => element.textContent), /^The zip of 2 files, .* is saved\.$/);

    // Shift-click picks a range: of the five folders, docs to scripts.
    await page.click('#pick-none');
    await page.click('#list .body .row.folder[data-name="docs"] input');
    await page.click('#list .body .row.folder[data-name="scripts"] input', { modifiers: ['Shift'] });
    assert.match(await page.$eval('#pick-count', element => element.textContent), /^5 entries picked/);
    await page.click('#pick-none');

    // Sorting by size puts the largest folder last.
    await page.click('[data-sort="size"]');
    const bySize = await page.$$eval('#list .body .row', rows =>
        rows.sort((a, b) => a.getAttribute('aria-rowindex') - b.getAttribute('aria-rowindex')).map(row => row.dataset.name));
    assert.strictEqual(bySize[bySize.length - 1], 'textures');
    await page.click('[data-sort="name"]');

    await selectEntry(page, 'textures\\wall.pgm');
    const canvas = await page.$eval('#preview canvas', element => [element.width, element.height]);
    assert.deepStrictEqual(canvas, [64, 64], 'wall.pgm shows as a 64 x 64 image');
    await page.screenshot({ path: path.join(outputDir, 'preview-pgm.png'), fullPage: true });
    console.log('ok sample explorer');
}

// The paths the search finds, as they show in the name column: whole at a
// laptop's width; in a column too narrow for them, cut in their folders
// while the file name stays whole.
async function checkFoundPaths(page) {
    await openArchive(page, path.join(sourceRoot, 'examples', 'sample.veq'));
    await page.fill('#search', 'level1');
    await page.waitForFunction(() => document.body.dataset.search === 'level1');
    const shown = () => page.$$eval('#list .body .row .cell.name', cells => cells.map(cell => {
        const leaf = cell.querySelector('.leaf') || cell;
        const folders = cell.querySelector('.folders') || cell;
        return {
            text: cell.textContent,
            whole: cell.scrollWidth <= cell.clientWidth && folders.scrollWidth <= folders.clientWidth,
            leafWhole: leaf.scrollWidth <= leaf.clientWidth &&
                       leaf.getBoundingClientRect().right <= cell.getBoundingClientRect().right + 0.5,
        };
    }).sort((left, right) => (left.text < right.text ? -1 : 1)));
    const names = ['scripts\\level1\\intro.lua', 'scripts\\level1\\outro.lua'];
    assert.deepStrictEqual(await shown(page), names.map(text => ({ text, whole: true, leafWhole: true })),
                           'found paths at 1280 px');
    const nameWidth = await page.$eval('#list .row.head .cell.name', cell => cell.getBoundingClientRect().width);
    const listWidth = await page.$eval('#list', list => list.getBoundingClientRect().width);
    assert.ok(nameWidth >= listWidth / 3, 'the name column at 1280 px: ' + nameWidth + ' of ' + listWidth);
    await page.setViewportSize({ width: 961, height: 900 });
    await page.screenshot({ path: path.join(outputDir, 'found-paths-narrow.png') });
    assert.deepStrictEqual(await shown(page), names.map(text => ({ text, whole: false, leafWhole: true })),
                           'found paths in a narrow column');
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.fill('#search', '');
    console.log('ok found paths');
}

// The previews the page draws itself, pixel by pixel, and the others.
async function checkPreviews(page) {
    await openArchive(page, path.join(archivesDir(), 'previews.veq'));
    const pixels = async points => page.$eval('#preview canvas', (canvas, wanted) => {
        const context = canvas.getContext('2d');
        return [canvas.width, canvas.height, ...wanted.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data])];
    }, points);
    const caption = () => page.$eval('#preview .preview-caption', element => element.textContent);

    await selectEntry(page, 'tex\\bc1.dds');
    assert.deepStrictEqual(await pixels([[0, 0], [3, 1], [2, 2], [1, 3]]),
                           [4, 4, [255, 0, 0, 255], [0, 0, 255, 255], [170, 0, 85, 255], [85, 0, 170, 255]], 'BC1');
    assert.strictEqual(await caption(), 'DDS BC1, 4 × 4');
    await selectEntry(page, 'tex\\bc7.dds');
    assert.deepStrictEqual(await pixels([[0, 0], [1, 0], [2, 3], [4, 0], [7, 3]]),
                           [8, 4, [255, 1, 129, 255], [1, 255, 1, 255], [255, 1, 129, 255], [0, 0, 0, 0],
                            [0, 0, 0, 0]], 'BC7');
    assert.strictEqual(await caption(), 'DDS BC7, 8 × 4');
    await selectEntry(page, 'tex\\grey.tga');
    assert.deepStrictEqual(await pixels([[0, 0], [1, 0], [0, 1]]),
                           [2, 2, [30, 30, 30, 255], [40, 40, 40, 255], [10, 10, 10, 255]], 'grey TGA, bottom row first');
    await selectEntry(page, 'tex\\rle.tga');
    assert.deepStrictEqual(await pixels([[0, 0], [1, 0]]), [2, 1, [0, 255, 0, 255], [0, 255, 0, 255]], 'RLE TGA');
    await selectEntry(page, 'tex\\two.ppm');
    assert.deepStrictEqual(await pixels([[0, 0], [1, 0]]), [2, 1, [255, 0, 0, 255], [0, 0, 255, 255]], 'PPM');
    await selectEntry(page, 'snd\\beep.wav');
    assert.ok(await page.$('#preview audio[controls]'), 'an audio player for the WAV');
    await selectEntry(page, 'docs\\wide.txt');
    assert.strictEqual(await caption(), 'Text, UTF-16, little-endian');
    assert.strictEqual(await page.$eval('#preview pre', element => element.textContent), 'héllo');
    await selectEntry(page, 'bin\\every.bin');
    const hex = await page.$eval('#preview pre.hex', element => element.textContent.split('\n'));
    assert.strictEqual(hex.length, 16);
    assert.strictEqual(hex[0], '00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  ................');
    assert.strictEqual(hex[4], '00000040  40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  @ABCDEFGHIJKLMNO');
    console.log('ok previews');
}

// Names that lose files when saved as they are: an empty rewritten path, a
// trailing separator, and pairs that one name on Windows and macOS.
async function checkNames(page) {
    const archive = path.join(archivesDir(), 'names.veq');
    await openArchive(page, archive);
    const notice = await page.$eval('#names-notice', element => element.hidden ? '' : element.textContent);
    assert.match(notice, /"\.\." as unnamed-1/, 'the empty name is told before saving');
    assert.match(notice, /case\.txt as case \(2\)\.txt/, 'the case pair is told before saving');
    assert.match(notice, /"a\\" as a\./, 'a\\ is told before saving');
    assert.match(notice, /cafe\u0301\.txt as cafe\u0301 \(2\)\.txt/, 'the Unicode pair is told before saving');
    // The tool writes these four on Linux as they are.
    const native = nativeTree(archive, ['-f', '*.txt']).files;
    const decomposed = 'cafe\u0301.txt';
    const expected = new Map([
        ['ok/plain.txt', native.get('ok/plain.txt')], ['CASE.txt', native.get('CASE.txt')],
        ['case (2).txt', native.get('case.txt')], ['café.txt', native.get('café.txt')],
        ['cafe\u0301 (2).txt', native.get(decomposed)],
    ]);
    for (const [name, bytes] of expected)
        assert.ok(bytes, 'the native tool wrote ' + name);
    for (const saved of [await saveZip(page), await saveToFolder(page)]) {
        assert.deepStrictEqual([...saved.keys()].sort(), [...expected.keys(), 'unnamed-1', 'a'].sort(),
                               'every entry saved, under the names told');
        for (const [name, bytes] of expected)
            assert.ok(Buffer.compare(saved.get(name), bytes) === 0, 'the content of ' + name);
        assert.strictEqual(saved.get('a').length, 120, 'a\\ saves as the file a');
        assert.strictEqual(saved.get('unnamed-1').length, 120);
    }
    assert.strictEqual(await pageMessage(page), '');
    console.log('ok names');
}

// A file that is no archive gets a plain sentence; a damaged archive shows
// and saves what lies before the damage.
async function checkNotAnArchive(page) {
    const image = path.join(sourceRoot, 'doc', 'web-listing.png');
    await openArchive(page, image);
    assert.match(await pageMessage(page), /^This is not a VEQ archive\.\nunveq says: /);
    assert.ok(await page.$eval('#explorer', element => element.hidden), 'no table for it');
    await openArchive(page, path.join(archivesDir(), 'count-above-limit.veq'));
    assert.match(await pageMessage(page), /^This archive cannot be read: its header counts 70,000 entries, and unveq takes a count above 65,535 for a big-endian one\.\nunveq says: /);

    const truncated = path.join(archivesDir(), 'truncated.veq');
    await openArchive(page, truncated);
    const expected = nativeTree(truncated);
    assert.strictEqual(expected.status, 1);
    assertSameTree(await saveZip(page), expected.files, 'truncated: the entries before the damage (zip)');
    assertSameTree(await saveToFolder(page), expected.files, 'truncated: the entries before the damage (folder)');
    assertSameTree(await saveZipThroughPicker(page), expected.files, 'truncated: the entries before the damage (zip to disk)');
    console.log('ok not an archive, and a damaged one');
}

// 100,000 entries, a count above 65,535 that detection takes for the old
// generation: the page offers -M in words, and then lists them all. The long
// tasks of the page's thread while opening, scrolling, searching and sorting
// are measured (the benchmark holds them to their limit).
async function checkManyEntries(page) {
    await page.evaluate(() => {
        window.unveqLongTasks = [];
        new PerformanceObserver(list => {
            for (const entry of list.getEntries())
                window.unveqLongTasks.push(entry.duration);
        }).observe({ entryTypes: ['longtask'] });
    });
    await openArchive(page, path.join(archivesDir(), 'many.veq'));
    const offer = await page.$eval('#generation-choice', element => element.hidden ? '' : element.textContent);
    assert.match(offer, /The new generation \(100,000 entries, new generation, big-endian, without marker byte\), as unveq -M reads it/);
    const listed = Number(await page.evaluate(() => document.body.dataset.listed));
    const started = Date.now();
    await page.click('#generation-buttons button[data-format-mode="-1"]');
    await page.waitForFunction(count => Number(document.body.dataset.listed) > count, listed);
    const listMilliseconds = Date.now() - started;
    await page.fill('#search', 'file9');
    await page.waitForFunction(() => document.body.dataset.search === 'file9');
    assert.strictEqual(await page.$eval('#filter-count', element => element.textContent), '10,000 entries of 100,000 found');
    for (const key of ['size', 'size', 'name'])
        await page.click('[data-sort="' + key + '"]');
    await page.hover('#list .body');
    for (let step = 0; step < 10; ++step)
        await page.mouse.wheel(0, 4000);
    await page.fill('#search', '');
    const longest = Math.max(0, ...await page.evaluate(() => window.unveqLongTasks));
    // The checks of what is listed, after the measurement: reading 100,000
    // lines out of the page is a long task of its own.
    const native = nativeConsole(['-M', '-l', 'many.veq'], archivesDir());
    assert.deepStrictEqual(await tableLines(page), listingLines(native.bytes), 'many.veq -M: the table');
    assert.ok(Buffer.compare(await pageConsole(page), withoutBanner(native.bytes)) === 0, 'many.veq -M: the console');
    console.log('ok 100,000 entries: listed in ' + listMilliseconds + ' ms, longest task ' + longest.toFixed(0) + ' ms');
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

// Installable: the manifest names the page as the handler of .veq files,
// and once the service worker has kept the page's files, the page opens and
// lists an archive with the network gone.
async function checkOffline() {
    const page = await openPage();
    const manifest = await page.evaluate(async () =>
        (await fetch(document.querySelector('link[rel="manifest"]').href)).json());
    assert.deepStrictEqual(manifest.file_handlers.map(handler => Object.values(handler.accept).flat()), [['.veq']]);
    await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        const names = await caches.keys();
        const cache = await caches.open(names.find(name => name.startsWith('unveq-')));
        while (!(await cache.match('unveq-worker.js')))
            await new Promise(resolve => setTimeout(resolve, 50));
    });
    await context.setOffline(true);
    try {
        await page.reload();
        await page.waitForSelector('body[data-ready="true"]');
        await openArchive(page, path.join(sourceRoot, 'examples', 'sample.veq'));
        assert.match(await page.$eval('#archive-summary', element => element.textContent), /8 entries/);
    } finally {
        await context.setOffline(false);
    }
    await page.close();
    console.log('ok offline, and the .veq file handler');
}

// Saves the zip, which must stream through the service worker (or, with
// `streamed` false, be downloaded whole) and pass unzip's test (every
// file's CRC); the zip's long listing (unzip -Zl).
async function streamedZipListing(page, streamed = true) {
    const before = await runCount(page);
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }),
                                          page.click('#save-zip')]);
    const zipPath = await download.path();
    await waitForRun(page, before);
    assert.strictEqual(await page.evaluate(() => document.body.dataset.lastRunStreamed), String(streamed));
    const test = childProcess.spawnSync('unzip', ['-tq', zipPath], { encoding: 'utf8' });
    assert.strictEqual(test.status, 0, 'unzip -t: ' + test.stdout + test.stderr);
    const listing = childProcess.spawnSync('unzip', ['-Zl', zipPath], { encoding: 'utf8' }).stdout;
    await download.delete();
    return listing;
}

// The folder "hole" of sparse.veq: 120 MiB of files that come to the page
// as bytes, more than the worker lets it hold at once, so that the worker
// waits for the page to let go of them: all of them saved, as a zip
// streamed through the service worker and into a folder.
async function checkHeldBack(page) {
    const folderBox = '#list .body .row.folder[data-name="hole"] input';
    await page.click(folderBox);
    const pieceSize = 3 << 20;
    const sizes = (await streamedZipListing(page)).split('\n')
        .filter(line => /hole\/piece\d\d\.bin$/.test(line)).map(line => Number(line.split(/\s+/)[3]));
    assert.deepStrictEqual(sizes, new Array(40).fill(pieceSize), 'the held-back files in the zip');

    await page.evaluate(folder => { window.unveqTestFolder = folder; }, 'held-back');
    const before = await runCount(page);
    await page.click('#save-folder');
    await waitForRun(page, before);
    const saved = await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const folder = await (await root.getDirectoryHandle('held-back')).getDirectoryHandle('hole');
        const found = [];
        for await (const [name, handle] of folder.entries()) {
            const file = await handle.getFile();
            const bytes = new Uint8Array(await file.arrayBuffer());
            found.push([name, file.size, bytes.every(byte => byte === 0)]);
        }
        await root.removeEntry('held-back', { recursive: true });
        return found.sort();
    });
    assert.deepStrictEqual(saved, Array.from({ length: 40 }, (_, index) =>
        ['piece' + String(index).padStart(2, '0') + '.bin', pieceSize, true]), 'the held-back files in the folder');
    await page.click(folderBox);
    console.log('ok files held back by the page');
}

// A browser whose download does not reach the service worker: the page
// saves the zip whole instead, and the worker drops the download it was
// given, so that a request for it that comes late is refused rather than
// answered with a download that never ends.
async function checkDownloadNotReached(page) {
    const box = '#list .body .row[data-name="near.txt"] input';
    await page.click(box);
    await page.evaluate(() => {
        const click = HTMLAnchorElement.prototype.click;
        window.unveqTestLostDownloads = [];
        HTMLAnchorElement.prototype.click = function () {
            if (/\/unveq-download\//.test(this.href))
                return window.unveqTestLostDownloads.push(this.href);
            return click.call(this);
        };
        window.unveqTestRestoreClick = () => { HTMLAnchorElement.prototype.click = click; };
    });
    assert.match(await streamedZipListing(page, false), /\snear\.txt\n/, 'the zip downloaded whole');
    const late = await page.evaluate(async () => {
        window.unveqTestRestoreClick();
        const lost = window.unveqTestLostDownloads;
        if (lost.length !== 1)
            return 'downloads asked for: ' + lost.length;
        const response = await fetch(lost[0]);
        if (!response.ok)
            return response.status;
        const read = response.arrayBuffer().then(() => 'ended', () => 'failed');
        return Promise.race([read, new Promise(resolve => setTimeout(() => resolve('never ends'), 3000))]);
    });
    assert.strictEqual(late, 404, 'the download the page gave up, asked for late');
    await page.click(box);
    console.log('ok a download that does not reach the service worker');
}

// A page closed in the middle of a zip it streams to the downloads: the
// download fails, rather than waiting for the rest of the zip for ever.
async function checkPageClosedDuringDownload(archive) {
    const page = await openPage();
    await openArchive(page, archive);
    await page.click('#list .body .row.folder[data-name="zeros"] input');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }),
                                          page.click('#save-zip')]);
    await page.close();
    const failure = await Promise.race([download.failure(),
                                        new Promise(resolve => setTimeout(() => resolve('never ends'), 20000))]);
    assert.ok(failure && failure !== 'never ends', 'the download of a closed page: ' + failure);
    console.log('ok a page closed during its download');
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

    // The entry as a zip streamed through the service worker, in many more
    // pieces than the page keeps on their way to it: every byte in place
    // (unzip checks the CRC).
    await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        while (!navigator.serviceWorker.controller)
            await new Promise(resolve => setTimeout(resolve, 50));
    });
    await checkDownloadNotReached(page);
    await checkPageClosedDuringDownload(archive);
    await checkHeldBack(page);
    assert.match(await streamedZipListing(page), /\s629145600\s.*zeros\/large\.bin/, 'the large entry in the zip');
    // A download stopped in the browser ends the save with the reason.
    before = await runCount(page);
    const [stopped] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }),
                                         page.click('#save-zip')]);
    await stopped.cancel();
    await waitForRun(page, before);
    assert.match(await page.$eval('#message', element => element.textContent),
                 /^Saving failed: the download was stopped/);
    // A long save stops cleanly on Cancel: nothing is downloaded, and the
    // page saves again afterwards.
    const downloads = [];
    page.on('download', download => downloads.push(download));
    before = await runCount(page);
    await page.click('#save-zip');
    await page.waitForFunction(() => Number(document.querySelector('#progress-all').value) > 0,
                               null, { polling: 20 });
    // An archive given during the save is told, not opened.
    await page.setInputFiles('#archive-input', path.join(sourceRoot, 'examples', 'sample.veq'));
    assert.match(await page.$eval('#message', element => element.textContent),
                 /^A save is under way: sample\.veq was not opened\./);
    await page.click('#cancel');
    await waitForRun(page, before);
    assert.match(await page.$eval('#message', element => element.textContent), /^Cancelled\./);
    assert.ok(await page.$eval('#progress-row', element => element.hidden), 'no progress row after the cancel');
    await new Promise(resolve => setTimeout(resolve, 1000));
    // A zip streamed to the downloads as it is made has started, and fails.
    for (const download of downloads)
        assert.ok(await download.failure(), 'a cancelled zip is not downloaded whole');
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
            await checkSampleExplorer(page);
            await checkFoundPaths(page);
            await checkNames(page);
            await checkPreviews(page);
            await checkNotAnArchive(page);
            await checkManyEntries(page);
            await checkFromFile();
            await checkOffline();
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

// The web edition against the native tool on the same archives: the page
// (served from loopback, in headless Chromium) saves every entry into a
// folder of the origin-private file system and, separately, as a zip
// download; `unveq -j 1 -d` extracts the same archive into an empty folder.
// Rounds alternate the three, and the report gives each one's median and the
// page's ratio to the native time (the aims: at most 2 for the zip, 4 for
// the folder).
//
// With --listing, it also opens that archive (100,000 entries, read as the
// new generation, -M) and reports how long the page takes from the click to
// a listing that answers, and the longest task of the page's thread while
// opening it, searching, sorting and scrolling (the aims: under 1 s, no
// task over 100 ms).
//
//   node web_bench.js --unveq UNVEQ --page BUILD_WEB/web --rounds N [--listing MANY] ARCHIVE...
//
// Timed for the page: from the click on the save button to the end of the
// run, every file in the folder (closed), or the zip complete in the
// browser's downloads (streamed there through the page's service worker).
// Opening the archive (the listing) is not timed; nor, for the native tool,
// is making the empty folder.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launchBrowser, servePage, pickerOverride } = require('../tests/web/browser_session');

function option(name, fallback) {
    const index = process.argv.indexOf('--' + name);
    return index < 0 ? fallback : process.argv[index + 1];
}
const unveq = path.resolve(option('unveq'));
const pageDir = path.resolve(option('page'));
const rounds = Number(option('rounds', '5'));
const archives = process.argv.slice(2).filter((argument, index, all) =>
    !argument.startsWith('--') && !(all[index - 1] || '').startsWith('--'));

function median(values) {
    const sorted = [...values].sort((left, right) => left - right);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function seconds(start) {
    const [whole, nanos] = process.hrtime(start);
    return whole + nanos / 1e9;
}

function countFiles(folder) {
    let count = 0;
    for (const entry of fs.readdirSync(folder, { withFileTypes: true }))
        count += entry.isDirectory() ? countFiles(path.join(folder, entry.name)) : 1;
    return count;
}

// The listing of `archive` as the new generation: the median time from the
// click to the listing, and the longest task seen in any round.
async function benchListing(page, archive) {
    const times = [];
    let longest = 0;
    for (let round = 0; round < rounds; ++round) {
        await page.evaluate(() => {
            window.unveqLongTasks = [];
            if (!window.unveqObserver) {
                window.unveqObserver = new PerformanceObserver(list => {
                    for (const entry of list.getEntries())
                        window.unveqLongTasks.push(entry.duration);
                });
                window.unveqObserver.observe({ entryTypes: ['longtask'] });
            }
        });
        let listed = await page.evaluate(() => Number(document.body.dataset.listed || 0));
        await page.setInputFiles('#archive-input', archive);
        await page.waitForFunction(count => Number(document.body.dataset.listed || 0) > count, listed, { timeout: 0 });
        listed += 1;
        const start = process.hrtime();
        await page.click('#generation-buttons button[data-format-mode="-1"]');
        await page.waitForFunction(count => Number(document.body.dataset.listed || 0) > count, listed,
                                   { timeout: 0, polling: 'raf' });
        times.push(seconds(start));
        await page.fill('#search', 'file9');
        await page.waitForFunction(() => document.body.dataset.search === 'file9');
        for (const key of ['size', 'packed', 'name'])
            await page.click('[data-sort="' + key + '"]');
        await page.fill('#search', '');
        await page.hover('#list .body');
        for (let step = 0; step < 20; ++step)
            await page.mouse.wheel(0, 5000);
        await page.waitForTimeout(200);
        longest = Math.max(longest, ...await page.evaluate(() => window.unveqLongTasks));
    }
    return '| ' + path.basename(archive) + ' | 100000 | ' + median(times).toFixed(2) + ' s | ' +
           longest.toFixed(0) + ' ms |';
}

async function main() {
    const scratch = fs.mkdtempSync(path.join(option('scratch', os.tmpdir()), 'unveq-web-bench-'));
    const server = await servePage(pageDir);
    const origin = 'http://127.0.0.1:' + server.address().port;
    const browser = await launchBrowser();
    const context = await browser.newContext({ acceptDownloads: true });
    await context.addInitScript(pickerOverride);
    const page = await context.newPage();
    await page.goto(origin + '/index.html');
    await page.waitForSelector('body[data-ready="true"]');
    const runCount = () => page.evaluate(() => Number(document.body.dataset.runs || 0));
    const waitForRun = before => page.waitForFunction(
        count => Number(document.body.dataset.runs || 0) > count, before, { timeout: 0, polling: 20 });

    // The tool's own run in the worker (of the OPFS save), and the part of
    // it spent reading the archive or waiting for the reads ahead, tell the
    // tool's time from the browser's. The run includes the time it waits
    // for the page, which holds at most 64 MiB of its files at once: for a
    // folder, the file system's pace.
    const lines = ['| archive | files | MB | unveq -j 1 | page into OPFS | ratio | page as zip | ratio | ' +
                   'tool in the worker (reading) |',
                   '|---|---|---|---|---|---|---|---|---|'];
    let folderNumber = 0;
    for (const archive of archives) {
        const listed = await page.evaluate(() => Number(document.body.dataset.listed || 0));
        await page.setInputFiles('#archive-input', archive);
        await page.waitForFunction(count => Number(document.body.dataset.listed || 0) > count, listed,
                                   { timeout: 0 });
        const times = { native: [], opfs: [], zip: [], worker: [], reads: [] };
        let files = 0;
        let opfsFiles = 0;
        for (let round = 0; round < rounds; ++round) {
            const out = fs.mkdtempSync(path.join(scratch, 'native-'));
            let start = process.hrtime();
            const native = childProcess.spawnSync(unveq, ['-j', '1', '-d', out, archive], { stdio: 'ignore' });
            times.native.push(seconds(start));
            if (native.status !== 0)
                throw new Error('unveq failed on ' + archive);
            files = countFiles(out);
            fs.rmSync(out, { recursive: true, force: true });

            const folder = 'bench-' + ++folderNumber;
            await page.evaluate(name => { window.unveqTestFolder = name; }, folder);
            let before = await runCount();
            start = process.hrtime();
            await page.click('#save-folder');
            await waitForRun(before);
            times.opfs.push(seconds(start));
            const [runMs, readMs] = (await page.evaluate(() => document.body.dataset.lastRunTimes))
                .split(' ').map(Number);
            times.worker.push(runMs / 1000);
            times.reads.push(readMs / 1000);
            opfsFiles = await page.evaluate(async name => {
                const root = await navigator.storage.getDirectory();
                let count = 0;
                async function walk(handle) {
                    for await (const entry of handle.values()) {
                        if (entry.kind === 'directory')
                            await walk(entry);
                        else
                            ++count;
                    }
                }
                await walk(await root.getDirectoryHandle(name));
                await root.removeEntry(name, { recursive: true });
                return count;
            }, folder);

            before = await runCount();
            start = process.hrtime();
            const [download] = await Promise.all([page.waitForEvent('download', { timeout: 0 }),
                                                  page.click('#save-zip')]);
            // Streamed through the service worker, the download starts with
            // the first file and is complete once the browser has written it.
            await waitForRun(before);
            await download.path();
            times.zip.push(seconds(start));
            await download.delete();
        }
        if (opfsFiles !== files)
            throw new Error(archive + ': the page saved ' + opfsFiles + ' files, unveq ' + files);
        const native = median(times.native);
        const opfs = median(times.opfs);
        const zip = median(times.zip);
        const megabytes = (fs.statSync(archive).size / 1e6).toFixed(0);
        lines.push('| ' + path.basename(archive) + ' | ' + files + ' | ' + megabytes + ' | ' +
                   native.toFixed(2) + ' s | ' + opfs.toFixed(2) + ' s | ' + (opfs / native).toFixed(2) +
                   ' | ' + zip.toFixed(2) + ' s | ' + (zip / native).toFixed(2) + ' | ' +
                   median(times.worker).toFixed(2) + ' s (' + median(times.reads).toFixed(2) + ' s) |');
        console.error(lines[lines.length - 1]);
    }
    let listingTable = '';
    if (option('listing')) {
        const row = await benchListing(page, path.resolve(option('listing')));
        console.error(row);
        listingTable = '\n\n| archive | entries | listed (after the click on -M) | longest task |\n|---|---|---|---|\n' + row;
    }
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
    console.log('Medians of ' + rounds + ' rounds.\n\n' + lines.join('\n') + listingTable);
}

main().catch(error => {
    console.error(error);
    process.exit(1);
});

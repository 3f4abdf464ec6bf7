// The browser side shared by the browser tests and the web benchmark:
// Chromium as the system has it (found on PATH, or UNVEQ_CHROMIUM), driven
// by playwright-core from web/node_modules, which downloads no browser of
// its own; the page served from loopback; and the folder picker answered
// with a folder of the origin-private file system.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const sourceRoot = path.resolve(__dirname, '..', '..');
const { chromium } = require(path.join(sourceRoot, 'web', 'node_modules', 'playwright-core'));

function findChromium() {
    if (process.env.UNVEQ_CHROMIUM)
        return process.env.UNVEQ_CHROMIUM;
    for (const folder of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(folder, name);
            if (fs.existsSync(candidate))
                return candidate;
        }
    }
    throw new Error('chromium not found on PATH (on Debian: apt-get install chromium)');
}

// Without the background-networking flags Chromium tries Google's hosts at
// every start; the sandbox cannot run as root, and is kept for everyone else.
async function launchBrowser() {
    const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
    return chromium.launch({
        executablePath: findChromium(),
        headless: true,
        chromiumSandbox: !isRoot,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
}

// The page's folder on a loopback port: the origin every request must keep to.
function servePage(pageDir) {
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.txt': 'text/plain',
                    '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };
    const server = http.createServer((request, response) => {
        const wanted = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.join(pageDir, wanted === '/' ? 'index.html' : wanted);
        if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// For context.addInitScript: the folder picker hands out the folder of the
// origin-private file system that window.unveqTestFolder names, made anew;
// the save picker, while window.unveqTestZipFile names a file there, hands
// out that file, and otherwise is missing, as in browsers without one.
function pickerOverride() {
    window.showDirectoryPicker = async () => {
        const root = await navigator.storage.getDirectory();
        return root.getDirectoryHandle(window.unveqTestFolder, { create: true });
    };
    const savePicker = async () => {
        const root = await navigator.storage.getDirectory();
        return root.getFileHandle(window.unveqTestZipFile, { create: true });
    };
    Object.defineProperty(window, 'showSaveFilePicker', {
        configurable: true,
        get: () => (window.unveqTestZipFile ? savePicker : undefined),
    });
}

// The bytes of a file of the origin-private file system.
async function readPickedFile(page, name) {
    const base64 = await page.evaluate(async file => {
        const root = await navigator.storage.getDirectory();
        const bytes = new Uint8Array(await (await (await root.getFileHandle(file)).getFile()).arrayBuffer());
        let text = '';
        for (let index = 0; index < bytes.length; index += 32768)
            text += String.fromCharCode.apply(null, bytes.subarray(index, index + 32768));
        return btoa(text);
    }, name);
    return Buffer.from(base64, 'base64');
}

// Every file of such a folder: relative path ("/" between folders) -> bytes.
async function readPickedFolder(page, name) {
    const files = await page.evaluate(async folder => {
        const found = {};
        async function walk(handle, prefix) {
            for await (const [entryName, entry] of handle.entries()) {
                if (entry.kind === 'directory') {
                    await walk(entry, prefix + entryName + '/');
                } else {
                    const bytes = new Uint8Array(await (await entry.getFile()).arrayBuffer());
                    let text = '';
                    for (let index = 0; index < bytes.length; index += 32768)
                        text += String.fromCharCode.apply(null, bytes.subarray(index, index + 32768));
                    found[prefix + entryName] = btoa(text);
                }
            }
        }
        const root = await navigator.storage.getDirectory();
        await walk(await root.getDirectoryHandle(folder), '');
        return found;
    }, name);
    return new Map(Object.entries(files).map(([file, base64]) => [file, Buffer.from(base64, 'base64')]));
}

module.exports = { launchBrowser, servePage, pickerOverride, readPickedFolder, readPickedFile };

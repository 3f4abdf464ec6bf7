// The page's service worker, for a page served from a web server (a page
// opened as a file has none): it keeps the page's files in the browser's
// cache so that the page opens offline too. Every request goes to the
// network first, so a new version is seen as soon as it is served; the
// cache answers only when the network does not. Nothing but the page's own
// files is ever requested or kept.
//
// It also serves the zip downloads of browsers without a save picker: the
// page opens a download under an id with a message port, and a request for
// "unveq-download/ID" is answered, as an attachment, with a stream of the
// pieces the page then sends over the port, so the browser writes the zip
// to its downloads as the page makes it. Each piece taken by the download
// is told to the page, which keeps only a few on their way, so that its
// memory stays small.
'use strict';

const cacheName = 'unveq-@UNVEQ_VERSION@';
const pageFiles = [
    './', 'index.html', 'style.css', 'names.js', 'zip_stream.js', 'sinks.js', 'tree.js', 'virtual_list.js',
    'explorer.js', 'bc7.js', 'previews.js', 'unveq-worker.js', 'page.js', 'manifest.webmanifest', 'icon.svg',
    'licences/unveq.txt', 'licences/zlib.txt',
];

self.addEventListener('install', event => {
    event.waitUntil(caches.open(cacheName).then(cache => cache.addAll(pageFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
    event.waitUntil(caches.keys()
        .then(names => Promise.all(names.filter(name => name.startsWith('unveq-') && name !== cacheName)
                                        .map(name => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// id -> {stream, fileName, port}, until its download is asked for.
const downloads = new Map();

// The download's bytes: the pieces that come over `port` ({piece}, then
// {end} or {abort}), each told to the page ("piece taken") as the download
// takes it; `finished` is called once the stream has ended either way, or
// the page has given the download up. While it waits for a piece, the
// worker looks every pageCheckMilliseconds whether the page (client
// `pageId`) is still there: a page closed or left in the middle of its zip
// sends nothing more, and says nothing of it over the port.
const pageCheckMilliseconds = 1000;

function piecesFrom(port, finished, pageId) {
    const arrived = [];
    let ended = false;
    let failed = false;
    let wake = null;
    port.onmessage = event => {
        const message = event.data;
        if (message.piece)
            arrived.push(message.piece);
        else if (message.end)
            ended = true;
        else {
            failed = true;
            finished();
        }
        if (wake) {
            const resolve = wake;
            wake = null;
            resolve();
        }
    };
    return new ReadableStream({
        async pull(controller) {
            while (arrived.length === 0 && !ended && !failed) {
                const woken = await Promise.race([
                    new Promise(resolve => { wake = () => resolve(true); }),
                    new Promise(resolve => setTimeout(() => resolve(false), pageCheckMilliseconds)),
                ]);
                if (!woken && pageId && !await self.clients.get(pageId))
                    failed = true;
            }
            if (failed) {
                finished();
                return controller.error(new Error('the zip was not completed'));
            }
            if (arrived.length > 0) {
                controller.enqueue(arrived.shift());
                port.postMessage('piece taken');
                return;
            }
            finished();
            controller.close();
        },
        // The download was stopped (by the user, or the disk is full): the
        // page stops making the zip.
        cancel() {
            finished();
            port.postMessage('download stopped');
            port.close();
        },
    }, { highWaterMark: 0 });
}

self.addEventListener('message', event => {
    const message = event.data;
    if (!message || message.type !== 'download pieces' || !event.ports[0])
        return;
    const port = event.ports[0];
    // The worker is asked to stay alive until the download has ended (as
    // long as the browser allows), not only until it is asked for. A
    // download the page gave up before it was asked for ends here too.
    event.waitUntil(new Promise(resolve => {
        const finished = () => {
            downloads.delete(message.id);
            resolve();
        };
        const stream = piecesFrom(port, finished, event.source && event.source.id);
        downloads.set(message.id, { stream, fileName: message.fileName, port });
    }));
    port.postMessage('ready');
});

function downloadResponse(id) {
    const download = downloads.get(id);
    if (!download)
        return new Response('', { status: 404 });
    downloads.delete(id);
    download.port.postMessage('taken');
    return new Response(download.stream, {
        headers: {
            'Content-Type': 'application/zip',
            'Content-Disposition': "attachment; filename*=UTF-8''" + encodeURIComponent(download.fileName),
        },
    });
}

self.addEventListener('fetch', event => {
    const request = event.request;
    const url = new URL(request.url);
    if (request.method !== 'GET' || url.origin !== self.location.origin)
        return;
    const downloadMatch = /\/unveq-download\/([\w-]+)$/.exec(url.pathname);
    if (downloadMatch) {
        event.respondWith(downloadResponse(downloadMatch[1]));
        return;
    }
    event.respondWith(fetch(request).then(response => {
        if (response.ok) {
            const copy = response.clone();
            caches.open(cacheName).then(cache => cache.put(request, copy));
        }
        return response;
    }).catch(() => caches.match(request, { ignoreSearch: true })
        .then(cached => cached || Response.error())));
});

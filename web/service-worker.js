// The page's service worker, for a page served from a web server (a page
// opened as a file has none): it keeps the page's files in the browser's
// cache so that the page opens offline too. Every request goes to the
// network first, so a new version is seen as soon as it is served; the
// cache answers only when the network does not. Nothing but the page's own
// files is ever requested or kept.
//
// It also serves the zip downloads of browsers without a save picker: the
// page hands it the zip's stream (a ReadableStream, transferred) under an
// id, and a request for "unveq-download/ID" is answered with that stream as
// an attachment, so the browser writes the zip to its downloads as the page
// makes it, with the stream's backpressure keeping the page's memory small.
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

// id -> {stream, fileName}, until its download is asked for.
const downloads = new Map();

self.addEventListener('message', event => {
    const message = event.data;
    if (!message || message.type !== 'download' || !event.ports[0])
        return;
    // The worker stays alive until the download is asked for.
    event.waitUntil(new Promise(taken => {
        downloads.set(message.id, { stream: message.stream, fileName: message.fileName, taken,
                                    port: event.ports[0] });
    }));
    event.ports[0].postMessage('ready');
});

function downloadResponse(id) {
    const download = downloads.get(id);
    if (!download)
        return new Response('', { status: 404 });
    downloads.delete(id);
    download.taken();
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

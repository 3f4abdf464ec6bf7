// The page's service worker, for a page served from a web server (a page
// opened as a file has none): it keeps the page's files in the browser's
// cache so that the page opens offline too. Every request goes to the
// network first, so a new version is seen as soon as it is served; the
// cache answers only when the network does not. Nothing but the page's own
// files is ever requested or kept.
'use strict';

const cacheName = 'unveq-@UNVEQ_VERSION@';
const pageFiles = [
    './', 'index.html', 'style.css', 'names.js', 'client-zip.js', 'sinks.js', 'tree.js', 'virtual_list.js',
    'explorer.js', 'previews.js', 'unveq-worker.js', 'page.js', 'manifest.webmanifest', 'icon.svg',
    'licences/unveq.txt', 'licences/zlib.txt', 'licences/client-zip.txt',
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

self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
        return;
    event.respondWith(fetch(request).then(response => {
        if (response.ok) {
            const copy = response.clone();
            caches.open(cacheName).then(cache => cache.put(request, copy));
        }
        return response;
    }).catch(() => caches.match(request, { ignoreSearch: true })
        .then(cached => cached || Response.error())));
});

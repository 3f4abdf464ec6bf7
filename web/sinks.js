// Where the files of a run go: a folder the user picked, a zip download, or
// the page itself (one entry, to download or preview). Every sink takes the
// run's files in the order they come, each complete under its rewritten
// path (text, "/" between folders), its content a Blob or, for a file of
// up to some megabytes, a Uint8Array, with its size, where the worker knows
// it the CRC-32 of its bytes, and `release`, which the sink calls once when
// it no longer holds the content (the worker waits while the page holds
// too much); and finishes or is cancelled. `savedName` (path ->
// path) gives the name a file is saved under where the page renamed it
// (names that one file system would take for one), else the path itself.
'use strict';

const unveqSinks = (() => {
    function pathSegments(path) {
        return path.split('/').filter(segment => segment !== '');
    }
    const asIs = path => path;
    const nothing = () => {};

    function download(blob, fileName) {
        const url = URL.createObjectURL(blob);
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName;
        link.style.display = 'none';
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // Writes into `root` (a FileSystemDirectoryHandle). Each file costs the
    // browser a few round trips (open, write, close), so several are written
    // at once; operations on one path keep the run's order, so a later file
    // of a name still replaces the earlier one. Folders are looked up once.
    function folderSink(root, savedName = asIs) {
        const filesAtOnce = 32;
        const folders = new Map([['', Promise.resolve(root)]]);
        const lastAtPath = new Map();
        const writing = new Set(); // open writables, for cancelling
        let running = 0;
        const waitingForRoom = [];
        let cancelled = false;
        let saved = 0;
        let failure = null;
        let all = [];

        function folderOf(segments) {
            const key = segments.join('/');
            if (!folders.has(key)) {
                const parent = folderOf(segments.slice(0, -1));
                folders.set(key, parent.then(folder =>
                    folder.getDirectoryHandle(segments[segments.length - 1], { create: true })));
            }
            return folders.get(key);
        }
        async function write(path, content) {
            const segments = pathSegments(savedName(path));
            const name = segments.pop();
            const folder = await folderOf(segments);
            const handle = await folder.getFileHandle(name, { create: true });
            const writable = await handle.createWritable();
            writing.add(writable);
            try {
                await writable.write(content);
                await writable.close();
                ++saved;
            } catch (error) {
                await writable.abort().catch(() => {});
                throw error;
            } finally {
                writing.delete(writable);
            }
        }
        async function remove(path) {
            const segments = pathSegments(savedName(path));
            const name = segments.pop();
            const folder = await folderOf(segments);
            await folder.removeEntry(name).catch(() => {});
        }
        async function room() {
            while (running >= filesAtOnce)
                await new Promise(resolve => waitingForRoom.push(resolve));
            ++running;
        }
        function done() {
            --running;
            const next = waitingForRoom.shift();
            if (next)
                next();
        }
        function enqueue(path, step, release) {
            const key = savedName(path);
            const before = lastAtPath.get(key) || Promise.resolve();
            const operation = before.then(async () => {
                if (cancelled || failure)
                    return;
                await room();
                try {
                    if (!cancelled && !failure)
                        await step();
                } catch (error) {
                    failure = failure || error;
                } finally {
                    done();
                }
            }).finally(release);
            lastAtPath.set(key, operation);
            all.push(operation);
        }
        return {
            file: (path, content, size, crc, release = nothing) =>
                enqueue(path, () => write(path, content), release),
            remove: path => enqueue(path, () => remove(path), nothing),
            async finish() {
                await Promise.all(all);
                if (failure)
                    throw failure;
                return { saved };
            },
            async cancel() {
                cancelled = true;
                await Promise.all([...writing].map(writable => writable.abort().catch(() => {})));
                await Promise.all(all);
                return { saved };
            },
        };
    }

    // Starts a download of `fileName` served by the page's service worker
    // from pieces the page sends it; resolves to the WritableStream the zip
    // is to be written into once the browser has asked the worker for the
    // download, or to null where there is no service worker in control (a
    // page opened as a file, or one not yet taken over) or the download does
    // not reach it: nothing is written that no download reads.
    //
    // Each piece crosses to the worker over a message port, handed over
    // rather than copied (a stream handed to the worker would copy every
    // piece on the way), and at most piecesInFlight pieces are on their way
    // or waiting there: the worker says when the download has taken one, so
    // that a slow disk holds the zip back here, where it is made.
    async function serviceWorkerDownload(fileName) {
        const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
        if (!worker || typeof WritableStream !== 'function')
            return null;
        const piecesInFlight = 4;
        const id = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
        const channel = new MessageChannel();
        const port = channel.port1;
        const answers = [];
        const waiting = {};
        let inFlight = 0;
        let room = null;
        let stopped = false;
        port.onmessage = event => {
            if (event.data === 'piece taken' || event.data === 'download stopped') {
                --inFlight;
                stopped = stopped || event.data === 'download stopped';
                if (room) {
                    const resolve = room;
                    room = null;
                    resolve();
                }
                return;
            }
            answers.push(event.data);
            if (waiting[event.data])
                waiting[event.data](true);
        };
        const answer = (what, milliseconds) => new Promise(resolve => {
            if (answers.includes(what))
                return resolve(true);
            waiting[what] = resolve;
            setTimeout(() => resolve(false), milliseconds);
        });
        // Where the download does not come, the worker is told to drop it: a
        // request that came later would otherwise get a download that never
        // ends, and the worker would be kept waiting for it.
        const dropped = () => {
            port.postMessage({ abort: true });
            port.close();
            return null;
        };
        worker.postMessage({ type: 'download pieces', id, fileName }, [channel.port2]);
        if (!await answer('ready', 2000))
            return dropped();
        const link = document.createElement('a');
        link.href = 'unveq-download/' + id;
        link.style.display = 'none';
        document.body.appendChild(link);
        link.click();
        link.remove();
        if (!await answer('taken', 5000))
            return dropped();
        return new WritableStream({
            async write(piece) {
                while (inFlight >= piecesInFlight && !stopped)
                    await new Promise(resolve => { room = resolve; });
                if (stopped)
                    throw new Error('the download was stopped');
                // A piece that is a view of part of a larger buffer is copied.
                const whole = piece.byteOffset === 0 && piece.byteLength === piece.buffer.byteLength
                    ? piece : piece.slice();
                ++inFlight;
                port.postMessage({ piece: whole }, [whole.buffer]);
            },
            close() {
                port.postMessage({ end: true });
            },
            abort() {
                port.postMessage({ abort: true });
            },
        });
    }

    // Streams the files into one zip (zip_stream.js) as they come. With
    // `target` (a FileSystemWritableFileStream, from the save picker of
    // browsers that have one) the zip is written to disk as it is made, so
    // memory stays bounded whatever its size. Without one, a page served
    // from a web server streams the zip to the browser's downloads through
    // its service worker, the same way; a page opened as a file has the
    // browser keep the zip (on disk for a large one) until it is complete,
    // and then download it.
    // `expectedPaths` are the paths the run is to write, in its order: where
    // one comes more than once (two entries of one name), the run's later
    // file replaces the earlier, so only the last one made goes into the zip,
    // as only the last one stays in a folder.
    function zipSink(fileName, expectedPaths, savedName = asIs, target = null) {
        const remaining = new Map();
        for (const path of expectedPaths)
            remaining.set(path, (remaining.get(path) || 0) + 1);
        const heldBack = new Map();
        const waiting = [];
        let wake = null;
        let ended = false;
        let cancelled = false;
        let broken = false;
        let count = 0;
        async function* files() {
            for (;;) {
                if (cancelled)
                    throw new Error('cancelled');
                if (waiting.length > 0) {
                    const file = waiting.shift();
                    try {
                        yield file;
                    } finally {
                        file.release();
                    }
                    continue;
                }
                if (ended)
                    return;
                await new Promise(resolve => { wake = resolve; });
            }
        }
        function poke() {
            if (wake) {
                const resolve = wake;
                wake = null;
                resolve();
            }
        }
        // Started with the first file, so that a run that writes none
        // downloads nothing.
        let zipped = null;
        let streamed = false;
        function startZip() {
            if (zipped)
                return;
            zipped = (async () => {
                const zip = unveqZip.stream(files());
                const into = target || await serviceWorkerDownload(fileName);
                streamed = into !== null;
                return into ? zip.pipeTo(into) : new Response(zip).blob();
            })();
            // A zip that fails takes no more files: what waits is let go.
            zipped.catch(() => {
                broken = true;
                for (const file of waiting.splice(0))
                    file.release();
            });
        }
        return {
            file(path, content, size, crc = null, release = nothing) {
                if (broken)
                    return release();
                const file = { name: pathSegments(savedName(path)).join('/'), content, size, crc, release };
                const left = (remaining.get(path) || 1) - 1;
                remaining.set(path, left);
                if (left > 0) {
                    // Held until the run's last file of the name comes, which
                    // may be far on: in the browser's storage, not the page's.
                    if (content instanceof Uint8Array)
                        file.content = new Blob([content]);
                    release();
                    heldBack.set(path, file);
                    return;
                }
                heldBack.delete(path);
                waiting.push(file);
                ++count;
                startZip();
                poke();
            },
            remove(path) {
                heldBack.delete(path);
            },
            async finish() {
                // A run that ended early leaves the last file of a name held.
                for (const file of heldBack.values()) {
                    waiting.push(file);
                    ++count;
                    startZip();
                }
                heldBack.clear();
                ended = true;
                poke();
                if (!zipped) {
                    if (target)
                        await target.abort();
                    return { saved: 0, downloaded: false };
                }
                const zip = await zipped;
                if (target)
                    return { saved: count, downloaded: false, written: true };
                if (streamed)
                    return { saved: count, downloaded: true, streamed: true };
                if (count > 0)
                    download(zip, fileName);
                return { saved: count, downloaded: count > 0 };
            },
            async cancel() {
                cancelled = true;
                poke();
                if (zipped)
                    await zipped.catch(() => {});
                else if (target)
                    await target.abort().catch(() => {});
                return { saved: 0, unfinished: zipped !== null && (streamed || target !== null) };
            },
        };
    }

    // Keeps the last file made at `wanted`: what the folder would hold
    // there after the run.
    function entrySink(wanted) {
        let kept = null;
        return {
            file(path, content, size, crc, release = nothing) {
                if (path === wanted)
                    kept = content instanceof Blob ? content : new Blob([content]);
                release();
            },
            remove(path) {
                if (path === wanted)
                    kept = null;
            },
            async finish() {
                return { saved: kept ? 1 : 0, blob: kept };
            },
            async cancel() {
                return { saved: 0, blob: null };
            },
        };
    }

    return { folderSink, zipSink, entrySink, download, pathSegments };
})();

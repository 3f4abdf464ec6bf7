// Where the files of a run go: a folder the user picked, a zip download, or
// the page itself (one entry, to download or preview). Every sink takes the
// run's files in the order they come, each a complete Blob under its
// rewritten path (bytes, "/" between folders), and finishes or is cancelled.
'use strict';

const unveqSinks = (() => {
    function pathSegments(pathBytes) {
        return unveqText.decode(pathBytes).split('/').filter(segment => segment !== '');
    }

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

    // Writes into `root` (a FileSystemDirectoryHandle), one file at a time
    // in the order the run made them.
    function folderSink(root) {
        let queue = Promise.resolve();
        let cancelled = false;
        let current = null;
        let saved = 0;
        let failure = null;
        async function folderOf(segments) {
            let folder = root;
            for (const segment of segments)
                folder = await folder.getDirectoryHandle(segment, { create: true });
            return folder;
        }
        async function write(pathBytes, blob) {
            const segments = pathSegments(pathBytes);
            const name = segments.pop();
            const folder = await folderOf(segments);
            const handle = await folder.getFileHandle(name, { create: true });
            const writable = await handle.createWritable();
            current = writable;
            try {
                await writable.write(blob);
                await writable.close();
                ++saved;
            } catch (error) {
                await writable.abort().catch(() => {});
                throw error;
            } finally {
                current = null;
            }
        }
        async function remove(pathBytes) {
            const segments = pathSegments(pathBytes);
            const name = segments.pop();
            const folder = await folderOf(segments);
            await folder.removeEntry(name).catch(() => {});
        }
        function enqueue(step) {
            queue = queue.then(() => {
                if (cancelled || failure)
                    return;
                return step().catch(error => { failure = error; });
            });
        }
        return {
            file: (path, blob) => enqueue(() => write(path, blob)),
            remove: path => enqueue(() => remove(path)),
            async finish() {
                await queue;
                if (failure)
                    throw failure;
                return { saved };
            },
            async cancel() {
                cancelled = true;
                if (current)
                    await current.abort().catch(() => {});
                await queue;
                return { saved };
            },
        };
    }

    function pathKey(pathBytes) {
        return String.fromCharCode.apply(null, pathBytes);
    }

    // Streams the files into one zip (stored, ZIP64 where needed) through
    // client-zip as they come; the download starts once it is complete.
    // `expectedPaths` are the paths the run is to write, in its order: where
    // one comes more than once (two entries of one name), the run's later
    // file replaces the earlier, so only the last one made goes into the zip,
    // as only the last one stays in a folder.
    function zipSink(fileName, expectedPaths) {
        const remaining = new Map();
        for (const pathBytes of expectedPaths) {
            const key = pathKey(pathBytes);
            remaining.set(key, (remaining.get(key) || 0) + 1);
        }
        const heldBack = new Map();
        const waiting = [];
        let wake = null;
        let ended = false;
        let cancelled = false;
        let count = 0;
        async function* files() {
            for (;;) {
                if (cancelled)
                    throw new Error('cancelled');
                if (waiting.length > 0) {
                    yield waiting.shift();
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
        const zipped = clientZip.downloadZip(files()).blob();
        zipped.catch(() => {});
        return {
            file(path, blob, size) {
                const key = pathKey(path);
                const file = { name: unveqText.decode(path), input: blob, size, lastModified: new Date() };
                const left = (remaining.get(key) || 1) - 1;
                remaining.set(key, left);
                if (left > 0) {
                    heldBack.set(key, file);
                    return;
                }
                heldBack.delete(key);
                waiting.push(file);
                ++count;
                poke();
            },
            remove(path) {
                heldBack.delete(pathKey(path));
            },
            async finish() {
                // A run that ended early leaves the last file of a name held.
                for (const file of heldBack.values()) {
                    waiting.push(file);
                    ++count;
                }
                heldBack.clear();
                ended = true;
                poke();
                const zip = await zipped;
                if (count > 0)
                    download(zip, fileName);
                return { saved: count };
            },
            async cancel() {
                cancelled = true;
                poke();
                await zipped.catch(() => {});
                return { saved: 0 };
            },
        };
    }

    // Keeps the last file made at `pathBytes`: what the folder would hold
    // there after the run.
    function entrySink(pathBytes) {
        let kept = null;
        return {
            file(path, blob) {
                if (unveqText.sameBytes(path, pathBytes))
                    kept = blob;
            },
            remove(path) {
                if (unveqText.sameBytes(path, pathBytes))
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

// The page's worker: runs the tool (the WebAssembly module, createUnveq,
// with unveqWasmBase64, both put before this script by tools/assemble.js)
// on the archive the page sends, and hands back what it prints and the files
// it writes.
//
// Each run is a fresh instance of the compiled module, as each run of the
// tool is a fresh process. The archive is read in place, in slices of the
// File: a save walks the table in steps, and the entries of the next step
// are read (asynchronously, several slices at once) while the module
// decodes those of this one; any other read is one slice read with
// FileReaderSync (see readArchive). The files a run writes
// go to the page whole, each as soon as the run has placed it under its
// name: a large one as a Blob made piece by piece (the browser's storage,
// which keeps large ones on disk; a stored entry's copy is a slice of the
// archive's File), a small one as its bytes.
//
// Messages from the page:
//   {type: 'taken', bytes}            the page has let go of a file of that
//                                     many bytes that came to it as bytes
//   {type: 'open', file, formatMode}  list: the console text of unveq -l and
//                                     the table; formatMode -1, 0 or 1 as -M,
//                                     detection and -m leave it
//   {type: 'filter', pattern}         which listed entries the wildcard selects
//   {type: 'extract', pick, formatMode}  save the entries whose byte in pick
//                                     (one per table entry) is not 0 (see
//                                     web_save in web_main.cpp)
// Messages to the page: 'listed', 'filtered', 'file', 'remove', 'progress'
// and 'extracted'; see page.js. Paths and names go to the page as text
// (names.js); the table goes as columns, which cross to the page at once
// where 100,000 objects would take it seconds.
'use strict';

const unveqModule = WebAssembly.compile(
    Uint8Array.from(atob(unveqWasmBase64), character => character.charCodeAt(0)));
const reader = new FileReaderSync();
let archiveFile = null;
let tableInstance = null;
let tableRowCount = 0;
// Where the listed entries' bytes lie, for reading a save's steps ahead:
// {tableIndex, offset, length, stored} (typed arrays in table order), or null.
let tableSpans = null;
// Time spent reading the archive in the run under way, for the benchmark.
let readMilliseconds = 0;

// What a run prints, standard output and error in the order written, as bytes.
class ConsoleBytes {
    constructor() {
        this.chunks = [];
        this.current = new Uint8Array(4096);
        this.length = 0;
    }
    put(byte) {
        if (byte === null || byte === undefined)
            return;
        if (this.length === this.current.length) {
            this.chunks.push(this.current);
            this.current = new Uint8Array(this.current.length * 2);
            this.length = 0;
        }
        this.current[this.length++] = byte;
    }
    bytes() {
        const all = new Uint8Array(this.chunks.reduce((sum, chunk) => sum + chunk.length, 0) + this.length);
        let offset = 0;
        for (const chunk of this.chunks) {
            all.set(chunk, offset);
            offset += chunk.length;
        }
        all.set(this.current.subarray(0, this.length), offset);
        return all;
    }
}

// Reads of the archive are served from a window of it read ahead: each
// FileReaderSync call costs milliseconds whatever its size, and a run reads
// the entries mostly in the order they lie in.
const readAheadBytes = 8 << 20;
let readAhead = { start: 0, bytes: new Uint8Array(0) };

// Ranges of the archive read ahead for the step under way: {start, bytes}.
let stepRanges = [];

function readArchive(offset, into) {
    const started = performance.now();
    const end = offset + into.length;
    for (const range of stepRanges) {
        if (offset >= range.start && end <= range.start + range.bytes.length) {
            into.set(range.bytes.subarray(offset - range.start, end - range.start));
            readMilliseconds += performance.now() - started;
            return into.length;
        }
    }
    if (offset < readAhead.start || end > readAhead.start + readAhead.bytes.length) {
        const length = Math.max(into.length, readAheadBytes);
        const slice = archiveFile.slice(offset, offset + length);
        readAhead = { start: offset, bytes: new Uint8Array(reader.readAsArrayBuffer(slice)) };
    }
    const from = offset - readAhead.start;
    const available = Math.max(0, Math.min(into.length, readAhead.bytes.length - from));
    into.set(readAhead.bytes.subarray(from, from + available));
    readMilliseconds += performance.now() - started;
    return available;
}

// A save's steps: each walks the table on to the entry after the last one
// whose bytes (the larger of what is read and what is written) fit in
// stepBytes (at least one entry), and the bytes of its
// entries are read as slices of at most sliceBytes, each a run of entries
// lying one after the other (gaps of up to gapBytes read along), an entry
// never split between two, so that every read of an entry falls within one
// slice. An entry longer than stepBytes is read ahead up to that, the rest
// as it is asked for. Two steps' slices are held at a time.
const stepBytes = 16 << 20;
const sliceBytes = 4 << 20;
const gapBytes = 64 << 10;

// The step of the save starting at table position `from`, with the pick
// (one byte per table entry) and `wholeLimit`, the largest entry the
// extraction reads whole (a stored one larger is copied, not read):
// {end, slices}, end the table position the step stops before
// (`entryCount` for the last step), slices [{start, end}].
function planStep(from, pick, entryCount, wholeLimit) {
    const spans = tableSpans;
    const slices = [];
    if (!spans)
        return { end: entryCount, slices };
    let row = spans.cursor;
    while (row < spans.count && spans.tableIndex[row] < from)
        ++row;
    let bytes = 0;
    let end = entryCount;
    for (; row < spans.count; ++row) {
        const index = spans.tableIndex[row];
        if (!pick[index])
            continue;
        if (bytes >= stepBytes) {
            end = index;
            break;
        }
        const length = spans.length[row];
        bytes += Math.max(length, spans.size[row]);
        if (spans.stored[row] && length > wholeLimit)
            continue;
        const start = spans.offset[row];
        const stop = start + Math.min(length, stepBytes);
        const last = slices[slices.length - 1];
        if (last && start >= last.start && start <= last.end + gapBytes && stop - last.start <= sliceBytes)
            last.end = Math.max(last.end, stop);
        else if (stop > start)
            slices.push({ start, end: stop });
    }
    spans.cursor = row;
    return { end, slices };
}

// The slices are read by a worker of this worker's own: a read started
// here would make little progress while the module decodes, since the
// browser hands its bytes over to the thread that asked for them only as
// that thread takes them, and this one takes nothing until the step ends.
// The reader gets the File and a range, and hands back the range's bytes.
// Where it cannot be started (or fails), the slices are read here.
function sliceReaderMain() {
    onmessage = async event => {
        const { id, file, start, end } = event.data;
        try {
            const buffer = await file.slice(start, end).arrayBuffer();
            postMessage({ id, buffer }, [buffer]);
        } catch (error) {
            postMessage({ id, buffer: null });
        }
    };
}

const sliceReader = (() => {
    const waiting = new Map(); // id -> resolve
    let worker = null;
    let nextId = 0;
    function failAll() {
        worker = null;
        for (const resolve of waiting.values())
            resolve(null);
        waiting.clear();
    }
    try {
        const source = '\'use strict\';\n(' + sliceReaderMain.toString() + ')();\n';
        worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        worker.onmessage = event => {
            const resolve = waiting.get(event.data.id);
            waiting.delete(event.data.id);
            if (resolve)
                resolve(event.data.buffer);
        };
        worker.onerror = failAll;
    } catch (error) {
        worker = null;
    }
    // The bytes of the archive from `start` to `end`, as an ArrayBuffer.
    return async (start, end) => {
        if (worker) {
            const id = ++nextId;
            const buffer = await new Promise(resolve => {
                waiting.set(id, resolve);
                worker.postMessage({ id, file: archiveFile, start, end });
            });
            if (buffer)
                return buffer;
        }
        return archiveFile.slice(start, end).arrayBuffer();
    };
})();

// Starts reading the slices of a step; resolves to its ranges.
function readStep(step) {
    return Promise.all(step.slices.map(async slice => ({
        start: slice.start,
        bytes: new Uint8Array(await sliceReader(slice.start, slice.end)),
    })));
}

// Bytes of a file being written are copied out of WebAssembly memory. A
// file of at most smallFileBytes goes to the page as its bytes, handed
// over; a larger one becomes a Blob (the browser's storage, on disk for
// large ones) in pieces of at most blobPieceBytes, so that the worker holds
// little of it itself. A Blob's bytes cross to the browser's storage and
// back once more when the page reads them, which for the files of most
// archives costs more than the decoding.
const blobPieceBytes = 8 << 20;
const smallFileBytes = 16 << 20;

function joined(pieces, length) {
    if (pieces.length === 1)
        return pieces[0];
    const all = new Uint8Array(length);
    let offset = 0;
    for (const piece of pieces) {
        all.set(piece, offset);
        offset += piece.length;
    }
    return all;
}

// The host object the platform layer (platform_web_files.cpp and
// platform_web_folders.cpp) calls. `events` receives the table and the
// files; any of its methods may be left out.
function makeHost(events) {
    const files = new Map(); // descriptor -> {parts, pending, pendingSize, path, size}
    function flush(file) {
        if (file.pending.length > 0)
            file.parts.push(new Blob(file.pending));
        file.pending = [];
        file.pendingSize = 0;
    }
    return {
        archiveSize: () => archiveFile ? archiveFile.size : -1,
        archiveRead: readArchive,
        fileOpen(id, path) {
            files.set(id, { parts: [], pending: [], pendingSize: 0, path: path && unveqText.decode(path), size: 0 });
            return true;
        },
        fileWrite(id, bytes) {
            const file = files.get(id);
            if (!file)
                return false;
            file.pending.push(bytes.slice());
            file.pendingSize += bytes.length;
            file.size += bytes.length;
            if (file.size > smallFileBytes && file.pendingSize >= blobPieceBytes)
                flush(file);
            if (events.progress)
                events.progress(bytes.length);
            return true;
        },
        // The archive's bytes from `offset` on, `length` of them (all within
        // the archive), as a slice of its File: nothing is read here.
        fileCopy(id, offset, length) {
            const file = files.get(id);
            if (!file)
                return false;
            flush(file);
            file.parts.push(archiveFile.slice(offset, offset + length));
            file.size += length;
            if (events.progress)
                events.progress(length);
            return true;
        },
        fileName(id, path) {
            const file = files.get(id);
            if (!file)
                return false;
            file.path = unveqText.decode(path);
            return true;
        },
        // `crc`: the CRC-32 of the file's bytes, or null where some were
        // copied from the archive rather than written.
        fileClose(id, crc) {
            const file = files.get(id);
            files.delete(id);
            if (!file || !file.path)
                return false;
            if (!events.file)
                return true;
            if (file.parts.length === 0 && file.size <= smallFileBytes) {
                events.file(file.path, joined(file.pending, file.size), file.size, crc);
                return true;
            }
            flush(file);
            const content = file.parts.length === 1 ? file.parts[0] : new Blob(file.parts);
            events.file(file.path, content, file.size, crc);
            return true;
        },
        fileDiscard(id) {
            files.delete(id);
        },
        fileRemove(path) {
            if (events.remove)
                events.remove(unveqText.decode(path));
        },
        folderMade() {},
        layout(layout) {
            if (events.layout)
                events.layout(layout);
        },
        row(row) {
            if (events.row)
                events.row(row);
        },
        tableEnd(complete) {
            if (events.tableEnd)
                events.tableEnd(complete);
        },
    };
}

async function newInstance(host, consoleBytes) {
    const compiled = await unveqModule;
    const put = consoleBytes ? byte => consoleBytes.put(byte) : () => {};
    return createUnveq({
        instantiateWasm(imports, done) {
            WebAssembly.instantiate(compiled, imports).then(instance => done(instance));
            return {};
        },
        unveqHost: host,
        stdin: () => null,
        stdout: put,
        stderr: put,
        print: () => {},
        printErr: () => {},
    });
}

// Runs the front end with `args` (after the program name; strings, or
// bytes as they are, such as an entry's name); the status it ended with,
// 0 or 1, as returned or given to exit().
function runMain(instance, args) {
    const encoder = new TextEncoder();
    const all = ['unveq', ...args].map(arg => typeof arg === 'string' ? encoder.encode(arg) : arg);
    const pointers = all.map(bytes => {
        const pointer = instance._malloc(bytes.length + 1);
        instance.HEAPU8.set(bytes, pointer);
        instance.HEAPU8[pointer + bytes.length] = 0;
        return pointer;
    });
    const argv = instance._malloc(4 * (pointers.length + 1));
    pointers.forEach((pointer, index) => { instance.HEAP32[(argv >> 2) + index] = pointer; });
    instance.HEAP32[(argv >> 2) + pointers.length] = 0;
    try {
        return instance._main(pointers.length, argv);
    } catch (error) {
        if (error && error.name === 'ExitStatus')
            return error.status;
        throw error;
    }
}

// What the run is called with: the archive's own name, as a user in its
// folder would type it.
function archiveArgument() {
    return archiveFile.name;
}

// Calls `run` on the instance; the status it ended with, 0 when it returned,
// else what it gave to exit().
function statusOf(run) {
    try {
        run();
        return 0;
    } catch (error) {
        if (error && error.name === 'ExitStatus')
            return error.status;
        throw error;
    }
}

const formatOptions = { '-1': ['-M'], '0': [], '1': ['-m'] };

// The table as columns: names and paths as text, the numbers in typed arrays.
function tableColumns(rows) {
    const count = rows.length;
    const columns = {
        count,
        names: new Array(count),
        paths: new Array(count),
        tableIndex: new Uint32Array(count),
        offset: new Uint32Array(count),
        packedSize: new Uint32Array(count),
        size: new Uint32Array(count),
        flags: new Uint8Array(count), // 1 compressed, 2 marked, 4 named by the page (empty path)
    };
    rows.forEach((row, index) => {
        columns.names[index] = unveqText.decode(row.name);
        // As the platform file reads the path: runs of "/" are one, a trailing one goes.
        columns.paths[index] = unveqText.decode(row.path).split('/').filter(part => part !== '').join('/');
        columns.tableIndex[index] = row.tableIndex;
        columns.offset[index] = row.offset;
        columns.packedSize[index] = row.packedSize;
        columns.size[index] = row.size;
        columns.flags[index] = (row.compressed ? 1 : 0) | (row.marked ? 2 : 0) | (row.unnamed ? 4 : 0);
    });
    return columns;
}

// Where the rows' bytes lie in the archive (see tableSpans).
function spansOf(rows) {
    const count = rows.length;
    const spans = { count, cursor: 0, tableIndex: new Uint32Array(count), offset: new Float64Array(count),
                    length: new Float64Array(count), size: new Float64Array(count),
                    stored: new Uint8Array(count) };
    rows.forEach((row, index) => {
        spans.tableIndex[index] = row.tableIndex;
        spans.offset[index] = row.offset;
        spans.length[index] = row.compressed ? row.packedSize : row.size;
        spans.size[index] = row.size;
        spans.stored[index] = row.compressed ? 0 : 1;
    });
    return spans;
}

// The table as detection with `formatMode` reads it; a fresh instance, as
// each run has its settings zeroed.
async function readTable(formatMode) {
    const rows = [];
    let layout = null;
    let complete = false;
    const instance = await newInstance(makeHost({
        layout: value => { layout = value; },
        row: row => rows.push(row),
        tableEnd: value => { complete = value; },
    }), null);
    let ended = 0;
    const status = statusOf(() => { ended = instance._web_read_table(formatMode); }) || ended;
    return { instance: status === 0 ? instance : null, rows, layout, complete: complete && status === 0,
             memory: instance.HEAPU8.length };
}

// The rows in the order of their names (case aside, then table order): the
// page sorts any subset by name by walking this once, with no comparison.
function nameOrder(names) {
    const keys = names.map(name => name.toLowerCase());
    const order = Array.from(names.keys());
    order.sort((left, right) => (keys[left] < keys[right] ? -1 : keys[left] > keys[right] ? 1 : left - right));
    return Uint32Array.from(order);
}

async function openArchive(file, formatMode, quiet) {
    archiveFile = file;
    readAhead = { start: 0, bytes: new Uint8Array(0) };
    const consoleBytes = new ConsoleBytes();
    const listing = await newInstance(makeHost({}), consoleBytes);
    const status = runMain(listing, [...formatOptions[formatMode], '-l', archiveArgument()]);
    const table = await readTable(formatMode);
    tableInstance = table.instance;
    tableRowCount = table.rows.length;
    // Where the detected reading fails or reads nothing, the readings -M and
    // -m force are tried too, so that the page can offer those that work.
    const alternatives = [];
    if (formatMode === 0 && !quiet && (status !== 0 || table.rows.length === 0 ||
                                      (table.layout && table.layout.entryCount > 0xFFFF))) {
        for (const other of [-1, 1]) {
            const reading = await readTable(other);
            alternatives.push({ formatMode: other, complete: reading.complete, count: reading.rows.length,
                                layout: reading.layout });
        }
    }
    tableSpans = spansOf(table.rows);
    const columns = tableColumns(table.rows);
    columns.nameOrder = nameOrder(columns.names);
    const renamed = unveqText.collidingNames(columns.paths, index => (columns.flags[index] & 2) === 0);
    columns.renamedRows = Uint32Array.from(renamed.keys());
    columns.renamedPaths = [...renamed.values()];
    // One string crosses to the page far faster than 100,000; a name never
    // holds a NUL, which ends it in the table.
    columns.names = columns.names.join('\0');
    columns.paths = columns.paths.join('\0');
    columns.renamedPaths = columns.renamedPaths.join('\0');
    const head = new Uint8Array(reader.readAsArrayBuffer(file.slice(0, 12)));
    postMessage({ type: 'listed', console: consoleBytes.bytes(), status, layout: table.layout, columns,
                  complete: table.complete, quiet, formatMode, alternatives, head,
                  memory: Math.max(listing.HEAPU8.length, table.memory) },
                [columns.tableIndex.buffer, columns.offset.buffer, columns.packedSize.buffer,
                 columns.size.buffer, columns.flags.buffer, columns.nameOrder.buffer,
                 columns.renamedRows.buffer]);
}

function filter(pattern) {
    if (!tableInstance)
        return postMessage({ type: 'filtered', pattern, selected: null });
    const instance = tableInstance;
    const encoded = new TextEncoder().encode(pattern);
    const patternPointer = instance._malloc(encoded.length + 1);
    instance.HEAPU8.set(encoded, patternPointer);
    instance.HEAPU8[patternPointer + encoded.length] = 0;
    const count = Math.max(tableRowCount, 1);
    const selectedPointer = instance._malloc(count);
    instance._web_filter(patternPointer, selectedPointer);
    const selected = instance.HEAPU8.slice(selectedPointer, selectedPointer + count);
    instance._free(patternPointer);
    instance._free(selectedPointer);
    postMessage({ type: 'filtered', pattern, selected });
}

// The bytes of files handed to the page as bytes that the page still holds
// (it says when its sink has let go of one, with 'taken'): a step starts
// only while they are at most pageHoldBytes, so that a save whose files
// come faster than the page can save them waits for it rather than piling
// them up in its memory.
const pageHoldBytes = 64 << 20;
let heldByPage = 0;
let roomOnPage = null;

function pageTook(bytes) {
    heldByPage = Math.max(0, heldByPage - bytes);
    if (roomOnPage && heldByPage <= pageHoldBytes) {
        const resolve = roomOnPage;
        roomOnPage = null;
        resolve();
    }
}

function waitForRoomOnPage() {
    if (heldByPage <= pageHoldBytes)
        return null;
    return new Promise(resolve => { roomOnPage = resolve; });
}

// The save's walk (web_save_start and web_save_until in web_main.cpp), step
// by step, each step's entries read while the step before decodes; throws
// what exit() throws where the run ends early.
async function saveInSteps(instance, pick, pickPointer, formatMode) {
    const entryCount = instance._web_save_start(formatMode, pickPointer, pick.length) >>> 0;
    const wholeLimit = instance._web_whole_entry_limit() >>> 0;
    if (tableSpans)
        tableSpans.cursor = 0;
    let position = 0;
    let step = planStep(0, pick, entryCount, wholeLimit);
    let reading = readStep(step);
    while (position < entryCount) {
        const waited = performance.now();
        const ranges = await reading.catch(() => []);
        readMilliseconds += performance.now() - waited;
        await waitForRoomOnPage();
        const next = step.end < entryCount ? planStep(step.end, pick, entryCount, wholeLimit)
                                           : { end: entryCount, slices: [] };
        reading = readStep(next);
        stepRanges = ranges;
        position = instance._web_save_until(step.end) >>> 0;
        step = next;
    }
}

async function extract(pick, formatMode) {
    readMilliseconds = 0;
    heldByPage = 0;
    const consoleBytes = new ConsoleBytes();
    let written = 0;
    let lastReport = 0;
    const host = makeHost({
        // `content` is a Blob, or the bytes of a small file (handed over).
        file(path, content, size, crc) {
            if (!(content instanceof Blob))
                heldByPage += content.length;
            postMessage({ type: 'file', path, content, size, crc },
                        content instanceof Blob ? [] : [content.buffer]);
        },
        remove(path) {
            postMessage({ type: 'remove', path });
        },
        progress(bytes) {
            written += bytes;
            const now = Date.now();
            if (now - lastReport > 100) {
                lastReport = now;
                postMessage({ type: 'progress', written });
            }
        },
    });
    const instance = await newInstance(host, consoleBytes);
    const pickPointer = instance._malloc(Math.max(pick.length, 1));
    instance.HEAPU8.set(pick, pickPointer);
    const started = performance.now();
    let status = 0;
    try {
        await saveInSteps(instance, pick, pickPointer, formatMode);
    } catch (error) {
        if (!error || error.name !== 'ExitStatus')
            throw error;
        status = error.status;
    }
    stepRanges = [];
    const runMilliseconds = performance.now() - started;
    const memory = instance.HEAPU8.length;
    postMessage({ type: 'extracted', status, console: consoleBytes.bytes(), written, memory,
                  runMilliseconds, readMilliseconds });
}

// Messages that come while a save is under way wait for its end: the save
// walks in steps, between which the worker takes messages, and a new archive
// must not replace the one being read.
let saving = false;
const waitingMessages = [];

async function saveThenTakeWaiting(pick, formatMode) {
    saving = true;
    try {
        await extract(pick, formatMode);
    } finally {
        saving = false;
        while (!saving && waitingMessages.length > 0)
            take(waitingMessages.shift());
    }
}

onmessage = event => {
    if (event.data.type === 'taken')
        pageTook(event.data.bytes);
    else if (saving)
        waitingMessages.push(event.data);
    else
        take(event.data);
};

function take(message) {
    if (message.type === 'open')
        openArchive(message.file, message.formatMode || 0, message.quiet === true);
    else if (message.type === 'filter')
        filter(message.pattern);
    else if (message.type === 'extract')
        saveThenTakeWaiting(message.pick, message.formatMode || 0);
}

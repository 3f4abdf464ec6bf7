// The page: opens an archive and shows it as an explorer (a tree of its
// folders, the current folder's entries in a table, a preview beside them),
// lets the user pick entries and saves them. All the reading, decoding,
// matching and name rewriting is the tool's own, in the worker (worker.js);
// this script shows, picks and saves.
'use strict';

(() => {
    const element = id => document.getElementById(id);
    const ui = {
        openButton: element('open-button'),
        input: element('archive-input'),
        message: element('message'),
        generationChoice: element('generation-choice'),
        generationText: element('generation-text'),
        generationButtons: element('generation-buttons'),
        summary: element('summary'),
        archiveName: element('archive-name'),
        archiveFormat: element('archive-format'),
        archiveSummary: element('archive-summary'),
        showConsole: element('show-console'),
        namesNotice: element('names-notice'),
        consoleSection: element('console-section'),
        console: element('console'),
        copyConsole: element('copy-console'),
        actions: element('actions'),
        search: element('search'),
        filter: element('filter'),
        filterCount: element('filter-count'),
        pickAll: element('pick-all'),
        pickNone: element('pick-none'),
        pickCount: element('pick-count'),
        saveFolder: element('save-folder'),
        saveZip: element('save-zip'),
        cancel: element('cancel'),
        progressRow: element('progress-row'),
        progressAll: element('progress-all'),
        progressEntry: element('progress-entry'),
        progressText: element('progress-text'),
        explorer: element('explorer'),
        breadcrumbs: element('breadcrumbs'),
        tree: element('tree'),
        list: element('list'),
        listBody: document.querySelector('#list .body'),
        pickShown: element('pick-shown'),
        entryName: element('entry-name'),
        entryPath: element('entry-path'),
        entryButtons: element('entry-buttons'),
        saveEntry: element('save-entry'),
        previewEntry: element('preview-entry'),
        preview: element('preview'),
    };

    // A packed entry larger than this is previewed only when asked: the tool
    // unpacks it whole. A stored one is read in place, only as far as shown.
    const autoPreviewLimit = 8 << 20;

    const state = {
        worker: null,
        file: null,
        formatMode: 0,      // -1, 0 or 1: as -M, detection or -m read the archive
        columns: null,      // the table, as the worker sends it
        tree: null,         // unveqTree.build's
        layout: null,
        consoleText: '',
        selected: null,     // Uint8Array per row from the tool's matcher, or null for all
        pattern: '',
        search: '',
        folder: null,       // the folder shown
        items: [],          // what the table shows: folders, and row numbers
        sort: { key: 'name', descending: false },
        focus: 0,           // index in items of the focused item
        anchor: null,       // index in items of the last pick, for shift ranges
        current: null,      // the row previewed
        treeItems: [],
        treeFocus: 0,
        savedNames: new Map(), // path -> the path it is saved under, where renamed
        run: null,
        filterTimer: 0,
        progressPending: false,
        previewUrl: null,
        previewToken: 0,
    };

    function startWorker() {
        const source = '(' + unveqWorkerSource.toString() + ')()';
        const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
        const worker = new Worker(url);
        URL.revokeObjectURL(url);
        worker.onmessage = event => onWorkerMessage(event.data);
        worker.onerror = event => showError('The page failed: ' + (event.message || 'worker error'));
        return worker;
    }

    function showError(text) {
        ui.message.className = '';
        ui.message.textContent = text;
    }

    function showInfo(text) {
        ui.message.className = 'info';
        ui.message.textContent = text;
    }

    const human = unveqText.humanSize;
    const count = unveqText.countOf;

    // --- opening -----------------------------------------------------------------

    function openArchive(file, formatMode = 0) {
        // A preview under way is dropped: its entry is not of this archive.
        if (state.run && state.run.kind === 'preview')
            endRun();
        if (state.run) {
            showError('A save is under way: ' + file.name + ' was not opened. Cancel the save, or wait ' +
                      'for its end, and open it again.');
            return;
        }
        state.file = file;
        state.formatMode = formatMode;
        state.columns = null;
        state.tree = null;
        state.selected = null;
        state.current = null;
        showInfo('Reading ' + file.name + '…');
        for (const section of [ui.summary, ui.actions, ui.explorer, ui.consoleSection, ui.generationChoice,
                               ui.entryButtons])
            section.hidden = true;
        ui.entryName.textContent = 'Preview';
        ui.entryPath.textContent = 'Choose a file (a click, or Enter) to see it here.';
        ui.showConsole.setAttribute('aria-expanded', 'false');
        clearPreview();
        state.worker.postMessage({ type: 'open', file, formatMode });
    }

    const generationWords = {
        '-1': 'the new generation, as unveq -M reads it',
        '0': 'what detection settles',
        '1': 'the old generation, as unveq -m reads it',
    };

    function describeLayout(layout) {
        if (!layout)
            return 'not recognised';
        if (layout.isContainer)
            return 'XCompress container';
        const parts = [layout.generation === 'old' ? 'old generation' : 'new generation',
                       layout.bigEndian ? 'big-endian' : 'little-endian'];
        if (layout.generation === 'old')
            parts.push(layout.nameField === 16 ? 'short names (16 bytes)' : 'wide names (128 bytes)');
        else
            parts.push(layout.extraByteLayout ? 'with marker byte' : 'without marker byte');
        return parts.join(', ');
    }

    // The count the header gives read little-endian, when it is one that the
    // tool takes for a big-endian count (above 65,535).
    function headerCountAboveLimit(head) {
        if (head.length < 12)
            return 0;
        const value = (head[4] | (head[5] << 8) | (head[6] << 16) | (head[7] << 24)) >>> 0;
        return value > 0xFFFF && value <= 0x01010100 ? value : 0;
    }

    // Offers the readings -M and -m give where detection read nothing, or
    // failed, and another reading reads a whole table.
    function drawGenerationChoice(message, failed) {
        ui.generationButtons.replaceChildren();
        const working = message.alternatives.filter(other => other.complete && other.count > 0);
        const lines = [];
        if (message.formatMode !== 0) {
            lines.push('Read as ' + generationWords[message.formatMode] + '.');
            const back = document.createElement('button');
            back.type = 'button';
            back.textContent = 'Read as detection settles';
            back.addEventListener('click', () => openArchive(state.file, 0));
            ui.generationButtons.appendChild(back);
        } else {
            if (working.length > 0) {
                lines.push((failed ? 'Detection could not read this archive' : 'Detection found no entry') +
                           ' as ' + describeLayout(message.layout) + '. It reads as:');
            }
            for (const other of working) {
                const button = document.createElement('button');
                button.type = 'button';
                button.dataset.formatMode = String(other.formatMode);
                button.textContent = 'The ' + (other.formatMode === -1 ? 'new' : 'old') + ' generation (' +
                    count(other.count, 'entry', 'entries') + ', ' + describeLayout(other.layout) + '), as unveq ' +
                    (other.formatMode === -1 ? '-M' : '-m') + ' reads it';
                button.addEventListener('click', () => openArchive(state.file, other.formatMode));
                ui.generationButtons.appendChild(button);
            }
        }
        ui.generationText.textContent = lines.join(' ');
        ui.generationChoice.hidden = lines.length === 0;
        return working.length > 0;
    }

    async function onListed(message) {
        if (message.quiet)
            return;
        const columns = message.columns;
        const split = text => (columns.count === 0 ? [] : text.split('\0'));
        columns.names = split(columns.names);
        columns.paths = split(columns.paths);
        columns.renamedPaths = columns.renamedRows.length === 0 ? [] : columns.renamedPaths.split('\0');
        state.columns = columns;
        state.layout = message.layout;
        state.consoleText = unveqText.decode(unveqText.withoutBanner(message.console));
        // Filled when first shown: 100,000 lines in a text box take the page
        // a long moment to lay out.
        ui.console.value = '';
        state.savedNames = new Map();
        columns.renamedRows.forEach((row, index) => state.savedNames.set(columns.paths[row], columns.renamedPaths[index]));

        const failed = message.status !== 0;
        const isContainer = message.layout && message.layout.isContainer;
        const offered = drawGenerationChoice(message, failed);
        const error = unveqText.lastError(state.consoleText) || state.consoleText;
        const bigCount = headerCountAboveLimit(message.head);
        if (columns.count === 0 && failed && !isContainer && bigCount && !offered) {
            showError('This archive cannot be read: its header counts ' + bigCount.toLocaleString('en') +
                      ' entries, and unveq takes a count above 65,535 for a big-endian one.\nunveq says: ' +
                      error.replace(/^Error: /, ''));
        } else if (columns.count === 0 && failed && !isContainer) {
            showError('This is not a VEQ archive' + (offered ? ', as detection reads it.' : '.') +
                      '\nunveq says: ' + error.replace(/^Error: /, ''));
        } else if (failed) {
            showError('The archive is damaged: ' + count(columns.count, 'entry', 'entries') + ' before the damage ' +
                      (columns.count === 1 ? 'is' : 'are') + ' listed and can be saved.\n' + error);
        } else if (isContainer) {
            showError(error);
        } else {
            showInfo('');
        }

        state.tree = await unveqTree.build(columns);
        if (state.columns !== columns)
            return; // another archive was opened meanwhile
        let size = 0;
        let packed = 0;
        for (let index = 0; index < columns.count; ++index) {
            size += columns.size[index];
            packed += columns.packedSize[index];
        }
        ui.archiveName.textContent = state.file.name;
        ui.archiveFormat.textContent = '· ' + describeLayout(message.layout);
        ui.archiveSummary.textContent = '· ' + count(columns.count, 'entry', 'entries') + ', ' + human(size) +
            (columns.count > 0 ? ' (' + human(packed) + ' packed)' : '') + ', ' + human(state.file.size) +
            ' on disk';
        drawNamesNotice();
        ui.summary.hidden = false;
        ui.actions.hidden = columns.count === 0;
        ui.explorer.hidden = columns.count === 0;
        ui.saveFolder.title = typeof window.showDirectoryPicker !== 'function'
            ? 'This browser cannot save into a folder: use the zip' : '';
        document.body.dataset.listMemory = String(message.memory);
        state.folder = state.tree.root;
        state.tree.root.expanded = true;
        state.search = ui.search.value;
        if (ui.filter.value !== '')
            explorer.requestFilter();
        else
            explorer.showFolder(state.tree.root);
        document.body.dataset.listed = String(Number(document.body.dataset.listed || 0) + 1);
    }

    // What the names of the saved files will be where they are not the
    // entries' own, told before anything is saved.
    function drawNamesNotice() {
        const columns = state.columns;
        const parts = [];
        const unnamed = [];
        for (let index = 0; index < columns.count && unnamed.length < 6; ++index) {
            if (columns.flags[index] & 4)
                unnamed.push('"' + columns.names[index] + '" as ' + columns.paths[index]);
        }
        if (unnamed.length > 0)
            parts.push('Entries without a name once rewritten (unveq stops at them: no file of an empty name ' +
                       'can be made) are saved as unnamed-N, N their place in the table: ' + unnamed.join(', ') + '.');
        const trailing = [];
        for (let index = 0; index < columns.count && trailing.length < 6; ++index) {
            if (/[\\/]$/.test(columns.names[index]) && !(columns.flags[index] & 4))
                trailing.push('"' + columns.names[index] + '" as ' + columns.paths[index]);
        }
        if (trailing.length > 0)
            parts.push('Names that end in a separator (unveq makes a folder of them and stops there) are saved ' +
                       'as files, the separator dropped: ' + trailing.join(', ') + '.');
        const renamed = [];
        for (const [path, saved] of state.savedNames) {
            if (renamed.length === 6) {
                renamed.push('…');
                break;
            }
            renamed.push(path + ' as ' + saved);
        }
        if (renamed.length > 0)
            parts.push('Names that differ from an earlier one only in case or Unicode form are one name on ' +
                       'Windows and macOS, where one file would replace the other; they are saved as: ' +
                       renamed.join(', ') + '.');
        ui.namesNotice.textContent = parts.join(' ');
        ui.namesNotice.hidden = parts.length === 0;
    }

    const explorer = unveqExplorer.create(ui, state, {
        selectRow: row => selectRow(row),
        drawSaveButtons: () => drawSaveButtons(),
    });

    // --- one entry: its preview ----------------------------------------------------

    function savedPathOf(row) {
        const path = state.columns.paths[row];
        return state.savedNames.get(path) || path;
    }

    function selectRow(row) {
        const columns = state.columns;
        state.current = row;
        explorer.redrawList();
        const marked = (columns.flags[row] & 2) !== 0;
        ui.entryButtons.hidden = false;
        ui.entryName.textContent = state.tree.leaves[row];
        ui.entryPath.textContent = columns.names[row] + ' · ' + human(columns.size[row]) + ' · ' +
            (marked ? 'marked: unveq lists it but never writes it' : 'saved as ' + savedPathOf(row));
        ui.saveEntry.disabled = marked || state.run !== null;
        ui.previewEntry.disabled = marked || state.run !== null;
        clearPreview();
        if (marked) {
            ui.preview.textContent = 'A marked entry is never extracted.';
            countRun();
            return;
        }
        if (isStoredInPlace(row)) {
            const offset = columns.offset[row];
            showPreview(row, state.file.slice(offset, offset + columns.size[row]));
        } else if (columns.size[row] <= autoPreviewLimit && state.run === null) {
            startRun('preview', row);
        } else {
            ui.preview.textContent = 'Packed, ' + human(columns.size[row]) + ' once unpacked: Preview unpacks it.';
            countRun();
        }
    }

    // A stored entry is its bytes where the table says: the preview reads
    // them in place, as far as it shows them, without a run of the tool.
    function isStoredInPlace(row) {
        const columns = state.columns;
        return (columns.flags[row] & 1) === 0 && columns.offset[row] + columns.size[row] <= state.file.size;
    }

    function clearPreview() {
        if (state.previewUrl)
            URL.revokeObjectURL(state.previewUrl);
        state.previewUrl = null;
        state.previewToken += 1;
        ui.preview.replaceChildren();
    }

    async function showPreview(row, blob) {
        clearPreview();
        const token = state.previewToken;
        if (!blob) {
            ui.preview.textContent = 'unveq writes nothing for this entry.';
        } else {
            const holder = document.createElement('div');
            const url = await unveqPreviews.show(holder, blob, state.columns.names[row]);
            if (token !== state.previewToken) {
                if (url)
                    URL.revokeObjectURL(url);
                return;
            }
            state.previewUrl = url;
            ui.preview.replaceChildren(...holder.childNodes);
        }
        countRun();
    }

    ui.saveEntry.addEventListener('click', () => {
        if (state.current !== null)
            startRun('entry', state.current);
    });
    ui.previewEntry.addEventListener('click', () => {
        if (state.current === null)
            return;
        if (isStoredInPlace(state.current)) {
            const offset = state.columns.offset[state.current];
            showPreview(state.current, state.file.slice(offset, offset + state.columns.size[state.current]));
        } else {
            startRun('preview', state.current);
        }
    });

    // --- saving --------------------------------------------------------------------

    // The rows a run writes, in table order: `row` alone, or what is picked,
    // or with nothing picked what the wildcard selects (every entry when it
    // is empty). Marked entries are never written.
    function rowsWritten(row) {
        if (row !== null && row !== undefined)
            return [row];
        const columns = state.columns;
        const picked = state.tree.pickedCount > 0;
        const rows = [];
        for (let index = 0; index < columns.count; ++index) {
            if ((columns.flags[index] & 2) === 0 && (picked ? state.tree.pick[index] === 1 : explorer.rowIsSelected(index)))
                rows.push(index);
        }
        return rows;
    }

    // One byte per table entry: 1 for those to write, 2 for those the page
    // names itself (an empty rewritten path), 0 for the rest.
    function pickBytes(rows) {
        const { tableIndex, flags } = state.columns;
        const length = rows.length > 0 ? tableIndex[rows[rows.length - 1]] + 1 : 0;
        const bytes = new Uint8Array(length);
        for (const row of rows)
            bytes[tableIndex[row]] = (flags[row] & 4) ? 2 : 1;
        return bytes;
    }

    function setBusy(busy) {
        ui.cancel.disabled = !busy;
        ui.saveEntry.disabled = busy;
        ui.previewEntry.disabled = busy;
        // A preview gives way to another archive (openArchive); a save does not.
        ui.openButton.disabled = busy && state.run !== null && state.run.kind !== 'preview';
        drawSaveButtons();
    }

    function drawSaveButtons() {
        const hasWork = state.columns !== null && state.tree !== null && rowsWritten(null).length > 0;
        ui.saveZip.disabled = !hasWork || state.run !== null;
        ui.saveFolder.disabled = !hasWork || state.run !== null || typeof window.showDirectoryPicker !== 'function';
    }

    function archiveBaseName() {
        return state.file.name.replace(/\.[^.]*$/, '') || 'archive';
    }

    const savedName = path => state.savedNames.get(path) || path;

    // kind: 'folder', 'zip', 'entry' (one download) or 'preview'.
    function startRun(kind, row, sink) {
        const expected = rowsWritten(row);
        const paths = expected.map(each => state.columns.paths[each]);
        const total = expected.reduce((sum, each) => sum + state.columns.size[each], 0);
        if (!sink)
            sink = kind === 'zip' ? unveqSinks.zipSink(archiveBaseName() + '.zip', paths, savedName)
                                  : unveqSinks.entrySink(state.columns.paths[row]);
        state.run = { kind, row, sink, expected, total, files: 0, doneBytes: 0, written: 0 };
        setBusy(true);
        ui.progressRow.hidden = kind === 'preview';
        updateProgress();
        if (kind !== 'preview')
            showInfo('Saving…');
        state.worker.postMessage({ type: 'extract', pick: pickBytes(expected), formatMode: state.formatMode });
    }

    // Drawn once a frame at most: a run of 10,000 small files would
    // otherwise draw it 10,000 times.
    function updateProgress() {
        if (state.progressPending)
            return;
        state.progressPending = true;
        requestAnimationFrame(() => {
            state.progressPending = false;
            drawProgress();
        });
    }

    function drawProgress() {
        const run = state.run;
        if (!run)
            return;
        ui.progressAll.max = Math.max(run.total, 1);
        ui.progressAll.value = Math.min(run.written, run.total);
        const next = run.expected[run.files];
        const nextSize = next === undefined ? 0 : state.columns.size[next];
        const entryDone = run.written - run.doneBytes;
        ui.progressEntry.max = Math.max(nextSize, 1);
        ui.progressEntry.value = next === undefined ? 1 : Math.min(entryDone, nextSize);
        ui.progressText.textContent = run.files.toLocaleString('en') + ' of ' +
            count(run.expected.length, 'file', 'files') + ', ' + human(run.written) + ' of ' + human(run.total);
    }

    // Tells the worker once that the page has let go of a file that came as
    // bytes: the worker holds its run back while the page holds too many.
    // The bytes let go of are told in one message per 4 MiB, or 10 ms after
    // the first, rather than one per file: 100,000 small files would
    // otherwise be 100,000 messages each way.
    function releaseOf(content) {
        if (content instanceof Blob)
            return () => {};
        const worker = state.worker;
        let released = false;
        return () => {
            if (!released)
                tellTaken(worker, content.length);
            released = true;
        };
    }

    const taken = { worker: null, bytes: 0, timer: null };
    function tellTaken(worker, bytes) {
        if (taken.worker !== worker)
            sendTaken();
        taken.worker = worker;
        taken.bytes += bytes;
        if (taken.bytes >= 4 << 20)
            sendTaken();
        else if (taken.timer === null)
            taken.timer = setTimeout(sendTaken, 10);
    }
    function sendTaken() {
        clearTimeout(taken.timer);
        taken.timer = null;
        if (taken.worker && taken.bytes > 0)
            taken.worker.postMessage({ type: 'taken', bytes: taken.bytes });
        taken.bytes = 0;
    }

    function onFile(message) {
        const release = releaseOf(message.content);
        const run = state.run;
        if (!run)
            return release();
        run.sink.file(message.path, message.content, message.size, message.crc, release);
        run.files += 1;
        run.doneBytes += message.size;
        run.written = Math.max(run.written, run.doneBytes);
        updateProgress();
    }

    function onProgress(message) {
        if (!state.run)
            return;
        state.run.written = message.written;
        updateProgress();
    }

    // Counts finished runs and previews, for whoever waits for one (the tests).
    function countRun() {
        document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    }

    function endRun() {
        state.run = null;
        ui.progressRow.hidden = true;
        setBusy(false);
    }

    function savedText(files, bytes) {
        return count(files, 'file', 'files') + ', ' + human(bytes) + ' (' + bytes.toLocaleString('en') + ' bytes)';
    }

    async function onExtracted(message) {
        const run = state.run;
        if (!run)
            return;
        document.body.dataset.lastRunMemory = String(message.memory);
        document.body.dataset.lastRunTimes = message.runMilliseconds.toFixed(1) + ' ' +
                                             message.readMilliseconds.toFixed(1);
        const consoleText = unveqText.decode(unveqText.withoutBanner(message.console));
        let result;
        try {
            result = await run.sink.finish();
        } catch (error) {
            endRun();
            showError('Saving failed: ' + error.message + '\n(' + savedText(run.files, run.doneBytes) +
                      ' had been made by then)');
            countRun();
            return;
        }
        endRun();
        const error = message.status !== 0 ? (unveqText.lastError(consoleText) || consoleText) : '';
        if (run.kind === 'preview') {
            if (error)
                showError(error);
            await showPreview(run.row, result.blob);
            return;
        }
        let downloaded = result.downloaded === true;
        if (run.kind === 'entry' && result.blob && !error) {
            unveqSinks.download(result.blob, savedPathOf(run.row).split('/').pop());
            downloaded = true;
        }
        document.body.dataset.lastRunDownloaded = String(downloaded);
        document.body.dataset.lastRunStreamed = String(result.streamed === true);
        const saved = savedText(result.saved, result.bytes === undefined ? run.doneBytes : result.bytes);
        if (error) {
            showError(error + (run.kind === 'entry' ? '' : '\n(' + saved + ' saved before it' +
                               (run.kind === 'zip' && result.saved > 0 ? ', in the zip' : '') + ')'));
        } else if (run.kind === 'zip') {
            showInfo(result.saved === 0 ? 'unveq writes no file for these entries.'
                     : 'The zip of ' + saved + ' is ' + (result.written ? 'saved.' : 'downloaded.'));
        } else if (run.kind === 'entry') {
            showInfo(result.blob ? 'The entry is downloaded (' + human(result.blob.size) + ').'
                                 : 'unveq writes nothing for this entry.');
        } else {
            showInfo('Saved ' + saved + ' into the folder.');
        }
        countRun();
    }

    async function cancelRun() {
        const run = state.run;
        if (!run)
            return;
        state.worker.terminate();
        state.worker = startWorker();
        // The new worker holds the archive again, for the filter and the next run.
        state.worker.postMessage({ type: 'open', file: state.file, formatMode: state.formatMode, quiet: true });
        const result = await run.sink.cancel();
        endRun();
        showInfo('Cancelled. ' + (run.kind === 'folder' ? savedText(result.saved, run.doneBytes) + ' had been saved.'
                                  : result.unfinished ? 'The zip was left unfinished.' : 'Nothing was downloaded.'));
        countRun();
    }

    // Where the browser has a save picker, the zip goes straight to the file
    // picked, written as it is made; elsewhere it is downloaded once complete.
    ui.saveZip.addEventListener('click', async () => {
        if (typeof window.showSaveFilePicker !== 'function')
            return startRun('zip', null);
        let writable;
        try {
            const handle = await window.showSaveFilePicker({
                suggestedName: archiveBaseName() + '.zip', id: 'unveq-zip',
                types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }],
            });
            writable = await handle.createWritable();
        } catch (error) {
            return; // the user closed the picker
        }
        const expected = rowsWritten(null).map(row => state.columns.paths[row]);
        startRun('zip', null, unveqSinks.zipSink(archiveBaseName() + '.zip', expected, savedName, writable));
    });
    ui.saveFolder.addEventListener('click', async () => {
        let folder;
        try {
            folder = await window.showDirectoryPicker({ mode: 'readwrite', id: 'unveq-output' });
        } catch (error) {
            return; // the user closed the picker
        }
        startRun('folder', null, unveqSinks.folderSink(folder, savedName));
    });
    ui.cancel.addEventListener('click', cancelRun);

    // --- the rest ------------------------------------------------------------------

    function onWorkerMessage(message) {
        if (message.type === 'listed')
            onListed(message);
        else if (message.type === 'filtered')
            explorer.onFiltered(message);
        else if (message.type === 'file')
            onFile(message);
        else if (message.type === 'progress')
            onProgress(message);
        else if (message.type === 'extracted')
            onExtracted(message);
        else if (message.type === 'remove' && state.run)
            state.run.sink.remove(message.path);
    }

    ui.openButton.addEventListener('click', () => ui.input.click());
    ui.input.addEventListener('change', () => {
        if (ui.input.files.length > 0)
            openArchive(ui.input.files[0]);
        ui.input.value = '';
    });
    ui.showConsole.addEventListener('click', () => {
        const show = ui.consoleSection.hidden;
        if (show && ui.console.value !== state.consoleText)
            ui.console.value = state.consoleText;
        ui.consoleSection.hidden = !show;
        ui.showConsole.setAttribute('aria-expanded', String(show));
    });
    ui.copyConsole.addEventListener('click', async () => {
        try {
            await navigator.clipboard.writeText(ui.console.value);
        } catch (error) {
            ui.console.select();
            document.execCommand('copy');
        }
    });
    document.addEventListener('dragover', event => {
        event.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', event => {
        if (event.relatedTarget === null)
            document.body.classList.remove('dragging');
    });
    document.addEventListener('drop', event => {
        event.preventDefault();
        document.body.classList.remove('dragging');
        const file = event.dataTransfer.files[0];
        if (file)
            openArchive(file);
    });

    // The table as unveq -l lists it, from what the page holds: for checking
    // the page against the tool.
    window.unveqListingLines = () => {
        const columns = state.columns;
        const hex = value => value.toString(16).padStart(8, '0');
        return Array.from({ length: columns ? columns.count : 0 }, (unused, row) =>
            [(columns.flags[row] & 2) ? 'x' : ' ', hex(columns.offset[row]), hex(columns.packedSize[row]),
             hex(columns.size[row]), columns.names[row]].join(' '));
    };

    // Installed as an app, the page is where the system opens .veq files.
    if ('launchQueue' in window) {
        window.launchQueue.setConsumer(async launch => {
            if (launch.files && launch.files.length > 0)
                openArchive(await launch.files[0].getFile());
        });
    }
    // Served from a web server, the page keeps its files for offline use; a
    // page opened as a file cannot, and needs none.
    if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol))
        navigator.serviceWorker.register('service-worker.js').catch(() => {});

    state.worker = startWorker();
    document.body.dataset.ready = 'true';
})();

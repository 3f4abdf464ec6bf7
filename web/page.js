// The page: opens an archive, shows what the tool lists, and saves what it
// writes. All the reading, decoding, matching and name rewriting is the
// tool's own, in the worker (worker.js); this script only shows and saves.
'use strict';

(() => {
    const element = id => document.getElementById(id);
    const ui = {
        input: element('archive-input'),
        message: element('message'),
        summary: element('summary'),
        archiveName: element('archive-name'),
        archiveFormat: element('archive-format'),
        archiveSummary: element('archive-summary'),
        actions: element('actions'),
        filter: element('filter'),
        filterCount: element('filter-count'),
        saveFolder: element('save-folder'),
        saveZip: element('save-zip'),
        cancel: element('cancel'),
        progressRow: element('progress-row'),
        progressAll: element('progress-all'),
        progressEntry: element('progress-entry'),
        progressText: element('progress-text'),
        listing: element('listing'),
        tbody: document.querySelector('#entries tbody'),
        moreRows: element('more-rows'),
        entryPanel: element('entry-panel'),
        entryName: element('entry-name'),
        entryPath: element('entry-path'),
        saveEntry: element('save-entry'),
        previewEntry: element('preview-entry'),
        preview: element('preview'),
        consoleSection: element('console-section'),
        console: element('console'),
        copyConsole: element('copy-console'),
    };

    // Rows drawn at once; the filter narrows a larger table.
    const maxShownRows = 5000;
    // Entries larger than this are previewed only when asked.
    const autoPreviewLimit = 8 << 20;
    // Text previews show this much.
    const textPreviewBytes = 256 << 10;

    const state = {
        worker: null,
        file: null,
        rows: [],
        selected: null, // Uint8Array per row from the tool's matcher, or null for all
        pattern: '',
        current: null, // index of the selected row
        run: null,     // the save or preview under way
        filterTimer: 0,
        previewUrl: null,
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

    function hex8(value) {
        return value.toString(16).padStart(8, '0');
    }

    function mebibytes(bytes) {
        return (bytes / 1048576).toFixed(1) + ' MiB';
    }

    // --- opening -----------------------------------------------------------------

    function openArchive(file) {
        if (state.run)
            return;
        state.file = file;
        state.rows = [];
        state.selected = null;
        state.current = null;
        showInfo('Reading ' + file.name + '…');
        ui.summary.hidden = true;
        ui.actions.hidden = true;
        ui.listing.hidden = true;
        ui.entryPanel.hidden = true;
        ui.consoleSection.hidden = true;
        state.worker.postMessage({ type: 'open', file });
    }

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

    function onListed(message) {
        const consoleText = unveqText.decode(unveqText.withoutBanner(message.console));
        state.rows = message.rows.map((row, index) => Object.assign(row, {
            index,
            nameText: unveqText.decode(row.name),
            pathText: unveqText.decode(row.path),
        }));
        state.selected = null;
        ui.archiveName.textContent = state.file.name + ' (' + state.file.size + ' bytes)';
        ui.archiveFormat.textContent = describeLayout(message.layout);
        const lines = consoleText.replace(/\n+$/, '').split('\n');
        ui.archiveSummary.textContent = message.status === 0 ? lines[lines.length - 1].replace(/^- /, '') : '';
        ui.console.value = consoleText;
        ui.summary.hidden = false;
        ui.consoleSection.hidden = false;
        ui.actions.hidden = message.status !== 0;
        ui.listing.hidden = state.rows.length === 0;
        ui.saveFolder.title = typeof window.showDirectoryPicker !== 'function'
            ? 'This browser cannot save into a folder: use the zip' : '';
        if (message.status === 0)
            showInfo('');
        else
            showError(unveqText.lastError(consoleText) || consoleText);
        document.body.dataset.listMemory = String(message.memory);
        if (ui.filter.value !== '')
            requestFilter();
        else
            drawRows();
        document.body.dataset.listed = String(Number(document.body.dataset.listed || 0) + 1);
    }

    // --- the table -----------------------------------------------------------------

    function rowIsSelected(row) {
        return state.selected === null || state.selected[row.index] === 1;
    }

    function drawRows() {
        const fragment = document.createDocumentFragment();
        let shown = 0;
        let matching = 0;
        for (const row of state.rows) {
            if (!rowIsSelected(row))
                continue;
            ++matching;
            if (shown >= maxShownRows)
                continue;
            ++shown;
            const tr = document.createElement('tr');
            tr.tabIndex = -1;
            tr.dataset.index = row.index;
            tr.setAttribute('aria-selected', row.index === state.current ? 'true' : 'false');
            for (const text of [row.marked ? 'x' : '', hex8(row.offset), hex8(row.packedSize),
                                hex8(row.size), row.nameText]) {
                const td = document.createElement('td');
                td.textContent = text;
                tr.appendChild(td);
            }
            fragment.appendChild(tr);
        }
        ui.tbody.replaceChildren(fragment);
        const first = ui.tbody.querySelector('tr');
        if (first)
            first.tabIndex = 0;
        ui.filterCount.textContent = matching + ' of ' + state.rows.length + ' entries';
        ui.moreRows.textContent = matching > shown
            ? 'The first ' + shown + ' of ' + matching + ' are shown; the wildcard narrows the table.'
            : '';
        drawSaveButtons();
    }

    function requestFilter() {
        const pattern = ui.filter.value;
        state.pattern = pattern;
        if (pattern === '') {
            state.selected = null;
            drawRows();
            document.body.dataset.filter = '';
            return;
        }
        state.worker.postMessage({ type: 'filter', pattern });
    }

    function onFiltered(message) {
        if (message.pattern !== state.pattern)
            return;
        state.selected = message.selected;
        drawRows();
        document.body.dataset.filter = message.pattern;
    }

    function selectRow(index, focus) {
        state.current = index;
        for (const tr of ui.tbody.querySelectorAll('tr')) {
            const isCurrent = Number(tr.dataset.index) === index;
            tr.setAttribute('aria-selected', isCurrent ? 'true' : 'false');
            tr.tabIndex = isCurrent ? 0 : -1;
            if (isCurrent && focus)
                tr.focus();
        }
        const row = state.rows[index];
        ui.entryPanel.hidden = false;
        ui.entryName.textContent = row.nameText;
        ui.entryPath.textContent = row.marked ? '(marked: unveq lists it but never writes it)'
                                              : 'saved as ' + row.pathText;
        ui.saveEntry.disabled = row.marked || state.run !== null;
        ui.previewEntry.disabled = row.marked || state.run !== null;
        clearPreview();
        if (!row.marked && row.size <= autoPreviewLimit && state.run === null)
            startRun('preview', row);
    }

    ui.tbody.addEventListener('click', event => {
        const tr = event.target.closest('tr');
        if (tr)
            selectRow(Number(tr.dataset.index), true);
    });
    ui.tbody.addEventListener('keydown', event => {
        const tr = event.target.closest('tr');
        if (!tr)
            return;
        let next = null;
        if (event.key === 'ArrowDown')
            next = tr.nextElementSibling;
        else if (event.key === 'ArrowUp')
            next = tr.previousElementSibling;
        else if (event.key === 'Home')
            next = ui.tbody.firstElementChild;
        else if (event.key === 'End')
            next = ui.tbody.lastElementChild;
        else if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            selectRow(Number(tr.dataset.index), true);
            return;
        }
        if (next) {
            event.preventDefault();
            tr.tabIndex = -1;
            next.tabIndex = 0;
            next.focus();
        }
    });

    // --- saving --------------------------------------------------------------------

    // The rows a run writes, in table order: `row` alone, or what the
    // wildcard selects.
    function rowsWritten(row) {
        if (row)
            return [row];
        return state.rows.filter(candidate => rowIsSelected(candidate) && !candidate.marked);
    }

    function setBusy(busy) {
        ui.cancel.disabled = !busy;
        ui.progressRow.hidden = !busy && state.run === null;
        ui.saveEntry.disabled = busy;
        ui.previewEntry.disabled = busy;
        ui.input.disabled = busy;
        drawSaveButtons();
    }

    // The save buttons work while no run is under way and the selection
    // holds an entry that is written (a marked one never is).
    function drawSaveButtons() {
        const hasWork = state.rows.some(row => rowIsSelected(row) && !row.marked);
        ui.saveZip.disabled = !hasWork || state.run !== null;
        ui.saveFolder.disabled = !hasWork || state.run !== null || typeof window.showDirectoryPicker !== 'function';
    }

    function archiveBaseName() {
        return state.file.name.replace(/\.[^.]*$/, '') || 'archive';
    }

    // kind: 'folder', 'zip', 'entry' (one download) or 'preview'.
    function startRun(kind, row, sink) {
        const pattern = row ? row.name : (state.pattern === '' ? null : state.pattern);
        const expected = rowsWritten(row);
        const total = expected.reduce((sum, each) => sum + each.size, 0);
        if (!sink)
            sink = kind === 'zip' ? unveqSinks.zipSink(archiveBaseName() + '.zip', expected.map(each => each.path))
                                  : unveqSinks.entrySink(row.path);
        state.run = { kind, row, sink, expected, total, files: 0, doneBytes: 0, written: 0 };
        setBusy(true);
        ui.progressRow.hidden = kind === 'preview';
        updateProgress();
        if (kind !== 'preview')
            showInfo('Saving…');
        state.worker.postMessage({ type: 'extract', pattern });
    }

    function updateProgress() {
        const run = state.run;
        if (!run)
            return;
        ui.progressAll.max = Math.max(run.total, 1);
        ui.progressAll.value = Math.min(run.written, run.total);
        const next = run.expected[run.files];
        const entryDone = run.written - run.doneBytes;
        ui.progressEntry.max = next ? Math.max(next.size, 1) : 1;
        ui.progressEntry.value = next ? Math.min(entryDone, next.size) : 1;
        ui.progressText.textContent = run.files + ' of ' + run.expected.length + ' files, ' +
            mebibytes(run.written) + ' of ' + mebibytes(run.total);
    }

    function onFile(message) {
        const run = state.run;
        if (!run)
            return;
        run.sink.file(message.path, message.content, message.size);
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

    // Counts finished runs, for whoever waits for one (the tests).
    function countRun() {
        document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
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
            state.run = null;
            setBusy(false);
            showError('Saving failed: ' + error.message);
            countRun();
            return;
        }
        state.run = null;
        setBusy(false);
        ui.progressRow.hidden = run.kind === 'preview';
        const error = message.status !== 0 ? (unveqText.lastError(consoleText) || consoleText) : '';
        if (run.kind === 'preview') {
            if (error)
                showError(error);
            else
                await showPreview(run.row, result.blob);
        } else {
            let downloaded = result.downloaded === true;
            if (run.kind === 'entry' && result.blob && !error) {
                unveqSinks.download(result.blob, unveqSinks.pathSegments(run.row.path).pop());
                downloaded = true;
            }
            document.body.dataset.lastRunDownloaded = String(downloaded);
            if (error)
                showError(error + (run.kind === 'entry' ? '' : '\n(' + result.saved + ' files were saved before it' +
                                   (run.kind === 'zip' && result.saved > 0 ? ', in the zip downloaded' : '') + ')'));
            else
                showInfo(run.kind === 'zip' ? (result.saved > 0 ? 'The zip of ' + result.saved + ' files is downloaded.'
                                                                : 'unveq writes no file for these entries.')
                         : run.kind === 'entry' ? (result.blob ? 'The entry is downloaded.' : 'unveq writes nothing for this entry.')
                         : result.saved + ' files saved.');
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
        state.worker.postMessage({ type: 'open', file: state.file, quiet: true });
        const result = await run.sink.cancel();
        state.run = null;
        setBusy(false);
        showInfo('Cancelled. ' + (run.kind === 'folder' ? result.saved + ' files had been saved.'
                                  : 'Nothing was downloaded.'));
        countRun();
    }

    ui.saveZip.addEventListener('click', () => startRun('zip', null));
    ui.saveFolder.addEventListener('click', async () => {
        let folder;
        try {
            folder = await window.showDirectoryPicker({ mode: 'readwrite', id: 'unveq-output' });
        } catch (error) {
            return; // the user closed the picker
        }
        startRun('folder', null, unveqSinks.folderSink(folder));
    });
    ui.cancel.addEventListener('click', cancelRun);
    ui.saveEntry.addEventListener('click', () => {
        if (state.current !== null)
            startRun('entry', state.rows[state.current]);
    });
    ui.previewEntry.addEventListener('click', () => {
        if (state.current !== null)
            startRun('preview', state.rows[state.current]);
    });

    // --- preview -------------------------------------------------------------------

    function clearPreview() {
        if (state.previewUrl)
            URL.revokeObjectURL(state.previewUrl);
        state.previewUrl = null;
        ui.preview.replaceChildren();
    }

    // The image formats browsers decode, by their first bytes.
    function imageType(bytes) {
        const starts = (...signature) => signature.every((byte, index) => bytes[index] === byte);
        if (starts(0x89, 0x50, 0x4E, 0x47)) return 'image/png';
        if (starts(0xFF, 0xD8, 0xFF)) return 'image/jpeg';
        if (starts(0x47, 0x49, 0x46, 0x38)) return 'image/gif';
        if (starts(0x42, 0x4D)) return 'image/bmp';
        if (starts(0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45) return 'image/webp';
        if (starts(0x00, 0x00, 0x01, 0x00)) return 'image/x-icon';
        return null;
    }

    function looksLikeText(bytes) {
        for (const byte of bytes) {
            if (byte === 0 || (byte < 9) || (byte > 13 && byte < 32 && byte !== 27))
                return false;
        }
        return true;
    }

    async function showPreview(row, blob) {
        clearPreview();
        if (!blob) {
            ui.preview.textContent = 'unveq writes nothing for this entry.';
            return;
        }
        const head = new Uint8Array(await blob.slice(0, 4096).arrayBuffer());
        const type = imageType(head);
        if (type) {
            const image = document.createElement('img');
            state.previewUrl = URL.createObjectURL(new Blob([blob], { type }));
            image.src = state.previewUrl;
            image.alt = 'Preview of ' + row.nameText;
            ui.preview.appendChild(image);
            return;
        }
        if (looksLikeText(head)) {
            const bytes = new Uint8Array(await blob.slice(0, textPreviewBytes).arrayBuffer());
            const pre = document.createElement('pre');
            pre.textContent = unveqText.decode(bytes) + (blob.size > textPreviewBytes ? '\n…' : '');
            pre.setAttribute('aria-label', 'Preview of ' + row.nameText);
            ui.preview.appendChild(pre);
            return;
        }
        ui.preview.textContent = 'No preview: ' + blob.size + ' bytes the browser does not show.';
    }

    // --- the rest ------------------------------------------------------------------

    function onWorkerMessage(message) {
        if (message.type === 'listed') {
            if (!message.quiet)
                onListed(message);
        } else if (message.type === 'filtered') {
            onFiltered(message);
        } else if (message.type === 'file') {
            onFile(message);
        } else if (message.type === 'progress') {
            onProgress(message);
        } else if (message.type === 'extracted') {
            onExtracted(message);
        } else if (message.type === 'remove') {
            if (state.run)
                state.run.sink.remove(message.path);
        }
    }

    ui.input.addEventListener('change', () => {
        if (ui.input.files.length > 0)
            openArchive(ui.input.files[0]);
        ui.input.value = '';
    });
    ui.filter.addEventListener('input', () => {
        clearTimeout(state.filterTimer);
        state.filterTimer = setTimeout(requestFilter, 120);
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

    state.worker = startWorker();
    document.body.dataset.ready = 'true';
})();

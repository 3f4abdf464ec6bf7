// The explorer's view of the archive open: the tree of its folders, the
// table of the folder shown (or of what the search box and the wildcard
// find in the whole archive), the breadcrumbs, and the picking. It draws
// from the page's state (page.js) and changes only the view's part of it:
// the folder shown, the items of the table, their sort, the focus and the
// pick. The table and the tree draw only the rows in view
// (virtual_list.js); sorting by name walks an order the worker made once,
// so nothing here takes long for 100,000 entries.
'use strict';

const unveqExplorer = (() => {
    const rowHeight = 28;
    const human = unveqText.humanSize;
    const count = unveqText.countOf;

    // `hooks`: selectRow(row) to show an entry, drawSaveButtons() after the
    // pick changed.
    function create(ui, state, hooks) {
        // --- the view: the folder, or what the search and wildcard find --------------

        function isFolder(item) {
            return typeof item === 'object';
        }

        function rowIsSelected(row) {
            return state.selected === null || state.selected[row] === 1;
        }

        function isFiltering() {
            return state.search !== '' || state.selected !== null;
        }

        function rowMatches(row) {
            return rowIsSelected(row) &&
                (state.search === '' || state.columns.names[row].toLowerCase().includes(state.search.toLowerCase()));
        }

        // The rows of `rows` in the order the sort asks for.
        function sortedRows(rows) {
            const columns = state.columns;
            const { key, descending } = state.sort;
            let sorted;
            if (key === 'name') {
                const member = new Uint8Array(columns.count);
                for (const row of rows)
                    member[row] = 1;
                sorted = [];
                for (const row of columns.nameOrder) {
                    if (member[row])
                        sorted.push(row);
                }
            } else {
                const value = key === 'size' ? columns.size : key === 'packed' ? columns.packedSize
                    : key === 'method' ? columns.flags.map(flags => flags & 1) : columns.flags.map(flags => (flags & 2) ? 0 : 1);
                sorted = Array.from(rows).sort((left, right) => value[left] - value[right] || left - right);
            }
            return descending ? sorted.reverse() : sorted;
        }

        function sortedFolders(folders) {
            const { key, descending } = state.sort;
            const sorted = key === 'size' || key === 'packed'
                ? [...folders].sort((left, right) => key === 'size' ? left.size - right.size : left.packedSize - right.packedSize)
                : [...folders];
            return descending ? sorted.reverse() : sorted;
        }

        function buildItems() {
            if (isFiltering()) {
                const rows = [];
                for (let row = 0; row < state.columns.count; ++row) {
                    if (rowMatches(row))
                        rows.push(row);
                }
                state.items = sortedRows(rows);
            } else {
                state.items = [...sortedFolders(state.folder.folders), ...sortedRows(state.folder.rows)];
            }
        }

        function showFolder(folder) {
            state.folder = folder;
            for (let up = folder.parent; up; up = up.parent)
                up.expanded = true;
            state.focus = 0;
            state.anchor = null;
            drawView();
            drawTree();
        }

        function drawView() {
            buildItems();
            state.focus = Math.min(state.focus, Math.max(0, state.items.length - 1));
            listView.setCount(state.items.length);
            ui.listBody.scrollTop = Math.min(ui.listBody.scrollTop, state.items.length * rowHeight);
            ui.list.setAttribute('aria-rowcount', String(state.items.length + 1));
            drawBreadcrumbs();
            drawFocus();
            drawPickCount();
            const shownFiles = state.items.filter(item => !isFolder(item)).length;
            ui.filterCount.textContent = isFiltering()
                ? count(shownFiles, 'entry', 'entries') + ' of ' + state.columns.count.toLocaleString('en') + ' found'
                : '';
        }

        function drawBreadcrumbs() {
            const trail = [];
            for (let folder = state.folder; folder; folder = folder.parent)
                trail.unshift(folder);
            const parts = trail.map((folder, index) => {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'crumb';
                button.textContent = folder.parent ? folder.name : state.file.name;
                if (index === trail.length - 1 && !isFiltering())
                    button.setAttribute('aria-current', 'location');
                button.addEventListener('click', () => {
                    clearFinding();
                    showFolder(folder);
                });
                return button;
            });
            const nodes = [];
            parts.forEach((part, index) => {
                if (index > 0)
                    nodes.push(document.createTextNode(' › '));
                nodes.push(part);
            });
            if (isFiltering())
                nodes.push(document.createTextNode(' › found in the whole archive'));
            ui.breadcrumbs.replaceChildren(...nodes);
        }

        function clearFinding() {
            if (!isFiltering())
                return;
            ui.search.value = '';
            ui.filter.value = '';
            state.search = '';
            state.pattern = '';
            state.selected = null;
            document.body.dataset.filter = '';
        }

        // --- the table of entries ----------------------------------------------------

        function makeListRow() {
            const row = document.createElement('div');
            row.className = 'row';
            row.setAttribute('role', 'row');
            const cells = ['pick', 'name', 'size', 'packed', 'method', 'mark'].map(kind => {
                const cell = document.createElement('span');
                cell.className = 'cell ' + kind;
                cell.setAttribute('role', 'gridcell');
                row.appendChild(cell);
                return cell;
            });
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.tabIndex = -1;
            cells[0].appendChild(box);
            for (const part of ['folders', 'leaf']) {
                const span = document.createElement('span');
                span.className = part;
                cells[1].appendChild(span);
            }
            return row;
        }

        // The name cell holds the folders of a found path apart from its
        // file name, so that a narrow column cuts the folders, not the name.
        function showName(nameCell, folders, leaf) {
            nameCell.firstChild.textContent = folders;
            nameCell.lastChild.textContent = leaf;
        }

        function drawListRow(rowElement, index) {
            const item = state.items[index];
            const columns = state.columns;
            const [pickCell, nameCell, sizeCell, packedCell, methodCell, markCell] = rowElement.children;
            const box = pickCell.firstChild;
            rowElement.id = 'item-' + index;
            rowElement.dataset.index = String(index);
            rowElement.setAttribute('aria-rowindex', String(index + 2));
            if (isFolder(item)) {
                rowElement.classList.add('folder');
                showName(nameCell, '', item.name);
                nameCell.title = item.path;
                sizeCell.textContent = human(item.size);
                packedCell.textContent = human(item.packedSize);
                methodCell.textContent = count(item.fileCount, 'entry', 'entries');
                markCell.textContent = '';
                box.checked = item.picked > 0 && item.picked === item.fileCount;
                box.indeterminate = item.picked > 0 && item.picked < item.fileCount;
                box.setAttribute('aria-label', 'Pick the folder ' + item.name);
                rowElement.removeAttribute('aria-selected');
                rowElement.dataset.name = item.name;
            } else {
                rowElement.classList.remove('folder');
                const marked = (columns.flags[item] & 2) !== 0;
                const leaf = state.tree.leaves[item];
                const name = columns.names[item];
                if (isFiltering() && name.endsWith(leaf))
                    showName(nameCell, name.substring(0, name.length - leaf.length), leaf);
                else
                    showName(nameCell, '', isFiltering() ? name : leaf);
                nameCell.title = columns.names[item];
                sizeCell.textContent = human(columns.size[item]);
                sizeCell.title = columns.size[item].toLocaleString('en') + ' bytes';
                packedCell.textContent = human(columns.packedSize[item]);
                packedCell.title = columns.packedSize[item].toLocaleString('en') + ' bytes';
                methodCell.textContent = columns.flags[item] & 1 ? 'packed' : 'stored';
                markCell.textContent = marked ? 'x' : '';
                markCell.title = marked ? 'marked: listed, never extracted' : '';
                box.checked = state.tree.pick[item] === 1;
                box.indeterminate = false;
                box.setAttribute('aria-label', 'Pick ' + columns.names[item]);
                rowElement.setAttribute('aria-selected', state.current === item ? 'true' : 'false');
                rowElement.dataset.name = columns.names[item];
            }
            rowElement.classList.toggle('focused', index === state.focus);
        }

        const listView = new UnveqVirtualList(ui.listBody, { rowHeight, makeRow: makeListRow, drawRow: drawListRow });

        function drawFocus() {
            for (const [index, rowElement] of listView.drawn)
                rowElement.classList.toggle('focused', index === state.focus);
            if (state.items.length > 0)
                ui.list.setAttribute('aria-activedescendant', 'item-' + state.focus);
            else
                ui.list.removeAttribute('aria-activedescendant');
        }

        function moveFocus(index) {
            if (state.items.length === 0)
                return;
            state.focus = Math.max(0, Math.min(state.items.length - 1, index));
            listView.reveal(state.focus);
            drawFocus();
        }

        function rowsOfItem(item) {
            return isFolder(item) ? unveqTree.rowsBelow(item) : [item];
        }

        function itemIsPicked(item) {
            return isFolder(item) ? item.picked > 0 && item.picked === item.fileCount : state.tree.pick[item] === 1;
        }

        // Picks or unpicks the item at `index`; with `range`, every item from the
        // last one picked to it, as that one was set.
        function togglePick(index, range) {
            const item = state.items[index];
            const value = !itemIsPicked(item);
            const from = range && state.anchor !== null ? Math.min(state.anchor, index) : index;
            const to = range && state.anchor !== null ? Math.max(state.anchor, index) : index;
            for (let at = from; at <= to; ++at)
                unveqTree.setPick(state.tree, rowsOfItem(state.items[at]), value);
            state.anchor = index;
            afterPickChange();
        }

        function afterPickChange() {
            listView.redraw();
            drawTree();
            drawPickCount();
        }

        function pickedRows() {
            const rows = [];
            const pick = state.tree.pick;
            for (let row = 0; row < pick.length; ++row) {
                if (pick[row])
                    rows.push(row);
            }
            return rows;
        }

        function drawPickCount() {
            const tree = state.tree;
            if (!tree)
                return;
            const picked = tree.pickedCount;
            let size = 0;
            if (picked > 0) {
                for (const row of pickedRows())
                    size += state.columns.size[row];
            }
            ui.pickCount.textContent = picked > 0
                ? count(picked, 'entry', 'entries') + ' picked, ' + human(size)
                : 'Nothing picked: a save writes ' + (state.selected ? 'what the wildcard selects.' : 'every entry.');
            ui.saveFolder.textContent = picked > 0 ? 'Save picked into a folder…' : 'Save all into a folder…';
            ui.saveZip.textContent = picked > 0 ? 'Save picked as .zip' : 'Save all as .zip';
            const shown = state.items;
            ui.pickShown.checked = shown.length > 0 && shown.every(itemIsPicked);
            ui.pickShown.indeterminate = !ui.pickShown.checked && shown.some(item =>
                isFolder(item) ? item.picked > 0 : tree.pick[item] === 1);
            hooks.drawSaveButtons();
        }

        function openItem(index) {
            const item = state.items[index];
            if (item === undefined)
                return;
            if (isFolder(item)) {
                clearFinding();
                showFolder(item);
                ui.list.focus();
            } else {
                hooks.selectRow(item);
            }
        }

        ui.listBody.addEventListener('click', event => {
            const rowElement = event.target.closest('.row');
            if (!rowElement)
                return;
            const index = Number(rowElement.dataset.index);
            state.focus = index;
            if (event.target.type === 'checkbox') {
                event.preventDefault();
                togglePick(index, event.shiftKey);
                drawFocus();
                return;
            }
            drawFocus();
            openItem(index);
        });

        ui.list.addEventListener('keydown', event => {
            if (event.target !== ui.list)
                return;
            const page = Math.max(1, Math.floor(ui.listBody.clientHeight / rowHeight) - 1);
            const moves = {
                ArrowDown: state.focus + 1, ArrowUp: state.focus - 1, Home: 0, End: state.items.length - 1,
                PageDown: state.focus + page, PageUp: state.focus - page,
            };
            if (event.key in moves) {
                event.preventDefault();
                moveFocus(moves[event.key]);
                if (event.shiftKey && state.anchor !== null)
                    togglePick(state.focus, true);
            } else if (event.key === ' ') {
                event.preventDefault();
                if (state.items.length > 0)
                    togglePick(state.focus, event.shiftKey);
            } else if (event.key === 'Enter') {
                event.preventDefault();
                openItem(state.focus);
            } else if (event.key === 'Backspace' && state.folder.parent && !isFiltering()) {
                event.preventDefault();
                showFolder(state.folder.parent);
            } else if (event.key === 'a' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                pickShown(true);
            }
        });
        ui.list.addEventListener('focus', () => drawFocus());

        for (const button of ui.list.querySelectorAll('.head button')) {
            button.addEventListener('click', () => {
                const key = button.dataset.sort;
                state.sort = { key, descending: state.sort.key === key ? !state.sort.descending : false };
                for (const header of ui.list.querySelectorAll('.head [role="columnheader"]')) {
                    const sortButton = header.querySelector('button');
                    header.setAttribute('aria-sort', sortButton && sortButton.dataset.sort === key
                        ? (state.sort.descending ? 'descending' : 'ascending') : 'none');
                }
                drawView();
                document.body.dataset.sorted = key + (state.sort.descending ? ' descending' : ' ascending');
            });
        }

        function pickShown(value) {
            for (const item of state.items)
                unveqTree.setPick(state.tree, rowsOfItem(item), value);
            afterPickChange();
        }
        ui.pickShown.addEventListener('change', () => pickShown(ui.pickShown.checked));
        ui.pickAll.addEventListener('click', () => pickShown(true));
        ui.pickNone.addEventListener('click', () => {
            unveqTree.setPick(state.tree, pickedRows(), false);
            afterPickChange();
        });

        // --- the tree of folders -----------------------------------------------------

        function makeTreeRow() {
            const row = document.createElement('div');
            row.className = 'treeitem';
            row.setAttribute('role', 'treeitem');
            const twisty = document.createElement('span');
            twisty.className = 'twisty';
            twisty.setAttribute('aria-hidden', 'true');
            const label = document.createElement('span');
            label.className = 'label';
            row.append(twisty, label);
            return row;
        }

        function drawTreeRow(rowElement, index) {
            const folder = state.treeItems[index];
            const [twisty, label] = rowElement.children;
            rowElement.id = 'folder-' + index;
            rowElement.dataset.index = String(index);
            rowElement.dataset.path = folder.path;
            rowElement.style.paddingLeft = (0.4 + folder.depth * 1.0) + 'rem';
            rowElement.setAttribute('aria-level', String(folder.depth + 1));
            // Only the rows in view exist: each says where it stands among its siblings.
            const siblings = folder.parent ? folder.parent.folders : [folder];
            rowElement.setAttribute('aria-setsize', String(siblings.length));
            rowElement.setAttribute('aria-posinset', String(siblings.indexOf(folder) + 1));
            if (folder.folders.length > 0)
                rowElement.setAttribute('aria-expanded', folder.expanded ? 'true' : 'false');
            else
                rowElement.removeAttribute('aria-expanded');
            rowElement.setAttribute('aria-selected', folder === state.folder && !isFiltering() ? 'true' : 'false');
            twisty.textContent = folder.folders.length === 0 ? '' : folder.expanded ? '▾' : '▸';
            label.textContent = (folder.parent ? folder.name : state.file.name) +
                (folder.picked > 0 ? ' (' + folder.picked.toLocaleString('en') + ' picked)' : '');
            rowElement.classList.toggle('focused', index === state.treeFocus);
        }

        const treeView = new UnveqVirtualList(ui.tree, { rowHeight, makeRow: makeTreeRow, drawRow: drawTreeRow });

        function drawTree() {
            state.treeItems = unveqTree.visibleFolders(state.tree);
            const at = state.treeItems.indexOf(state.folder);
            if (at >= 0 && document.activeElement !== ui.tree)
                state.treeFocus = at;
            state.treeFocus = Math.min(state.treeFocus, state.treeItems.length - 1);
            treeView.setCount(state.treeItems.length);
            ui.tree.setAttribute('aria-activedescendant', 'folder-' + state.treeFocus);
        }

        function moveTreeFocus(index) {
            state.treeFocus = Math.max(0, Math.min(state.treeItems.length - 1, index));
            treeView.reveal(state.treeFocus);
            treeView.redraw();
            ui.tree.setAttribute('aria-activedescendant', 'folder-' + state.treeFocus);
        }

        ui.tree.addEventListener('click', event => {
            const rowElement = event.target.closest('.treeitem');
            if (!rowElement)
                return;
            const folder = state.treeItems[Number(rowElement.dataset.index)];
            state.treeFocus = Number(rowElement.dataset.index);
            if (event.target.classList.contains('twisty') && folder.folders.length > 0) {
                folder.expanded = !folder.expanded;
                drawTree();
                return;
            }
            clearFinding();
            folder.expanded = true;
            showFolder(folder);
        });

        ui.tree.addEventListener('keydown', event => {
            const folder = state.treeItems[state.treeFocus];
            if (!folder)
                return;
            if (event.key === 'ArrowDown' || event.key === 'ArrowUp' || event.key === 'Home' || event.key === 'End') {
                event.preventDefault();
                moveTreeFocus(event.key === 'ArrowDown' ? state.treeFocus + 1 : event.key === 'ArrowUp'
                    ? state.treeFocus - 1 : event.key === 'Home' ? 0 : state.treeItems.length - 1);
            } else if (event.key === 'ArrowRight') {
                event.preventDefault();
                if (folder.folders.length > 0 && !folder.expanded) {
                    folder.expanded = true;
                    drawTree();
                } else if (folder.folders.length > 0) {
                    moveTreeFocus(state.treeFocus + 1);
                }
            } else if (event.key === 'ArrowLeft') {
                event.preventDefault();
                if (folder.expanded && folder.folders.length > 0 && folder.parent) {
                    folder.expanded = false;
                    drawTree();
                } else if (folder.parent) {
                    moveTreeFocus(state.treeItems.indexOf(folder.parent));
                }
            } else if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                clearFinding();
                showFolder(folder);
            }
        });

        // --- finding -----------------------------------------------------------------

        function requestFilter() {
            const pattern = ui.filter.value;
            state.pattern = pattern;
            if (pattern === '') {
                state.selected = null;
                drawView();
                drawTree();
                document.body.dataset.filter = '';
                return;
            }
            state.worker.postMessage({ type: 'filter', pattern });
        }

        function onFiltered(message) {
            if (message.pattern !== state.pattern || !state.tree)
                return;
            state.selected = message.selected;
            state.focus = 0;
            drawView();
            drawTree();
            document.body.dataset.filter = message.pattern;
        }

        ui.filter.addEventListener('input', () => {
            clearTimeout(state.filterTimer);
            state.filterTimer = setTimeout(requestFilter, 120);
        });
        ui.search.addEventListener('input', () => {
            state.search = ui.search.value;
            if (!state.tree)
                return;
            state.focus = 0;
            drawView();
            drawTree();
            document.body.dataset.search = state.search;
        });


        return { showFolder, drawView, drawTree, redrawList: () => listView.redraw(), rowIsSelected, requestFilter,
                 onFiltered };
    }

    return { create };
})();

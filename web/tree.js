// The archive as folders: entry names hold their folders, with "\" or "/"
// between them, and the page shows them as a tree of folders beside the
// files of the one open. Also what the user picked: one byte per entry, and
// for each folder how many entries below it are picked.
'use strict';

const unveqTree = (() => {
    // Building yields to the page after this long, so that no task of the
    // page's own thread runs long even for 100,000 entries.
    const sliceMilliseconds = 25;

    function yieldToPage() {
        return new Promise(resolve => setTimeout(resolve, 0));
    }

    function newFolder(name, parent) {
        return {
            name,
            key: name.toLowerCase(), // what the tree sorts by
            parent,
            path: parent ? (parent.path ? parent.path + '/' : '') + name : '',
            depth: parent ? parent.depth + 1 : 0,
            children: new Map(), // name -> folder
            folders: [],         // the children, sorted by name once built
            rows: [],            // the entries directly in it, in table order
            fileCount: 0,        // entries below it, all levels
            size: 0,
            packedSize: 0,
            picked: 0,           // picked entries below it
            expanded: !parent,
        };
    }

    // The folders of an entry's name and the name it shows in the last of
    // them: its last segment, with the separators a name may end in (such a
    // name is saved as a file of that segment's name).
    function splitName(name) {
        const trimmed = name.replace(/[\\/]+$/, '');
        const parts = trimmed.split(/[\\/]/);
        const last = parts.pop();
        return { folders: parts.filter(part => part !== ''), leaf: last === '' ? name : last + name.substring(trimmed.length) };
    }

    // `columns` as the worker sends them (names, size, packedSize, ...).
    async function build(columns) {
        const root = newFolder('', null);
        const rowFolder = new Array(columns.count);
        const leaves = new Array(columns.count);
        let sliceStart = performance.now();
        for (let index = 0; index < columns.count; ++index) {
            if ((index & 1023) === 0 && performance.now() - sliceStart > sliceMilliseconds) {
                await yieldToPage();
                sliceStart = performance.now();
            }
            const { folders, leaf } = splitName(columns.names[index]);
            let folder = root;
            for (const part of folders) {
                let child = folder.children.get(part);
                if (!child) {
                    child = newFolder(part, folder);
                    folder.children.set(part, child);
                }
                folder = child;
            }
            folder.rows.push(index);
            rowFolder[index] = folder;
            leaves[index] = leaf;
            for (let up = folder; up; up = up.parent) {
                up.fileCount += 1;
                up.size += columns.size[index];
                up.packedSize += columns.packedSize[index];
            }
        }
        const byName = (left, right) => (left.key < right.key ? -1 : left.key > right.key ? 1 : 0);
        const all = [root];
        for (let at = 0; at < all.length; ++at) {
            if (performance.now() - sliceStart > sliceMilliseconds) {
                await yieldToPage();
                sliceStart = performance.now();
            }
            const folder = all[at];
            folder.folders = [...folder.children.values()].sort(byName);
            all.push(...folder.folders);
        }
        return { root, rowFolder, leaves, folders: all, pick: new Uint8Array(columns.count), pickedCount: 0 };
    }

    function forEachRowBelow(folder, visit) {
        for (const row of folder.rows)
            visit(row);
        for (const child of folder.folders)
            forEachRowBelow(child, visit);
    }

    // Sets the pick of `rows` (an iterable of entry indices) to `value`.
    function setPick(tree, rows, value) {
        const byte = value ? 1 : 0;
        for (const row of rows) {
            if (tree.pick[row] === byte)
                continue;
            tree.pick[row] = byte;
            tree.pickedCount += value ? 1 : -1;
            for (let up = tree.rowFolder[row]; up; up = up.parent)
                up.picked += value ? 1 : -1;
        }
    }

    function rowsBelow(folder) {
        const rows = [];
        forEachRowBelow(folder, row => rows.push(row));
        return rows;
    }

    // The folders shown in the tree: the root and every folder whose parents
    // are all expanded, in tree order.
    function visibleFolders(tree) {
        const shown = [];
        const stack = [tree.root];
        while (stack.length > 0) {
            const folder = stack.pop();
            shown.push(folder);
            if (folder.expanded) {
                for (let index = folder.folders.length - 1; index >= 0; --index)
                    stack.push(folder.folders[index]);
            }
        }
        return shown;
    }

    return { build, setPick, rowsBelow, visibleFolders };
})();

// Names for the page (and its worker, which shows them the same way).
//
// Bytes of the archive as text for the page. Entry names and the console
// text are bytes; the page shows them as UTF-8 when they are valid UTF-8,
// and otherwise in the Windows code page most archives were made under
// (1252, Western), as the Windows program shows them there. Only for
// showing and for the names of saved files: the tool itself gets and
// compares the bytes.
'use strict';

const unveqText = (() => {
    const utf8 = new TextDecoder('utf-8', { fatal: true });
    const windows = new TextDecoder('windows-1252');
    function decode(bytes) {
        try {
            return utf8.decode(bytes);
        } catch (error) {
            return windows.decode(bytes);
        }
    }
    // The console text without the banner, which ends at its first empty line.
    function withoutBanner(bytes) {
        for (let index = 1; index < bytes.length; ++index) {
            if (bytes[index - 1] === 10 && bytes[index] === 10 && index > 1)
                return bytes.subarray(index + 1);
        }
        return bytes;
    }
    // The last error the console shows: from its last "\nError" on.
    function lastError(text) {
        const start = text.lastIndexOf('\nError');
        return start < 0 ? '' : text.substring(start + 1).replace(/\n+$/, '');
    }
    // Windows and macOS take names that differ only in the case of their
    // letters, or only in the Unicode form of an accented letter (é as one
    // code point or as e and a combining accent), for one name: saved there,
    // the later file would silently replace the earlier. Returns, for each
    // index of `paths` whose path is such a second name of an earlier one,
    // the path it is saved under instead: " (2)", " (3)"... before the
    // extension of its last segment. The same path twice is no collision:
    // the later entry replaces the earlier, as the tool has it.
    function collisionKey(path) {
        return path.normalize('NFC').toLowerCase();
    }
    function withNumber(path, number) {
        const slash = path.lastIndexOf('/');
        const dot = path.lastIndexOf('.');
        const at = dot > slash + 1 ? dot : path.length;
        return path.substring(0, at) + ' (' + number + ')' + path.substring(at);
    }
    function collidingNames(paths, isWritten) {
        const lastNumberOfKey = new Map(); // key -> the number its last path got (1: as it is)
        const renamed = new Map();
        const taken = new Set(paths.map(collisionKey));
        const savedAs = new Map(); // path -> saved path, once decided
        paths.forEach((path, index) => {
            if (!isWritten(index))
                return;
            if (savedAs.has(path)) {
                if (savedAs.get(path) !== path)
                    renamed.set(index, savedAs.get(path));
                return;
            }
            const key = collisionKey(path);
            const earlier = lastNumberOfKey.get(key);
            if (!earlier) {
                lastNumberOfKey.set(key, 1);
                savedAs.set(path, path);
                return;
            }
            let number = earlier + 1;
            while (taken.has(collisionKey(withNumber(path, number))))
                ++number;
            lastNumberOfKey.set(key, number);
            const saved = withNumber(path, number);
            taken.add(collisionKey(saved));
            savedAs.set(path, saved);
            renamed.set(index, saved);
        });
        return renamed;
    }
    // Sizes as people read them: bytes below 1 KiB, then KiB, MiB, GiB.
    function humanSize(bytes) {
        if (bytes < 1024)
            return bytes + ' B';
        const units = ['KiB', 'MiB', 'GiB', 'TiB'];
        let value = bytes / 1024;
        let unit = 0;
        while (value >= 1024 && unit < units.length - 1) {
            value /= 1024;
            ++unit;
        }
        return (value < 10 ? value.toFixed(1) : Math.round(value).toString()) + ' ' + units[unit];
    }
    // "1 entry", "2,500 entries".
    function countOf(number, one, many) {
        return number.toLocaleString('en') + ' ' + (number === 1 ? one : many);
    }
    return { countOf, decode, withoutBanner, lastError, collidingNames, humanSize };
})();

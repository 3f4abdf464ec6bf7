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
    function sameBytes(left, right) {
        if (left.length !== right.length)
            return false;
        for (let index = 0; index < left.length; ++index) {
            if (left[index] !== right[index])
                return false;
        }
        return true;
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
    return { decode, sameBytes, withoutBanner, lastError };
})();

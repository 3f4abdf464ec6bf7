// A zip made as a stream, for saving the run's files as one download: every
// file stored as it is (the saved bytes are the tool's), its name in UTF-8,
// ZIP64 fields where a size, an offset or the count does not fit the
// classic ones.
//
// Each file comes whole, its size known, and mostly with its CRC-32 too
// (the worker computes it in WebAssembly while the bytes pass through
// there), so its local header carries everything and the bytes follow it
// as they are. A file whose CRC is not known (one with bytes copied from
// the archive as a slice) gets the CRC computed here as its bytes stream
// past, and a data descriptor after them.
//
// What goes out is joined into pieces of pieceBytes (the last one
// shorter): each piece written to a file or passed on to the service worker
// costs a round trip between processes, and a small file's header, name and
// bytes would otherwise be three. A file the save picker gave is written
// about a fifth faster in pieces of 4 MiB than of 1 MiB; the service
// worker's download takes either as fast.
'use strict';

const unveqZip = (() => {
    const pieceBytes = 4 << 20;
    const classicLimit = 0xFFFFFFFF;
    const versionNeeded = 20;
    const versionNeededZip64 = 45;
    const utf8Flag = 0x0800;
    const descriptorFlag = 0x0008;
    // Made on a Unix-like system (for the file mode), version 4.5.
    const madeBy = (3 << 8) | versionNeededZip64;
    const fileMode = 0o100644;

    // CRC-32 eight bytes at a time ("slicing by eight"): table k holds the
    // CRC of a byte followed by k zero bytes, so that the eight table
    // values of eight bytes combine into the CRC after all eight. About
    // four times as fast as a byte at a time; this runs on the page's
    // thread for the files copied from the archive, whose CRC the worker
    // does not know.
    const crcTables = (() => {
        const tables = new Int32Array(8 * 256);
        for (let byte = 0; byte < 256; ++byte) {
            let value = byte;
            for (let bit = 0; bit < 8; ++bit)
                value = (value >>> 1) ^ (value & 1 ? 0xEDB88320 : 0);
            tables[byte] = value;
        }
        for (let table = 1; table < 8; ++table) {
            for (let byte = 0; byte < 256; ++byte) {
                const before = tables[(table - 1) * 256 + byte];
                tables[table * 256 + byte] = (before >>> 8) ^ tables[before & 255];
            }
        }
        return tables;
    })();

    function crc32(bytes, crc) {
        const t = crcTables;
        let value = ~crc;
        let index = 0;
        for (const last = bytes.length - 8; index <= last; index += 8) {
            const low = value ^ (bytes[index] | (bytes[index + 1] << 8) | (bytes[index + 2] << 16) |
                                 (bytes[index + 3] << 24));
            value = t[1792 + (low & 255)] ^ t[1536 + ((low >>> 8) & 255)] ^ t[1280 + ((low >>> 16) & 255)] ^
                    t[1024 + (low >>> 24)] ^ t[768 + bytes[index + 4]] ^ t[512 + bytes[index + 5]] ^
                    t[256 + bytes[index + 6]] ^ t[bytes[index + 7]];
        }
        for (; index < bytes.length; ++index)
            value = (value >>> 8) ^ t[(value ^ bytes[index]) & 255];
        return ~value >>> 0;
    }

    // The date and time fields of MS-DOS, in local time.
    function dosDateTime(date) {
        const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
        return {
            time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
            date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
        };
    }

    // Little-endian fields into a fresh array.
    function record(length, fill) {
        const bytes = new Uint8Array(length);
        const view = new DataView(bytes.buffer);
        fill({
            u16: (at, value) => view.setUint16(at, value, true),
            u32: (at, value) => view.setUint32(at, value, true),
            u64: (at, value) => view.setBigUint64(at, BigInt(value), true),
            bytes: (at, values) => bytes.set(values, at),
        });
        return bytes;
    }

    // The ZIP64 extra field of the values given (each 8 bytes, in the
    // order the format lists them), or nothing.
    function zip64Extra(values) {
        if (values.length === 0)
            return new Uint8Array(0);
        return record(4 + 8 * values.length, field => {
            field.u16(0, 1);
            field.u16(2, 8 * values.length);
            values.forEach((value, index) => field.u64(4 + 8 * index, value));
        });
    }

    function localHeader(file, stamp) {
        const large = file.size >= classicLimit;
        const extra = zip64Extra(large ? [file.size, file.size] : []);
        return record(30 + file.name.length + extra.length, field => {
            field.u32(0, 0x04034B50);
            field.u16(4, large ? versionNeededZip64 : versionNeeded);
            field.u16(6, utf8Flag | (file.crc === null ? descriptorFlag : 0));
            field.u16(8, 0); // stored
            field.u16(10, stamp.time);
            field.u16(12, stamp.date);
            field.u32(14, file.crc === null ? 0 : file.crc);
            field.u32(18, large ? classicLimit : file.size);
            field.u32(22, large ? classicLimit : file.size);
            field.u16(26, file.name.length);
            field.u16(28, extra.length);
            field.bytes(30, file.name);
            field.bytes(30 + file.name.length, extra);
        });
    }

    function dataDescriptor(file) {
        const large = file.size >= classicLimit;
        return record(large ? 24 : 16, field => {
            field.u32(0, 0x08074B50);
            field.u32(4, file.crc);
            if (large) {
                field.u64(8, file.size);
                field.u64(16, file.size);
            } else {
                field.u32(8, file.size);
                field.u32(12, file.size);
            }
        });
    }

    function centralHeader(file, stamp) {
        const large = file.size >= classicLimit;
        const far = file.offset >= classicLimit;
        const extra = zip64Extra([...(large ? [file.size, file.size] : []), ...(far ? [file.offset] : [])]);
        return record(46 + file.name.length + extra.length, field => {
            field.u32(0, 0x02014B50);
            field.u16(4, madeBy);
            field.u16(6, large || far ? versionNeededZip64 : versionNeeded);
            field.u16(8, utf8Flag | (file.hadDescriptor ? descriptorFlag : 0));
            field.u16(10, 0);
            field.u16(12, stamp.time);
            field.u16(14, stamp.date);
            field.u32(16, file.crc);
            field.u32(20, large ? classicLimit : file.size);
            field.u32(24, large ? classicLimit : file.size);
            field.u16(28, file.name.length);
            field.u16(30, extra.length);
            field.u32(38, fileMode * 0x10000);
            field.u32(42, far ? classicLimit : file.offset);
            field.bytes(46, file.name);
            field.bytes(46 + file.name.length, extra);
        });
    }

    // The end records: ZIP64's where the count, the directory's size or
    // its offset does not fit the classic record, then the classic one.
    function endRecords(count, directoryOffset, directorySize) {
        const zip64 = count >= 0xFFFF || directoryOffset >= classicLimit || directorySize >= classicLimit;
        const classic = record(22, field => {
            field.u32(0, 0x06054B50);
            field.u16(8, zip64 ? 0xFFFF : count);
            field.u16(10, zip64 ? 0xFFFF : count);
            field.u32(12, zip64 ? classicLimit : directorySize);
            field.u32(16, zip64 ? classicLimit : directoryOffset);
        });
        if (!zip64)
            return [classic];
        const end64 = record(56, field => {
            field.u32(0, 0x06064B50);
            field.u64(4, 44);
            field.u16(12, madeBy);
            field.u16(14, versionNeededZip64);
            field.u64(24, count);
            field.u64(32, count);
            field.u64(40, directorySize);
            field.u64(48, directoryOffset);
        });
        const locator = record(20, field => {
            field.u32(0, 0x07064B50);
            field.u64(8, directoryOffset + directorySize);
            field.u32(16, 1);
        });
        return [end64, locator, classic];
    }

    // The zip of the files `files` (an async iterator) gives, each
    // {name (text, "/" between folders), content (Uint8Array or Blob),
    // size, crc (or null)}, as a ReadableStream of Uint8Array pieces.
    function stream(files) {
        const encoder = new TextEncoder();
        const stamp = dosDateTime(new Date());
        const directory = [];
        let offset = 0;
        let piece = new Uint8Array(pieceBytes);
        let filled = 0;
        let pieces = 0;

        function put(bytes, controller) {
            let from = 0;
            while (from < bytes.length) {
                const length = Math.min(bytes.length - from, piece.length - filled);
                piece.set(bytes.subarray(from, from + length), filled);
                filled += length;
                from += length;
                if (filled === piece.length)
                    flush(controller);
            }
            offset += bytes.length;
        }
        function flush(controller) {
            if (filled === 0)
                return;
            controller.enqueue(filled === piece.length ? piece : piece.slice(0, filled));
            ++pieces;
            piece = new Uint8Array(pieceBytes);
            filled = 0;
        }
        async function putFile(file, controller) {
            const entry = { name: encoder.encode(file.name), size: file.size, offset,
                            crc: file.crc === undefined ? null : file.crc, hadDescriptor: false };
            entry.hadDescriptor = entry.crc === null;
            put(localHeader(entry, stamp), controller);
            let crc = 0;
            let length = 0;
            if (file.content instanceof Uint8Array) {
                put(file.content, controller);
                length = file.content.length;
                if (entry.hadDescriptor)
                    crc = crc32(file.content, 0);
            } else {
                const reader = file.content.stream().getReader();
                for (;;) {
                    const { value, done: ended } = await reader.read();
                    if (ended)
                        break;
                    put(value, controller);
                    length += value.length;
                    if (entry.hadDescriptor)
                        crc = crc32(value, crc);
                }
            }
            if (length !== file.size)
                throw new Error(file.name + ': ' + length + ' bytes where ' + file.size + ' were to come');
            if (entry.hadDescriptor) {
                entry.crc = crc;
                put(dataDescriptor(entry), controller);
            }
            directory.push(entry);
        }
        function putDirectory(controller) {
            const start = offset;
            for (const entry of directory)
                put(centralHeader(entry, stamp), controller);
            for (const end of endRecords(directory.length, start, offset - start))
                put(end, controller);
            flush(controller);
        }
        return new ReadableStream({
            // Files until a piece is handed on: a pull that hands on
            // nothing is not followed by another.
            async pull(controller) {
                const before = pieces;
                while (pieces === before) {
                    const next = await files.next();
                    if (next.done) {
                        putDirectory(controller);
                        controller.close();
                        return;
                    }
                    await putFile(next.value, controller);
                }
            },
            async cancel(reason) {
                if (files.throw)
                    await files.throw(reason).catch(() => {});
            },
        }, { highWaterMark: 2 });
    }

    return { stream, crc32 };
})();

if (typeof module === 'object' && module.exports)
    module.exports = unveqZip;

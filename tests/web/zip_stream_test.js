// The page's zip writer (web/zip_stream.js), read back by unzip: files of
// known and of unknown CRC (the latter with a data descriptor), as bytes
// and as a Blob, pieces of any size, names in UTF-8 and folders, and more
// than 65,535 files, which takes the ZIP64 end records.
//
//   node zip_stream_test.js
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const zip = require(path.join(__dirname, '..', '..', 'web', 'zip_stream.js'));

async function zipOf(files) {
    async function* each() {
        yield* files;
    }
    return Buffer.from(await new Response(zip.stream(each())).arrayBuffer());
}

function unzip(args) {
    const result = childProcess.spawnSync('unzip', args, { maxBuffer: 64 << 20 });
    assert.strictEqual(result.status, 0, 'unzip ' + args.join(' ') + ': ' + result.stderr);
    return result.stdout;
}

async function main() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'unveq-zip-test-'));
    try {
        const text = new TextEncoder().encode('the same bytes\n');
        const large = new Uint8Array(3 << 20).map((value, index) => (index * 31) >> 3);
        const files = [
            { name: 'known.txt', content: text, size: text.length, crc: zip.crc32(text, 0) },
            { name: 'unknown.txt', content: text, size: text.length, crc: null },
            { name: 'dir/café.bin', content: new Blob([large.subarray(0, 5), large.subarray(5)]),
              size: large.length, crc: null },
            { name: 'dir/empty', content: new Uint8Array(0), size: 0, crc: 0 },
        ];
        // The CRC against zlib's, for every length around its eight-byte
        // steps and carried on from piece to piece.
        for (let length = 0; length <= 40; ++length) {
            const bytes = large.subarray(1000, 1000 + length);
            assert.strictEqual(zip.crc32(bytes, 0), zlib.crc32(bytes), 'CRC of ' + length + ' bytes');
            const carried = zip.crc32(large.subarray(0, 1000), 0);
            assert.strictEqual(zip.crc32(bytes, carried), zlib.crc32(large.subarray(0, 1000 + length)),
                               'CRC of 1000 + ' + length + ' bytes');
        }
        const zipPath = path.join(work, 'few.zip');
        fs.writeFileSync(zipPath, await zipOf(files));
        unzip(['-tq', zipPath]);
        assert.deepStrictEqual(unzip(['-Z1', zipPath]).toString().trim().split('\n'),
                               files.map(file => file.name));
        for (const name of ['known.txt', 'unknown.txt'])
            assert.ok(unzip(['-p', zipPath, name]).equals(Buffer.from(text)), name);
        assert.ok(unzip(['-p', zipPath, 'dir/café.bin']).equals(Buffer.from(large)), 'the Blob');

        // A size that is not the file's is an error, not a short file.
        await assert.rejects(zipOf([{ name: 'short', content: text, size: text.length + 1, crc: null }]),
                             /short: 15 bytes where 16 were to come/);

        const many = Array.from({ length: 70000 }, (_, index) => {
            const bytes = new TextEncoder().encode(String(index));
            return { name: 'many/' + index, content: bytes, size: bytes.length, crc: zip.crc32(bytes, 0) };
        });
        const manyPath = path.join(work, 'many.zip');
        fs.writeFileSync(manyPath, await zipOf(many));
        unzip(['-tq', manyPath]);
        assert.strictEqual(unzip(['-Z1', manyPath]).toString().trim().split('\n').length, many.length);
        assert.strictEqual(unzip(['-p', manyPath, 'many/69999']).toString(), '69999');
        console.log('ok zip stream');
    } finally {
        fs.rmSync(work, { recursive: true, force: true });
    }
}

main().catch(error => {
    console.error(error);
    process.exit(1);
});

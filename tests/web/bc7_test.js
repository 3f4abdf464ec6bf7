// The page's BC7 block decoder (web/bc7.js) on blocks written here field by
// field, one or more per mode, each with pixels worked out by hand from the
// format: endpoints widened to 8 bits (p-bit below, top bits repeated),
// the weights of 64 between them, the anchors' short indices, rotation and
// the index selection of modes 4 and 5.
//
//   node bc7_test.js
'use strict';

const assert = require('assert');
const path = require('path');
const bc7 = require(path.join(__dirname, '..', '..', 'web', 'bc7.js'));

// A block from [value, bit count] fields, lowest bit first.
function block(fields) {
    const bytes = new Uint8Array(16);
    let position = 0;
    for (const [value, bits] of fields) {
        for (let bit = 0; bit < bits; ++bit, ++position)
            bytes[position >> 3] |= ((value >> bit) & 1) << (position & 7);
    }
    assert.strictEqual(position, 128, 'the fields fill the block');
    return bytes;
}

const modeBits = mode => [[1 << mode, mode + 1]];
// Each value of `values` in `bits` bits.
const each = (values, bits) => values.map(value => [value, bits]);
// Sixteen indices of `bits` bits, one bit fewer at the anchor pixels.
const indices = (values, bits, anchors) =>
    values.map((value, pixel) => [value, anchors.includes(pixel) ? bits - 1 : bits]);

const cases = [
    {
        // Three subsets of partition 4: rows 0-1 subset 0, then pixels 8, 9,
        // 12, 13 subset 1 and 10, 11, 14, 15 subset 2; anchors 0, 8 and 15.
        // Four bits and a p-bit per endpoint: 15 with p 1 is 31 of 5 bits,
        // 255; 8 with p 0 is 16, 132; 1 with p 1 is 3, 24.
        name: 'mode 0',
        fields: [...modeBits(0), [4, 4],
                 ...each([15, 0, 8, 0, 0, 1], 4),  // red: subset 0 low, high, subset 1, subset 2
                 ...each([0, 15, 0, 0, 8, 1], 4),  // green
                 ...each([0, 0, 0, 15, 0, 1], 4),  // blue
                 ...each([1, 1, 0, 1, 0, 1], 1),   // p-bits
                 ...indices([0, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3], 3, [0, 8, 15])],
        expect: { 0: [255, 8, 8, 255], 1: [8, 255, 8, 255], 2: [((64 - 27) * 255 + 27 * 8 + 32) >> 6, 112, 8, 255],
                  8: [132, 0, 0, 255], 10: [0, 132, 0, 255],
                  15: [(27 * 24 + 32) >> 6, ((64 - 27) * 132 + 27 * 24 + 32) >> 6, (27 * 24 + 32) >> 6, 255] },
    },
    {
        // Two subsets of partition 13 (rows 2-3 the second, anchor 15); six
        // bits and a p-bit shared by a subset's endpoints: 63 with p 0 is
        // 126 of 7 bits, 253.
        name: 'mode 1',
        fields: [...modeBits(1), [13, 6],
                 ...each([63, 0, 0, 32], 6), ...each([0, 63, 0, 0], 6), ...each([0, 0, 63, 0], 6),
                 ...each([1, 0], 1),
                 ...indices([0, 7, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3], 3, [0, 15])],
        expect: { 0: [255, 2, 2, 255], 1: [2, 255, 2, 255], 2: [((64 - 37) * 255 + 37 * 2 + 32) >> 6, 148, 2, 255],
                  8: [0, 0, 253, 255], 15: [(27 * 129 + 32) >> 6, 0, ((64 - 27) * 253 + 32) >> 6, 255] },
    },
    {
        // Three subsets of partition 8 (rows 0-1, row 2, row 3; anchors 0, 8
        // and 15); five bits, no p-bits, two-bit indices.
        name: 'mode 2',
        fields: [...modeBits(2), [8, 6],
                 ...each([31, 0, 0, 0, 16, 16], 5), ...each([0, 31, 31, 0, 0, 16], 5),
                 ...each([0, 0, 0, 31, 0, 0], 5),
                 ...indices([0, 3, 1, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1], 2, [0, 8, 15])],
        expect: { 0: [255, 0, 0, 255], 1: [0, 255, 0, 255], 2: [((64 - 21) * 255 + 32) >> 6, (21 * 255 + 32) >> 6, 0, 255],
                  3: [(21 * 255 + 32) >> 6, (43 * 255 + 32) >> 6, 0, 255], 8: [0, 255, 0, 255], 9: [0, 0, 255, 255],
                  12: [132, 0, 0, 255], 15: [132, (21 * 132 + 32) >> 6, 0, 255] },
    },
    {
        // Two subsets of partition 0 (columns 2-3 the second, anchor 15);
        // seven bits and a p-bit per endpoint make eight.
        name: 'mode 3',
        fields: [...modeBits(3), [0, 6],
                 ...each([100, 0, 10, 20], 7), ...each([50, 127, 30, 40], 7), ...each([0, 64, 50, 60], 7),
                 ...each([1, 0, 0, 1], 1),
                 ...indices([0, 3, 3, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1], 2, [0, 15])],
        expect: { 0: [201, 101, 1, 255], 1: [0, 254, 128, 255], 2: [41, 81, 121, 255],
                  3: [((64 - 43) * 20 + 43 * 41 + 32) >> 6, ((64 - 43) * 60 + 43 * 81 + 32) >> 6,
                      ((64 - 43) * 100 + 43 * 121 + 32) >> 6, 255],
                  5: [((64 - 21) * 201 + 32) >> 6, ((64 - 21) * 101 + 21 * 254 + 32) >> 6,
                      ((64 - 21) * 1 + 21 * 128 + 32) >> 6, 255] },
    },
    {
        // One subset; rotation 1 swaps red and alpha; index selection 1 takes
        // the colour from the three-bit indices and the alpha from the
        // two-bit ones. Colour five bits, alpha six.
        name: 'mode 4',
        fields: [...modeBits(4), [1, 2], [1, 1],
                 ...each([31, 0], 5), ...each([0, 31], 5), ...each([16, 16], 5), ...each([63, 0], 6),
                 ...indices([0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 2, [0]),
                 ...indices([0, 7, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 3, [0])],
        // Before the swap pixel 0 is (255, 0, 132, 255), pixel 1 (0, 255,
        // 132, 0), pixel 2 colour index 0 and alpha index 1, pixel 3 colour
        // index 4 and alpha index 0.
        expect: { 0: [255, 0, 132, 255], 1: [0, 255, 132, 0], 2: [(43 * 255 + 32) >> 6, 0, 132, 255],
                  3: [255, (37 * 255 + 32) >> 6, 132, ((64 - 37) * 255 + 32) >> 6] },
    },
    {
        // One subset; rotation 3 swaps blue and alpha; colour seven bits,
        // alpha eight, two-bit indices each.
        name: 'mode 5',
        fields: [...modeBits(5), [3, 2],
                 ...each([127, 0], 7), ...each([64, 64], 7), ...each([0, 127], 7), ...each([200, 10], 8),
                 ...indices([0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 2, [0]),
                 ...indices([0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 2, [0])],
        expect: { 0: [255, 129, 200, 0], 1: [0, 129, 10, 255],
                  2: [((64 - 43) * 255 + 32) >> 6, 129, 200, (43 * 255 + 32) >> 6],
                  3: [255, 129, ((64 - 21) * 200 + 21 * 10 + 32) >> 6, 0] },
    },
    {
        // One subset, seven bits and a p-bit for every channel, four-bit indices.
        name: 'mode 6',
        fields: [...modeBits(6),
                 ...each([127, 0], 7), ...each([0, 127], 7), ...each([64, 0], 7), ...each([127, 0], 7),
                 ...each([1, 0], 1),
                 ...indices([0, 15, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 4, [0])],
        expect: { 0: [255, 1, 129, 255], 1: [0, 254, 0, 0], 2: [120, 135, 60, 120], 3: [255, 1, 129, 255] },
    },
    {
        // Two subsets of partition 1 (column 3 the second, anchor 15); five
        // bits and a p-bit per endpoint for colour and alpha: 16 with p 0 is
        // 32 of 6 bits, 130.
        name: 'mode 7',
        fields: [...modeBits(7), [1, 6],
                 ...each([31, 0, 0, 16], 5), ...each([0, 31, 0, 16], 5), ...each([0, 0, 31, 16], 5),
                 ...each([31, 0, 15, 31], 5), ...each([1, 0, 1, 0], 1),
                 ...indices([0, 3, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0], 2, [0, 15])],
        expect: { 0: [255, 4, 4, 255], 1: [0, 251, 0, 0], 3: [4, 4, 255, 125],
                  2: [((64 - 21) * 255 + 32) >> 6, ((64 - 21) * 4 + 21 * 251 + 32) >> 6,
                      ((64 - 21) * 4 + 32) >> 6, ((64 - 21) * 255 + 32) >> 6],
                  7: [130, 130, 130, 251] },
    },
];

for (const { name, fields, expect } of cases) {
    const pixels = new Uint8Array(64);
    assert.ok(bc7.decodeBlock(block(fields), 0, pixels), name);
    for (const [pixel, colour] of Object.entries(expect))
        assert.deepStrictEqual([...pixels.subarray(pixel * 4, pixel * 4 + 4)], colour, name + ', pixel ' + pixel);
}

// A first byte of 0 is no mode: transparent black.
{
    const pixels = new Uint8Array(64).fill(7);
    const bytes = new Uint8Array(16).fill(0xFF);
    bytes[0] = 0;
    assert.ok(bc7.decodeBlock(bytes, 0, pixels));
    assert.ok(pixels.every(value => value === 0), 'no mode');
}

// A block that does not lie whole in the bytes is not read.
{
    const pixels = new Uint8Array(64).fill(7);
    const bytes = new Uint8Array(32).fill(0x40);
    for (const [at, whole] of [[-1, false], [0.5, false], [NaN, false], [17, false], [16, true], [1, true]])
        assert.strictEqual(bc7.decodeBlock(bytes, at, pixels), whole, 'at ' + at);
    assert.strictEqual(bc7.decodeBlock(new Uint8Array(15), 0, new Uint8Array(64)), false, 'short bytes');
}

// Every shape starts with pixel 0 in the first subset, and each anchor lies
// in its own subset.
{
    const { twoSubsets, threeSubsets, twoSubsetAnchors, threeSubsetSecondAnchors, threeSubsetThirdAnchors } = bc7.tables;
    for (let partition = 0; partition < 64; ++partition) {
        assert.strictEqual(twoSubsets[partition] & 1, 0, 'two subsets, partition ' + partition);
        assert.strictEqual((twoSubsets[partition] >> twoSubsetAnchors[partition]) & 1, 1,
                           'two subsets, anchor of ' + partition);
        const shape = threeSubsets[partition];
        assert.deepStrictEqual([shape[0], shape[threeSubsetSecondAnchors[partition]],
                                shape[threeSubsetThirdAnchors[partition]]], [0, 1, 2],
                               'three subsets, anchors of ' + partition);
    }
}
console.log('ok BC7 blocks: ' + cases.map(({ name }) => name).join(', '));

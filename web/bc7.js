// BC7 blocks (DXGI formats BC7_UNORM and BC7_UNORM_SRGB): 16 bytes for 4x4
// pixels, read as one 128-bit number from its lowest bit up. The block's
// first bits say its mode (mode m is m zero bits and a one), which fixes
// what follows: how many subsets the pixels fall into (a partition number
// picks one of the shapes below), a rotation that swaps alpha with one
// colour channel, two endpoints per subset with their precision and
// p-bits (a lowest bit shared by a subset's two endpoints or one per
// endpoint), and an index per pixel that places it between its subset's
// endpoints. Each subset has one anchor pixel whose index is stored one bit
// short, its top bit being 0. A block of no mode (its first byte 0) is
// transparent black. Bit counts add up to exactly 128 in every mode; reads
// past the block give zeros all the same.
'use strict';

const unveqBc7 = (() => {
    const endpointPBits = 1;
    const sharedPBits = 2;
    // subsets, partition bits, rotation bits, index-selection bit, colour
    // bits, alpha bits (0: opaque), p-bits, index bits, second index bits.
    const modes = [
        [3, 4, 0, 0, 4, 0, endpointPBits, 3, 0],
        [2, 6, 0, 0, 6, 0, sharedPBits, 3, 0],
        [3, 6, 0, 0, 5, 0, 0, 2, 0],
        [2, 6, 0, 0, 7, 0, endpointPBits, 2, 0],
        [1, 0, 2, 1, 5, 6, 0, 2, 3],
        [1, 0, 2, 0, 7, 8, 0, 2, 2],
        [1, 0, 0, 0, 7, 7, endpointPBits, 4, 0],
        [2, 6, 0, 0, 5, 5, endpointPBits, 2, 0],
    ].map(([subsets, partitionBits, rotationBits, selectorBits, colourBits, alphaBits, pBits, indexBits,
            secondIndexBits]) => ({ subsets, partitionBits, rotationBits, selectorBits, colourBits, alphaBits,
                                    pBits, indexBits, secondIndexBits }));

    // The shapes of two subsets: bit p set where pixel p (row by row) is in
    // the second subset.
    const twoSubsets = [
        0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
        0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
        0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
        0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
        0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
        0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
        0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
        0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
    ];
    // The shapes of three subsets: each pixel's subset, row by row.
    const threeSubsets = [
        '0011001102212222', '0001001122112221', '0000200122112211', '0222002200110111',
        '0000000011221122', '0011001100220022', '0022002211111111', '0011001122112211',
        '0000000011112222', '0000111111112222', '0000111122222222', '0012001200120012',
        '0112011201120112', '0122012201220122', '0011011211221222', '0011200122002220',
        '0001001101121122', '0111001120012200', '0000112211221122', '0022002200221111',
        '0111011102220222', '0001000122212221', '0000001101220122', '0000110022102210',
        '0122012200110000', '0012001211222222', '0110122112210110', '0000011012211221',
        '0022110211020022', '0110011020022222', '0011012201220011', '0000200022112221',
        '0000000211221222', '0222002200120011', '0011001200220222', '0120012001200120',
        '0000111122220000', '0120120120120120', '0120201212010120', '0011220011220011',
        '0011112222000011', '0101010122222222', '0000000021212121', '0022112200221122',
        '0022001100220011', '0220122102201221', '0101222222220101', '0000212121212121',
        '0101010101012222', '0222011102220111', '0002111200021112', '0000211221122112',
        '0222011101110222', '0002111211120002', '0110011001102222', '0000000021122112',
        '0110011022222222', '0022001100110022', '0022112211220022', '0000000000002112',
        '0002000100020001', '0222122202221222', '0101222222222222', '0111201122012220',
    ].map(row => Uint8Array.from(row, Number));
    // The anchor pixel of the second subset of two, and of the second and
    // third subsets of three (the first subset's is pixel 0).
    const twoSubsetAnchors = [
        15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
        15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
        15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
        6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
    ];
    const threeSubsetSecondAnchors = [
        3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
        3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
        8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
        3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
    ];
    const threeSubsetThirdAnchors = [
        15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
        15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
        15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
        15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
    ];
    // Interpolation weights (of 64) by index width.
    const weights = {
        2: [0, 21, 43, 64],
        3: [0, 9, 18, 27, 37, 46, 55, 64],
        4: [0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64],
    };

    function subsetOf(subsets, partition, pixel) {
        if (subsets === 2)
            return (twoSubsets[partition] >> pixel) & 1;
        return subsets === 3 ? threeSubsets[partition][pixel] : 0;
    }

    function isAnchor(subsets, partition, pixel) {
        if (pixel === 0)
            return true;
        if (subsets === 2)
            return pixel === twoSubsetAnchors[partition];
        return subsets === 3 && (pixel === threeSubsetSecondAnchors[partition] ||
                                 pixel === threeSubsetThirdAnchors[partition]);
    }

    // Reads the block's bits from its lowest up; zeros past its end.
    function bitReader(bytes, at) {
        let position = 0;
        return count => {
            let value = 0;
            for (let bit = 0; bit < count; ++bit, ++position) {
                if (position < 128)
                    value |= ((bytes[at + (position >> 3)] >> (position & 7)) & 1) << bit;
            }
            return value;
        };
    }

    // An endpoint channel of `bits` bits (its p-bit included) widened to
    // 8: its top bits repeat below it.
    function widened(value, bits) {
        return ((value << (8 - bits)) | (value >> (2 * bits - 8))) & 255;
    }

    function interpolated(low, high, weight) {
        return ((64 - weight) * low + weight * high + 32) >> 6;
    }

    // The block's endpoints: per subset two, each [red, green, blue, alpha]
    // in 8 bits.
    function readEndpoints(read, mode) {
        const count = 2 * mode.subsets;
        const endpoints = Array.from({ length: count }, () => [0, 0, 0, 255]);
        for (let channel = 0; channel < 3; ++channel) {
            for (const endpoint of endpoints)
                endpoint[channel] = read(mode.colourBits);
        }
        if (mode.alphaBits > 0) {
            for (const endpoint of endpoints)
                endpoint[3] = read(mode.alphaBits);
        }
        const pBits = new Array(count).fill(-1);
        if (mode.pBits === endpointPBits) {
            for (let index = 0; index < count; ++index)
                pBits[index] = read(1);
        } else if (mode.pBits === sharedPBits) {
            for (let subset = 0; subset < mode.subsets; ++subset)
                pBits[2 * subset] = pBits[2 * subset + 1] = read(1);
        }
        endpoints.forEach((endpoint, index) => {
            for (let channel = 0; channel < 4; ++channel) {
                let bits = channel < 3 ? mode.colourBits : mode.alphaBits;
                if (bits === 0)
                    continue;
                let value = endpoint[channel];
                if (pBits[index] >= 0) {
                    value = (value << 1) | pBits[index];
                    ++bits;
                }
                endpoint[channel] = widened(value, bits);
            }
        });
        return endpoints;
    }

    // Decodes the block at bytes[at] into `pixels` (16 RGBA pixels, 64
    // bytes, row by row). False, and `pixels` untouched, where the block
    // does not lie whole within `bytes`.
    function decodeBlock(bytes, at, pixels) {
        if (!Number.isInteger(at) || at < 0 || at + 16 > bytes.length || pixels.length < 64)
            return false;
        const read = bitReader(bytes, at);
        let modeNumber = 0;
        while (modeNumber < 8 && read(1) === 0)
            ++modeNumber;
        if (modeNumber === 8) {
            pixels.fill(0, 0, 64);
            return true;
        }
        const mode = modes[modeNumber];
        const partition = read(mode.partitionBits);
        const rotation = read(mode.rotationBits);
        const selector = read(mode.selectorBits);
        const endpoints = readEndpoints(read, mode);
        const indices = new Uint8Array(16);
        const secondIndices = new Uint8Array(16);
        for (let pixel = 0; pixel < 16; ++pixel)
            indices[pixel] = read(mode.indexBits - (isAnchor(mode.subsets, partition, pixel) ? 1 : 0));
        if (mode.secondIndexBits > 0) {
            for (let pixel = 0; pixel < 16; ++pixel)
                secondIndices[pixel] = read(mode.secondIndexBits - (pixel === 0 ? 1 : 0));
        }
        // With a second set of indices, one set places the colour and the
        // other the alpha; the selector bit swaps them.
        const colourFromSecond = mode.secondIndexBits > 0 && selector === 1;
        const alphaFromSecond = mode.secondIndexBits > 0 && selector === 0;
        const colourWeights = weights[colourFromSecond ? mode.secondIndexBits : mode.indexBits];
        const alphaWeights = weights[alphaFromSecond ? mode.secondIndexBits : mode.indexBits];
        for (let pixel = 0; pixel < 16; ++pixel) {
            const subset = subsetOf(mode.subsets, partition, pixel);
            const low = endpoints[2 * subset];
            const high = endpoints[2 * subset + 1];
            const colourWeight = colourWeights[(colourFromSecond ? secondIndices : indices)[pixel]];
            const alphaWeight = alphaWeights[(alphaFromSecond ? secondIndices : indices)[pixel]];
            const colour = [0, 1, 2].map(channel => interpolated(low[channel], high[channel], colourWeight));
            colour.push(interpolated(low[3], high[3], alphaWeight));
            if (rotation > 0)
                [colour[3], colour[rotation - 1]] = [colour[rotation - 1], colour[3]];
            pixels.set(colour, pixel * 4);
        }
        return true;
    }

    return { decodeBlock, tables: { twoSubsets, threeSubsets, twoSubsetAnchors, threeSubsetSecondAnchors,
                                    threeSubsetThirdAnchors } };
})();

if (typeof module === 'object' && module.exports)
    module.exports = unveqBc7;

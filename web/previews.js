// Previews of an entry's content: images the browser decodes, the game
// formats it does not (PGM and PPM, TGA, DDS with BC1 to BC5 or BC7 blocks) drawn
// on a canvas, sounds in an audio player, text with its encoding, and the
// first bytes in hexadecimal for the rest. The content is a Blob; each
// preview reads only what it shows (the head of a text, the pixels of an
// image, nothing at all for a sound, which the player reads as it plays).
// Every decoder checks its sizes against the bytes it has: an entry is
// whatever the archive holds, not what its name promises.
'use strict';

const unveqPreviews = (() => {
    const textBytes = 256 << 10;
    const hexBytes = 4096;
    // Pictures larger than this are not decoded here.
    const maxPixels = 8192 * 8192;

    async function bytesOf(blob, length) {
        return new Uint8Array(await blob.slice(0, length).arrayBuffer());
    }

    function startsWith(bytes, ...signature) {
        return signature.every((byte, index) => bytes[index] === byte);
    }

    // The formats browsers show themselves, by their first bytes.
    function browserImageType(bytes) {
        if (startsWith(bytes, 0x89, 0x50, 0x4E, 0x47)) return 'image/png';
        if (startsWith(bytes, 0xFF, 0xD8, 0xFF)) return 'image/jpeg';
        if (startsWith(bytes, 0x47, 0x49, 0x46, 0x38)) return 'image/gif';
        if (startsWith(bytes, 0x42, 0x4D)) return 'image/bmp';
        if (startsWith(bytes, 0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45 &&
            bytes[10] === 0x42) return 'image/webp';
        if (startsWith(bytes, 0x00, 0x00, 0x01, 0x00)) return 'image/x-icon';
        return null;
    }

    function soundType(bytes) {
        if (startsWith(bytes, 0x52, 0x49, 0x46, 0x46) && startsWith(bytes.subarray(8), 0x57, 0x41, 0x56, 0x45))
            return 'audio/wav';
        if (startsWith(bytes, 0x4F, 0x67, 0x67, 0x53)) return 'audio/ogg';
        return null;
    }

    // --- pictures drawn here ---------------------------------------------------------

    function canvasOf(width, height, rgba, label) {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', label);
        canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
        // A small texture is shown larger, in whole pixels.
        const scale = Math.min(8, Math.floor(256 / Math.max(width, height)));
        if (scale > 1)
            canvas.style.width = width * scale + 'px';
        return canvas;
    }

    function sizeFits(width, height) {
        return width > 0 && height > 0 && width * height <= maxPixels;
    }

    // PGM and PPM (P2, P3, P5, P6): a text header of magic, width, height
    // and largest value, with # comments, then the samples.
    function netpbmHeader(bytes) {
        if (bytes[0] !== 0x50 || !'2356'.includes(String.fromCharCode(bytes[1])))
            return null;
        const numbers = [];
        let at = 2;
        while (numbers.length < 3 && at < bytes.length) {
            const byte = bytes[at];
            if (byte === 0x23) {
                while (at < bytes.length && bytes[at] !== 0x0A) ++at;
            } else if (byte >= 0x30 && byte <= 0x39) {
                let value = 0;
                while (at < bytes.length && bytes[at] >= 0x30 && bytes[at] <= 0x39)
                    value = value * 10 + bytes[at++] - 0x30;
                numbers.push(value);
                continue;
            } else if (byte !== 0x20 && (byte < 0x09 || byte > 0x0D)) {
                return null;
            }
            ++at;
        }
        if (numbers.length < 3 || numbers[2] < 1 || numbers[2] > 65535)
            return null;
        return { kind: bytes[1] - 0x30, width: numbers[0], height: numbers[1], maxValue: numbers[2],
                 dataStart: at + 1 };
    }

    function decodeNetpbm(bytes, header) {
        const { kind, width, height, maxValue } = header;
        if (!sizeFits(width, height))
            return null;
        const channels = kind === 3 || kind === 6 ? 3 : 1;
        const count = width * height * channels;
        const samples = new Uint16Array(count);
        if (kind === 5 || kind === 6) {
            const wide = maxValue > 255 ? 2 : 1;
            if (header.dataStart + count * wide > bytes.length)
                return null;
            for (let index = 0, at = header.dataStart; index < count; ++index, at += wide)
                samples[index] = wide === 2 ? (bytes[at] << 8) | bytes[at + 1] : bytes[at];
        } else {
            const text = new TextDecoder('latin1').decode(bytes.subarray(header.dataStart - 1));
            const values = text.replace(/#[^\n]*/g, ' ').trim().split(/\s+/);
            if (values.length < count)
                return null;
            for (let index = 0; index < count; ++index)
                samples[index] = Number(values[index]);
        }
        const rgba = new Uint8ClampedArray(width * height * 4);
        for (let pixel = 0; pixel < width * height; ++pixel) {
            for (let channel = 0; channel < 3; ++channel)
                rgba[pixel * 4 + channel] = samples[pixel * channels + (channels === 3 ? channel : 0)] * 255 / maxValue;
            rgba[pixel * 4 + 3] = 255;
        }
        return { width, height, rgba, what: (channels === 3 ? 'PPM' : 'PGM') };
    }

    // TGA: an 18-byte header, an image id, an optional colour map (not
    // handled), then true-colour or grey pixels, plain or run-length coded,
    // bottom row first unless bit 5 of the descriptor says otherwise.
    function decodeTga(bytes) {
        if (bytes.length < 18)
            return null;
        const idLength = bytes[0];
        const colourMapType = bytes[1];
        const type = bytes[2];
        const width = bytes[12] | (bytes[13] << 8);
        const height = bytes[14] | (bytes[15] << 8);
        const depth = bytes[16];
        const topFirst = (bytes[17] & 0x20) !== 0;
        const grey = type === 3 || type === 11;
        if (colourMapType !== 0 || ![2, 3, 10, 11].includes(type) || !sizeFits(width, height))
            return null;
        if (grey ? depth !== 8 : ![16, 24, 32].includes(depth))
            return null;
        const pixelBytes = depth >> 3;
        const rgba = new Uint8ClampedArray(width * height * 4);
        let at = 18 + idLength;
        const put = (pixel, source) => {
            const row = Math.floor(pixel / width);
            const target = ((topFirst ? row : height - 1 - row) * width + pixel % width) * 4;
            if (grey) {
                rgba[target] = rgba[target + 1] = rgba[target + 2] = bytes[source];
                rgba[target + 3] = 255;
            } else if (pixelBytes === 2) {
                const value = bytes[source] | (bytes[source + 1] << 8);
                rgba[target] = ((value >> 10) & 31) * 255 / 31;
                rgba[target + 1] = ((value >> 5) & 31) * 255 / 31;
                rgba[target + 2] = (value & 31) * 255 / 31;
                rgba[target + 3] = 255;
            } else {
                rgba[target] = bytes[source + 2];
                rgba[target + 1] = bytes[source + 1];
                rgba[target + 2] = bytes[source];
                rgba[target + 3] = pixelBytes === 4 ? bytes[source + 3] : 255;
            }
        };
        const total = width * height;
        if (type === 2 || type === 3) {
            if (at + total * pixelBytes > bytes.length)
                return null;
            for (let pixel = 0; pixel < total; ++pixel, at += pixelBytes)
                put(pixel, at);
        } else {
            for (let pixel = 0; pixel < total;) {
                if (at >= bytes.length)
                    return null;
                const packet = bytes[at++];
                const run = (packet & 0x7F) + 1;
                if (pixel + run > total)
                    return null;
                if (packet & 0x80) {
                    if (at + pixelBytes > bytes.length)
                        return null;
                    for (let step = 0; step < run; ++step)
                        put(pixel++, at);
                    at += pixelBytes;
                } else {
                    if (at + run * pixelBytes > bytes.length)
                        return null;
                    for (let step = 0; step < run; ++step, at += pixelBytes)
                        put(pixel++, at);
                }
            }
        }
        return { width, height, rgba, what: 'TGA' };
    }

    // DDS: "DDS ", a 124-byte header (height at 12, width at 16, the pixel
    // format at 76: its flags, four-character code, bits per pixel and
    // masks), then the first mip level. The code "DX10" puts a second
    // header of 20 bytes before the pixels, which names the format by its
    // DXGI number. BC1 to BC5 and BC7 are blocks of 4x4 pixels.
    function rgb565(value, out, at) {
        out[at] = ((value >> 11) & 31) * 255 / 31;
        out[at + 1] = ((value >> 5) & 63) * 255 / 63;
        out[at + 2] = (value & 31) * 255 / 31;
        out[at + 3] = 255;
    }

    // The colour half of a BC1, BC2 or BC3 block at `at`: 16 RGBA pixels.
    function colourBlock(bytes, at, threeColourAllowed, pixels) {
        const c0 = bytes[at] | (bytes[at + 1] << 8);
        const c1 = bytes[at + 2] | (bytes[at + 3] << 8);
        const palette = new Uint8ClampedArray(16);
        rgb565(c0, palette, 0);
        rgb565(c1, palette, 4);
        const fourColours = c0 > c1 || !threeColourAllowed;
        for (let channel = 0; channel < 3; ++channel) {
            const a = palette[channel];
            const b = palette[4 + channel];
            palette[8 + channel] = fourColours ? (2 * a + b) / 3 : (a + b) / 2;
            palette[12 + channel] = fourColours ? (a + 2 * b) / 3 : 0;
        }
        palette[11] = 255;
        palette[15] = fourColours ? 255 : 0;
        const codes = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (bytes[at + 7] << 24);
        for (let pixel = 0; pixel < 16; ++pixel) {
            const code = (codes >>> (2 * pixel)) & 3;
            pixels.set(palette.subarray(code * 4, code * 4 + 4), pixel * 4);
        }
    }

    // A BC3/BC4/BC5 channel block at `at` into channel `channel` of pixels.
    function channelBlock(bytes, at, pixels, channel) {
        const a = bytes[at];
        const b = bytes[at + 1];
        const levels = [a, b];
        for (let step = 1; step < (a > b ? 7 : 5); ++step)
            levels.push(a > b ? ((7 - step) * a + step * b) / 7 : ((5 - step) * a + step * b) / 5);
        if (a <= b)
            levels.push(0, 255);
        let bits = 0;
        for (let index = 0; index < 6; ++index)
            bits += bytes[at + 2 + index] * 2 ** (8 * index);
        for (let pixel = 0; pixel < 16; ++pixel) {
            pixels[pixel * 4 + channel] = levels[Math.floor(bits / 2 ** (3 * pixel)) & 7];
        }
    }

    const blockFormats = {
        DXT1: { blockBytes: 8, name: 'BC1' },
        DXT2: { blockBytes: 16, name: 'BC2' },
        DXT3: { blockBytes: 16, name: 'BC2' },
        DXT4: { blockBytes: 16, name: 'BC3' },
        DXT5: { blockBytes: 16, name: 'BC3' },
        ATI1: { blockBytes: 8, name: 'BC4' },
        BC4U: { blockBytes: 8, name: 'BC4' },
        ATI2: { blockBytes: 16, name: 'BC5' },
        BC5U: { blockBytes: 16, name: 'BC5' },
    };
    // The DXGI numbers of the same blocks (typeless, unsigned, sRGB; the
    // signed BC4 and BC5 are not drawn). An sRGB texture's bytes are what a
    // canvas shows as they are.
    const dxgiFormats = {
        70: blockFormats.DXT1, 71: blockFormats.DXT1, 72: blockFormats.DXT1,
        73: blockFormats.DXT3, 74: blockFormats.DXT3, 75: blockFormats.DXT3,
        76: blockFormats.DXT5, 77: blockFormats.DXT5, 78: blockFormats.DXT5,
        79: blockFormats.BC4U, 80: blockFormats.BC4U,
        82: blockFormats.BC5U, 83: blockFormats.BC5U,
        97: { blockBytes: 16, name: 'BC7' }, 98: { blockBytes: 16, name: 'BC7' }, 99: { blockBytes: 16, name: 'BC7' },
    };

    function decodeBlock(format, bytes, at, pixels) {
        pixels.fill(255);
        if (format.name === 'BC1') {
            colourBlock(bytes, at, true, pixels);
        } else if (format.name === 'BC2') {
            colourBlock(bytes, at + 8, false, pixels);
            for (let pixel = 0; pixel < 16; ++pixel)
                pixels[pixel * 4 + 3] = ((bytes[at + (pixel >> 1)] >> (4 * (pixel & 1))) & 15) * 17;
        } else if (format.name === 'BC3') {
            colourBlock(bytes, at + 8, false, pixels);
            channelBlock(bytes, at, pixels, 3);
        } else if (format.name === 'BC7') {
            unveqBc7.decodeBlock(bytes, at, pixels);
        } else if (format.name === 'BC4') {
            channelBlock(bytes, at, pixels, 0);
            for (let pixel = 0; pixel < 16; ++pixel)
                pixels[pixel * 4 + 1] = pixels[pixel * 4 + 2] = pixels[pixel * 4];
        } else {
            channelBlock(bytes, at, pixels, 0);
            channelBlock(bytes, at + 8, pixels, 1);
            for (let pixel = 0; pixel < 16; ++pixel)
                pixels[pixel * 4 + 2] = 0;
        }
    }

    function ddsHeader(bytes) {
        if (bytes.length < 128 || !startsWith(bytes, 0x44, 0x44, 0x53, 0x20))
            return null;
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const fourCC = String.fromCharCode(bytes[84], bytes[85], bytes[86], bytes[87]);
        const extended = fourCC === 'DX10';
        if (extended && bytes.length < 148)
            return null;
        return {
            height: view.getUint32(12, true),
            width: view.getUint32(16, true),
            flags: view.getUint32(80, true),
            fourCC,
            format: extended ? dxgiFormats[view.getUint32(128, true)] : blockFormats[fourCC],
            dataStart: extended ? 148 : 128,
            bits: view.getUint32(88, true),
            masks: [92, 96, 100, 104].map(offset => view.getUint32(offset, true)),
        };
    }

    // The bytes of the first mip level, or -1 where the format is not drawn here.
    function ddsLevelBytes(header) {
        const format = header.format;
        if (header.flags & 4)
            return format ? Math.ceil(header.width / 4) * Math.ceil(header.height / 4) * format.blockBytes : -1;
        return header.bits === 32 || header.bits === 24 ? header.width * header.height * (header.bits >> 3) : -1;
    }

    function maskShift(mask) {
        let shift = 0;
        while (mask && !(mask & 1) && shift < 32) {
            mask >>>= 1;
            ++shift;
        }
        return shift;
    }

    function decodeDds(bytes, header) {
        const { width, height } = header;
        if (!sizeFits(width, height))
            return null;
        const rgba = new Uint8ClampedArray(width * height * 4);
        const format = header.format;
        if (header.flags & 4) {
            if (!format || header.dataStart + ddsLevelBytes(header) > bytes.length)
                return null;
            const pixels = new Uint8ClampedArray(64);
            const across = Math.ceil(width / 4);
            for (let block = 0, at = header.dataStart; at + format.blockBytes <= bytes.length &&
                 block < across * Math.ceil(height / 4); ++block, at += format.blockBytes) {
                decodeBlock(format, bytes, at, pixels);
                const blockX = (block % across) * 4;
                const blockY = Math.floor(block / across) * 4;
                for (let pixel = 0; pixel < 16; ++pixel) {
                    const x = blockX + (pixel & 3);
                    const y = blockY + (pixel >> 2);
                    if (x < width && y < height)
                        rgba.set(pixels.subarray(pixel * 4, pixel * 4 + 4), (y * width + x) * 4);
                }
            }
            return { width, height, rgba, what: 'DDS ' + format.name };
        }
        const pixelBytes = header.bits >> 3;
        if (ddsLevelBytes(header) < 0 || 128 + width * height * pixelBytes > bytes.length)
            return null;
        const [red, green, blue, alpha] = header.masks;
        const channel = (value, mask) => mask ? ((value & mask) >>> maskShift(mask)) * 255 / (mask >>> maskShift(mask)) : 255;
        for (let pixel = 0, at = 128; pixel < width * height; ++pixel, at += pixelBytes) {
            let value = 0;
            for (let index = 0; index < pixelBytes; ++index)
                value += bytes[at + index] * 2 ** (8 * index);
            rgba[pixel * 4] = channel(value, red);
            rgba[pixel * 4 + 1] = channel(value, green);
            rgba[pixel * 4 + 2] = channel(value, blue);
            rgba[pixel * 4 + 3] = (header.flags & 1) ? channel(value, alpha) : 255;
        }
        return { width, height, rgba, what: 'DDS ' + header.bits + '-bit' };
    }

    // --- text and the rest -----------------------------------------------------------

    function looksLikeText(bytes) {
        if (startsWith(bytes, 0xFF, 0xFE) || startsWith(bytes, 0xFE, 0xFF))
            return true;
        for (const byte of bytes) {
            if (byte === 0 || byte < 9 || (byte > 13 && byte < 32 && byte !== 27))
                return false;
        }
        return true;
    }

    function textOf(bytes) {
        if (startsWith(bytes, 0xEF, 0xBB, 0xBF))
            return { text: new TextDecoder('utf-8').decode(bytes.subarray(3)), encoding: 'UTF-8 with byte order mark' };
        if (startsWith(bytes, 0xFF, 0xFE))
            return { text: new TextDecoder('utf-16le').decode(bytes.subarray(2)), encoding: 'UTF-16, little-endian' };
        if (startsWith(bytes, 0xFE, 0xFF))
            return { text: new TextDecoder('utf-16be').decode(bytes.subarray(2)), encoding: 'UTF-16, big-endian' };
        try {
            // A cut at the end of the preview may split a character.
            const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: true });
            return { text, encoding: /[^\x00-\x7f]/.test(text) ? 'UTF-8' : 'ASCII' };
        } catch (error) {
            return { text: new TextDecoder('windows-1252').decode(bytes), encoding: 'Windows-1252' };
        }
    }

    function hexDump(bytes) {
        const lines = [];
        for (let offset = 0; offset < bytes.length; offset += 16) {
            const row = bytes.subarray(offset, offset + 16);
            const hex = [...row].map(byte => byte.toString(16).padStart(2, '0')).join(' ');
            const text = [...row].map(byte => (byte >= 32 && byte < 127 ? String.fromCharCode(byte) : '.')).join('');
            lines.push(offset.toString(16).padStart(8, '0') + '  ' + hex.padEnd(47) + '  ' + text);
        }
        return lines.join('\n');
    }

    function caption(text) {
        const element = document.createElement('p');
        element.className = 'note preview-caption';
        element.textContent = text;
        return element;
    }

    // Shows `blob`, the content of the entry named `name`, in `container`.
    // Returns a URL to revoke when the preview goes, or null.
    async function show(container, blob, name) {
        const head = await bytesOf(blob, 4096);
        const label = 'Preview of ' + name;
        const imageType = browserImageType(head);
        if (imageType) {
            const image = document.createElement('img');
            const url = URL.createObjectURL(new Blob([blob], { type: imageType }));
            image.src = url;
            image.alt = label;
            image.addEventListener('load', () => {
                container.appendChild(caption(imageType.replace('image/', '').toUpperCase() + ', ' +
                                              image.naturalWidth + ' × ' + image.naturalHeight));
            }, { once: true });
            container.appendChild(image);
            return url;
        }
        const sound = soundType(head);
        if (sound) {
            const audio = document.createElement('audio');
            const url = URL.createObjectURL(new Blob([blob], { type: sound }));
            audio.controls = true;
            audio.preload = 'metadata';
            audio.src = url;
            audio.setAttribute('aria-label', label);
            container.append(audio, caption(sound === 'audio/wav' ? 'WAV sound' : 'Ogg sound'));
            return url;
        }
        let picture = null;
        const netpbm = netpbmHeader(head);
        const dds = ddsHeader(head);
        if (netpbm && sizeFits(netpbm.width, netpbm.height)) {
            const channels = netpbm.kind === 3 || netpbm.kind === 6 ? 3 : 1;
            const wide = netpbm.maxValue > 255 ? 2 : 1;
            const needed = netpbm.kind >= 5 ? netpbm.dataStart + netpbm.width * netpbm.height * channels * wide
                                            : blob.size;
            picture = decodeNetpbm(await bytesOf(blob, needed), netpbm);
        } else if (dds && ddsLevelBytes(dds) >= 0 && sizeFits(dds.width, dds.height)) {
            picture = decodeDds(await bytesOf(blob, dds.dataStart + ddsLevelBytes(dds)), dds);
        } else if (/\.tga$/i.test(name) && head.length >= 18) {
            const width = head[12] | (head[13] << 8);
            const height = head[14] | (head[15] << 8);
            if (sizeFits(width, height))
                picture = decodeTga(await bytesOf(blob, Math.min(blob.size, 18 + 255 + width * height * 5)));
        }
        if (picture) {
            container.append(canvasOf(picture.width, picture.height, picture.rgba, label),
                             caption(picture.what + ', ' + picture.width + ' × ' + picture.height));
            return null;
        }
        if (head.length > 0 && looksLikeText(head)) {
            const { text, encoding } = textOf(await bytesOf(blob, textBytes));
            const pre = document.createElement('pre');
            pre.textContent = text + (blob.size > textBytes ? '\n…' : '');
            pre.setAttribute('aria-label', label);
            container.append(caption('Text, ' + encoding + (blob.size > textBytes ? ', the first 256 KiB' : '')), pre);
            return null;
        }
        const pre = document.createElement('pre');
        pre.className = 'hex';
        pre.textContent = hexDump(await bytesOf(blob, hexBytes));
        pre.setAttribute('aria-label', label + ', in hexadecimal');
        container.append(caption(blob.size === 0 ? 'Empty' : 'Bytes in hexadecimal' +
                                 (blob.size > hexBytes ? ', the first 4 KiB' : '')), pre);
        return null;
    }

    return { show };
})();

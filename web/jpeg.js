// Baseline JPEG for the page's pictures, in plain JavaScript so the build
// needs nothing beyond node: 4:4:4 where quality matters (the intro's
// colours are saturated, its edges sharp) or 4:2:0 where size does, with
// the example quantisation and Huffman tables of the JPEG standard, scaled
// by quality as the IJG library scales them.
'use strict';

const zigzag = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46,
    53, 60, 61, 54, 47, 55, 62, 63];
const luma_quant = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99];
const chroma_quant = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, ...new Array(32).fill(99)];
const dc_luma = {bits: [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], values: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]};
const dc_chroma = {bits: [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], values: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]};
const ac_luma = {bits: [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], values: [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa]};
const ac_chroma = {bits: [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], values: [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa]};

// Each symbol's code and length, as the decoder rebuilds them from the table.
function codes(table) {
    const out = {};
    let code = 0, k = 0;
    for (let length = 1; length <= 16; length++) {
        for (let i = 0; i < table.bits[length - 1]; i++)
            out[table.values[k++]] = [code++, length];
        code <<= 1;
    }
    return out;
}

function scaled_quant(base, quality) {
    const scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return base.map((q) => Math.min(255, Math.max(1, Math.floor((q * scale + 50) / 100))));
}

const cosines = Array.from({length: 64}, (_, i) => {
    const u = i >> 3, x = i & 7;
    return (u === 0 ? Math.SQRT1_2 : 1) * Math.cos(((2 * x + 1) * u * Math.PI) / 16) / 2;
});

// The 8x8 block's DCT, separable: rows, then columns.
function dct(block) {
    const rows = new Float64Array(64), out = new Float64Array(64);
    for (let y = 0; y < 8; y++)
        for (let u = 0; u < 8; u++) {
            let s = 0;
            for (let x = 0; x < 8; x++)
                s += cosines[u * 8 + x] * block[y * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (let u = 0; u < 8; u++)
        for (let v = 0; v < 8; v++) {
            let s = 0;
            for (let y = 0; y < 8; y++)
                s += cosines[v * 8 + y] * rows[y * 8 + u];
            out[v * 8 + u] = s;
        }
    return out;
}

function bit_writer() {
    const bytes = [];
    let acc = 0, count = 0;
    return {
        put(code, length) {
            for (let i = length - 1; i >= 0; i--) {
                acc = (acc << 1) | ((code >> i) & 1);
                if (++count === 8) {
                    bytes.push(acc);
                    if (acc === 0xff)
                        bytes.push(0);
                    acc = count = 0;
                }
            }
        },
        finish() {
            if (count)
                this.put(0x7f, 8 - count);
            return bytes;
        },
    };
}

// The magnitude category and bits of a coefficient, as the standard codes them.
function category(value) {
    const size = value === 0 ? 0 : Math.floor(Math.log2(Math.abs(value))) + 1;
    return [size, value < 0 ? value + (1 << size) - 1 : value];
}

function segment(marker, body) {
    return [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
}

function huffman_table(klass, id, table) {
    return [(klass << 4) | id, ...table.bits, ...table.values];
}

// One 8x8 block of a component: its DCT quantised, coded after the last DC.
function put_block(bits, plane, q, dc, ac, last_dc, c) {
    const f = dct(plane);
    const z = zigzag.map((at) => Math.round(f[at] / q[at]));
    const [size, value] = category(z[0] - last_dc[c]);
    last_dc[c] = z[0];
    bits.put(...dc[size]);
    bits.put(value, size);
    let run = 0;
    for (let k = 1; k < 64; k++) {
        if (z[k] === 0) {
            run++;
            continue;
        }
        for (; run > 15; run -= 16)
            bits.put(...ac[0xf0]);
        const [s, v] = category(z[k]);
        bits.put(...ac[(run << 4) | s]);
        bits.put(v, s);
        run = 0;
    }
    if (run)
        bits.put(...ac[0]);
}

// RGBA (alpha ignored) w x h as a JPEG of the given quality, 1 to 100;
// `half` halves the colour's resolution both ways (4:2:0).
function encode_jpeg(w, h, rgba, quality, half = false) {
    const quants = [scaled_quant(luma_quant, quality), scaled_quant(chroma_quant, quality)];
    const dc = [codes(dc_luma), codes(dc_chroma)], ac = [codes(ac_luma), codes(ac_chroma)];
    const bits = bit_writer();
    const last_dc = [0, 0, 0];
    const mcu = half ? 16 : 8;
    const ycc = (x, y) => {
        const at = (Math.min(h - 1, y) * w + Math.min(w - 1, x)) * 4, r = rgba[at], g = rgba[at + 1], b = rgba[at + 2];
        return [0.299 * r + 0.587 * g + 0.114 * b - 128, -0.168736 * r - 0.331264 * g + 0.5 * b,
            0.5 * r - 0.418688 * g - 0.081312 * b];
    };
    const plane = new Float64Array(64);
    for (let my = 0; my < h; my += mcu) {
        for (let mx = 0; mx < w; mx += mcu) {
            for (let by = my; by < my + mcu; by += 8)
                for (let bx = mx; bx < mx + mcu; bx += 8) {
                    for (let i = 0; i < 64; i++)
                        plane[i] = ycc(bx + (i & 7), by + (i >> 3))[0];
                    put_block(bits, plane, quants[0], dc[0], ac[0], last_dc, 0);
                }
            for (const c of [1, 2]) {
                const k = mcu / 8;
                for (let i = 0; i < 64; i++) {
                    let sum = 0;
                    for (let v = 0; v < k; v++)
                        for (let u = 0; u < k; u++)
                            sum += ycc(mx + (i & 7) * k + u, my + (i >> 3) * k + v)[c];
                    plane[i] = sum / (k * k);
                }
                put_block(bits, plane, quants[1], dc[1], ac[1], last_dc, c);
            }
        }
    }
    const luma_sampling = half ? 0x22 : 0x11;
    const frame = [8, h >> 8, h & 0xff, w >> 8, w & 0xff, 3, 1, luma_sampling, 0, 2, 0x11, 1, 3, 0x11, 1];
    return Buffer.from([0xff, 0xd8,
        ...segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]),
        ...segment(0xdb, [0, ...zigzag.map((at) => quants[0][at]), 1, ...zigzag.map((at) => quants[1][at])]),
        ...segment(0xc0, frame),
        ...segment(0xc4, [...huffman_table(0, 0, dc_luma), ...huffman_table(1, 0, ac_luma),
            ...huffman_table(0, 1, dc_chroma), ...huffman_table(1, 1, ac_chroma)]),
        ...segment(0xda, [3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]),
        ...bits.finish(), 0xff, 0xd9]);
}

module.exports = {encode_jpeg};

// The page's pictures, made from the intro itself: the poster on its start
// screen (the frame intro-frames draws at a pass) small enough to come
// first on a slow link, the 1200x630 card that links to the page show, the
// favicon and the home-screen icon from the window's icon.
//   node page_images.js FRAME_BMP ICON_XPM OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const {encode_jpeg} = require('./jpeg.js');

const poster_bytes = 40000;
const card_bytes = 300000;

const [frame_file, icon_file, out_dir] = process.argv.slice(2);

const crc_table = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes)
        c = crc_table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}

// An RGBA picture as a PNG.
function png(w, h, rgba) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(w, 0);
    header.writeUInt32BE(h, 4);
    header[8] = 8;
    header[9] = 6;
    const rows = Buffer.alloc((w * 4 + 1) * h);
    for (let y = 0; y < h; y++)
        Buffer.from(rgba.buffer, rgba.byteOffset + y * w * 4, w * 4).copy(rows, y * (w * 4 + 1) + 1);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
        chunk('IDAT', zlib.deflateSync(rows, {level: 9})), chunk('IEND', Buffer.alloc(0))]);
}

// A 24-bit bottom-up BMP as intro-frames writes it, as RGBA top down.
function read_bmp(file) {
    const b = fs.readFileSync(file);
    const offset = b.readUInt32LE(10), w = b.readInt32LE(18), h = b.readInt32LE(22);
    const stride = (w * 3 + 3) & ~3;
    const rgba = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
            const at = offset + (h - 1 - y) * stride + x * 3, to = (y * w + x) * 4;
            rgba.set([b[at + 2], b[at + 1], b[at], 255], to);
        }
    }
    return {w, h, rgba};
}

// The XPM icon the program is built with, None transparent.
function read_xpm(file) {
    const lines = [...fs.readFileSync(file, 'latin1').matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    const [w, h, colours, per] = lines[0].trim().split(/\s+/).map(Number);
    const palette = {};
    for (const line of lines.slice(1, 1 + colours)) {
        const value = line.slice(per).trim().split(/\s+/)[1];
        palette[line.slice(0, per)] = value.startsWith('#')
            ? [parseInt(value.slice(1, 3), 16), parseInt(value.slice(3, 5), 16), parseInt(value.slice(5, 7), 16), 255]
            : [0, 0, 0, 0];
    }
    const rgba = new Uint8Array(w * h * 4);
    lines.slice(1 + colours, 1 + colours + h).forEach((row, y) => {
        for (let x = 0; x < w; x++)
            rgba.set(palette[row.substr(x * per, per)], (y * w + x) * 4);
    });
    return {w, h, rgba};
}

// Scaled by averaging the source area under each output pixel.
function scaled(src, w, h) {
    const out = new Uint8Array(w * h * 4);
    const sx = src.w / w, sy = src.h / h;
    for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
            const sum = [0, 0, 0, 0];
            let weight = 0;
            for (let v = Math.floor(y * sy); v < Math.ceil((y + 1) * sy); v++) {
                const wy = Math.min(v + 1, (y + 1) * sy) - Math.max(v, y * sy);
                for (let u = Math.floor(x * sx); u < Math.ceil((x + 1) * sx); u++) {
                    const wx = Math.min(u + 1, (x + 1) * sx) - Math.max(u, x * sx);
                    for (let c = 0; c < 4; c++)
                        sum[c] += src.rgba[(v * src.w + u) * 4 + c] * wx * wy;
                    weight += wx * wy;
                }
            }
            for (let c = 0; c < 4; c++)
                out[(y * w + x) * 4 + c] = Math.round(sum[c] / weight);
        }
    }
    return out;
}

// A box blur of the given radius, three times over: near a Gaussian.
function blurred(src, radius) {
    let a = Float64Array.from(src.rgba), b = new Float64Array(a.length);
    const {w, h} = src;
    const line = (from, step, n) => {
        let sum = [0, 0, 0];
        const at = (i) => from + Math.min(n - 1, Math.max(0, i)) * step;
        for (let i = -radius - 1; i < radius; i++)
            for (let c = 0; c < 3; c++)
                sum[c] += a[at(i) + c];
        for (let i = 0; i < n; i++) {
            for (let c = 0; c < 3; c++) {
                sum[c] += a[at(i + radius) + c] - a[at(i - radius - 1) + c];
                b[from + i * step + c] = sum[c] / (2 * radius + 1);
            }
            b[from + i * step + 3] = 255;
        }
    };
    for (let pass = 0; pass < 3; pass++) {
        for (let y = 0; y < h; y++)
            line(y * w * 4, 4, w);
        [a, b] = [b, a];
        for (let x = 0; x < w; x++)
            line(x * 4, w * 4, h);
        [a, b] = [b, a];
    }
    return {w, h, rgba: Uint8Array.from(a, Math.round)};
}

// The 4:3 frame whole in the middle of a 2:1 card, the space either side
// its own backdrop, blurred and dimmed, so nothing of it is cropped.
function card(frame, w, h) {
    const inner_w = Math.round(h * frame.w / frame.h);
    const cover = scaled(frame, w, Math.round(w * frame.h / frame.w));
    const top = (cover.length / 4 / w - h) >> 1;
    const back = blurred({w, h, rgba: cover.subarray(top * w * 4, (top + h) * w * 4)}, 14);
    const front = scaled(frame, inner_w, h);
    const out = new Uint8Array(w * h * 4);
    const left = (w - inner_w) >> 1;
    for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
            const to = (y * w + x) * 4;
            if (x >= left && x < left + inner_w)
                out.set(front.subarray((y * inner_w + x - left) * 4, (y * inner_w + x - left) * 4 + 4), to);
            else
                for (let c = 0; c < 4; c++)
                    out[to + c] = c === 3 ? 255 : Math.round(back.rgba[to + c] * 0.45);
        }
    }
    return out;
}

// The best quality that keeps the picture within its bytes.
function jpeg_within(w, h, rgba, bytes, best, half) {
    for (let quality = best; quality >= 10; quality -= 5) {
        const out = encode_jpeg(w, h, rgba, quality, half);
        if (out.length <= bytes)
            return out;
    }
    throw new Error('page_images.js: no JPEG of ' + w + 'x' + h + ' within ' + bytes + ' bytes');
}

// The icon whole-number scaled and centred on black: home screens show no
// transparency.
function touch_icon(icon, size) {
    const k = Math.floor(size / icon.w), left = (size - icon.w * k) >> 1;
    const out = new Uint8Array(size * size * 4);
    for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
            const u = Math.floor((x - left) / k), v = Math.floor((y - left) / k), to = (y * size + x) * 4;
            const from = (v * icon.w + u) * 4;
            const a = u >= 0 && v >= 0 && u < icon.w && v < icon.h ? icon.rgba[from + 3] / 255 : 0;
            for (let c = 0; c < 3; c++)
                out[to + c] = Math.round(a ? icon.rgba[from + c] * a : 0);
            out[to + 3] = 255;
        }
    }
    return out;
}

const frame = read_bmp(frame_file);
const icon = read_xpm(icon_file);
fs.mkdirSync(out_dir, {recursive: true});
fs.writeFileSync(path.join(out_dir, 'poster.jpg'), jpeg_within(frame.w, frame.h, frame.rgba, poster_bytes, 60, true));
fs.writeFileSync(path.join(out_dir, 'preview.jpg'), jpeg_within(1200, 630, card(frame, 1200, 630), card_bytes, 90, false));
fs.writeFileSync(path.join(out_dir, 'favicon.png'), png(icon.w, icon.h, icon.rgba));
fs.writeFileSync(path.join(out_dir, 'apple-touch-icon.png'), png(180, 180, touch_icon(icon, 180)));

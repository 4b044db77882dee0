// How much the intro flashes, by the common thresholds (three flashes a
// second; a general flash a pair of opposite changes of 0.1 in relative
// luminance with the darker side under 0.8; a red flash a pair of opposite
// changes of 20 in (R - G - B) x 320 with one side saturated red, R/(R+G+B)
// at least 0.8 in linear light), over the frames intro-frames draws.
//
// The picture is measured in cells of 16 x 16 pixels (the mean of their
// linear light), in which the fine patterns that move (the checkered floor,
// the wobbling columns) average out as they do to the eye; and pixel by
// pixel, which counts every moving edge as a flash, as an upper bound.
// Each cell's changes are followed from extreme to extreme, so a slow swing
// counts as well as a sudden one. A second's flashes count in an area when a
// quarter of a 10-degree field there flashes that often: the field is taken
// as 341 x 256 of a 1024 x 768 screen the picture fills, 213 x 160 of its
// 640 x 480, tried at every 16 pixels.
//   node flash_figures.js INTRO_FRAMES WORK_DIR
'use strict';
const child_process = require('child_process');
const fs = require('fs');
const path = require('path');

const [intro_frames, work] = process.argv.slice(2);
const w = 640, h = 480, field_w = 213, field_h = 160, second = 60;

// The runs measured: the passes up to `last`, with intro-frames' options.
const batch = 300;
const runs = [
    {name: 'passes 1-3600 (one minute)', last: 3600, options: []},
    {name: 'passes 1-1200, Space held over 300-1200', last: 1200, options: ['--space', '300-1200']},
    {name: 'exit transition after pass 700', last: 700, options: ['--quit-at', '700'], outro: true},
    {name: 'exit transition after pass 2000', last: 2000, options: ['--quit-at', '2000'], outro: true},
];

const linear = Float64Array.from({length: 256}, (_, v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});

// A frame's linear light, averaged over cells of `cell` pixels.
function read_frame(file) {
    const b = fs.readFileSync(file);
    const offset = b.readUInt32LE(10), stride = (w * 3 + 3) & ~3;
    const rgb = new Float32Array(w * h * 3);
    for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++)
            for (let c = 0; c < 3; c++)
                rgb[(y * w + x) * 3 + c] = linear[b[offset + (h - 1 - y) * stride + x * 3 + 2 - c]];
    return rgb;
}

function in_cells(rgb, cell) {
    const gw = w / cell, gh = h / cell, n = gw * gh;
    const lum = new Float32Array(n), red = new Float32Array(n), saturated = new Uint8Array(n);
    for (let gy = 0; gy < gh; gy++) {
        for (let gx = 0; gx < gw; gx++) {
            let r = 0, g = 0, bl = 0;
            for (let y = gy * cell; y < (gy + 1) * cell; y++)
                for (let x = gx * cell; x < (gx + 1) * cell; x++) {
                    const at = (y * w + x) * 3;
                    r += rgb[at];
                    g += rgb[at + 1];
                    bl += rgb[at + 2];
                }
            r /= cell * cell;
            g /= cell * cell;
            bl /= cell * cell;
            const i = gy * gw + gx;
            lum[i] = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
            red[i] = Math.max(0, (r - g - bl) * 320);
            saturated[i] = r + g + bl > 0 && r / (r + g + bl) >= 0.8 ? 1 : 0;
        }
    }
    return {lum, red, saturated};
}

// Each cell's course between extremes: a change of `size` from the last
// extreme against the direction so far is a transition.
function follower(n, size, allowed) {
    const high = new Float32Array(n).fill(-1), low = new Float32Array(n).fill(-1);
    const trend = new Int8Array(n);
    const high_ok = new Uint8Array(n), low_ok = new Uint8Array(n);
    return (value, ok, out) => {
        for (let i = 0; i < n; i++) {
            const v = value[i];
            out[i] = 0;
            if (high[i] < 0) {
                high[i] = low[i] = v;
                high_ok[i] = low_ok[i] = ok[i];
                continue;
            }
            if (v >= high[i]) {
                high[i] = v;
                high_ok[i] = ok[i];
            }
            if (v <= low[i]) {
                low[i] = v;
                low_ok[i] = ok[i];
            }
            if (trend[i] >= 0 && high[i] - v >= size && allowed(v, high[i], ok[i], high_ok[i])) {
                out[i] = 1;
                trend[i] = -1;
                low[i] = v;
                low_ok[i] = ok[i];
                high[i] = v;
            } else if (trend[i] <= 0 && v - low[i] >= size && allowed(low[i], v, low_ok[i], ok[i])) {
                out[i] = 1;
                trend[i] = 1;
                high[i] = v;
                high_ok[i] = ok[i];
                low[i] = v;
            }
        }
    };
}

// Flashes a second in the worst area: the most f such that a quarter of a
// field made 2f transitions within one second.
function meter(cell) {
    const gw = w / cell, gh = h / cell, n = gw * gh;
    const fw = Math.round(field_w / cell), fh = Math.round(field_h / cell), step = Math.max(1, 16 / cell);
    const ring = Array.from({length: second}, () => new Uint8Array(n));
    const count = new Uint8Array(n);
    const sums = new Int32Array((gw + 1) * (gh + 1));
    let frames = 0, worst = 0, worst_at = 0;
    return {
        add(transitions, pass) {
            const old = ring[frames % second];
            for (let i = 0; i < n; i++) {
                count[i] += transitions[i] - old[i];
                old[i] = transitions[i];
            }
            frames++;
            for (let f = worst + 1; ; f++) {
                for (let y = 0; y < gh; y++) {
                    let row = 0;
                    for (let x = 0; x < gw; x++) {
                        row += count[y * gw + x] >= 2 * f ? 1 : 0;
                        sums[(y + 1) * (gw + 1) + x + 1] = sums[y * (gw + 1) + x + 1] + row;
                    }
                }
                let found = false;
                for (let y = 0; y + fh <= gh && !found; y += step)
                    for (let x = 0; x + fw <= gw && !found; x += step) {
                        const inside = sums[(y + fh) * (gw + 1) + x + fw] - sums[y * (gw + 1) + x + fw] -
                            sums[(y + fh) * (gw + 1) + x] + sums[y * (gw + 1) + x];
                        found = inside * 4 >= fw * fh;
                    }
                if (!found)
                    break;
                worst = f;
                worst_at = pass;
            }
        },
        result: () => ({worst, worst_at}),
    };
}

// The general and the red flashes at one cell size.
function flash_count(cell) {
    const n = (w / cell) * (h / cell);
    const general = follower(n, 0.1, (dark) => dark < 0.8);
    const red = follower(n, 20, (dark, bright, dark_ok, bright_ok) => dark_ok || bright_ok);
    const all = new Uint8Array(n).fill(1), general_out = new Uint8Array(n), red_out = new Uint8Array(n);
    const general_meter = meter(cell), red_meter = meter(cell);
    return {
        add(rgb, pass) {
            const frame = in_cells(rgb, cell);
            general(frame.lum, all, general_out);
            red(frame.red, frame.saturated, red_out);
            general_meter.add(general_out, pass);
            red_meter.add(red_out, pass);
        },
        text() {
            const g = general_meter.result(), r = red_meter.result();
            const at = (m) => (m.worst ? ' (the second to pass ' + m.worst_at + ')' : '');
            return g.worst + at(g) + ' general, ' + r.worst + at(r) + ' red';
        },
    };
}

function measure(run) {
    const counts = [flash_count(16), flash_count(1)];
    let biggest_step = 0;
    let previous = null;
    // An exit transition with the second before it.
    for (let first = run.outro ? run.last - second + 1 : 1; first <= run.last; first += batch) {
        const dir = path.join(work, 'frames');
        fs.rmSync(dir, {recursive: true, force: true});
        const passes = [];
        for (let p = first; p < first + batch && p <= run.last; p++)
            passes.push(p);
        child_process.execFileSync(intro_frames, ['-o', dir, ...run.options, ...passes.map(String)], {stdio: 'ignore'});
        const names = passes.map((p) => [p, 'frame-' + p]);
        if (run.outro && passes[passes.length - 1] === run.last)
            for (let k = 1; k <= 61; k++)
                names.push([run.last + k, 'outro-' + k]);
        for (const [pass, name] of names) {
            const rgb = read_frame(path.join(dir, name + '.bmp'));
            const mean = in_cells(rgb, 16).lum.reduce((a, v) => a + v, 0) / (w * h / 256);
            if (previous !== null)
                biggest_step = Math.max(biggest_step, Math.abs(mean - previous));
            previous = mean;
            for (const count of counts)
                count.add(rgb, pass);
        }
    }
    fs.rmSync(path.join(work, 'frames'), {recursive: true, force: true});
    console.log(run.name + ': flashes a second at most, in 16-pixel cells ' + counts[0].text() + '; pixel by pixel ' +
        counts[1].text() + '; the mean luminance of the picture changed by at most ' + biggest_step.toFixed(3) +
        ' in a pass');
}

fs.mkdirSync(work, {recursive: true});
for (const run of runs)
    measure(run);

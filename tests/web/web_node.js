// The page's WebAssembly program under node, through the entry points the
// page calls: a damaged pack is refused; its passes (Space held over some, then a key and the whole
// exit transition) equal the native intro-frames at depth 32, pixel for
// pixel; its clock takes at most 9 owed ticks at once; its music equals
// the native render_song's output sample for sample, across the loop point.
//   node --no-experimental-fetch tests/web/web_node.js BUILD_DIR DIST_DIR MEDIA_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');

const [build_dir, dist_dir, media_dir] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'web-node-'));

// A 24-bit bottom-up BMP as intro-frames writes it, as RGB rows top down.
function read_bmp(file) {
    const b = fs.readFileSync(file);
    const offset = b.readUInt32LE(10), w = b.readInt32LE(18), h = b.readInt32LE(22);
    assert.strictEqual(b.readUInt16LE(28), 24, file + ' is not 24-bit');
    const stride = (w * 3 + 3) & ~3;
    const rgb = Buffer.alloc(w * h * 3);
    for (let y = 0; y < h; y++) {
        const row = offset + (h - 1 - y) * stride;
        for (let x = 0; x < w; x++) {
            rgb[(y * w + x) * 3] = b[row + x * 3 + 2];
            rgb[(y * w + x) * 3 + 1] = b[row + x * 3 + 1];
            rgb[(y * w + x) * 3 + 2] = b[row + x * 3];
        }
    }
    return {w, h, rgb};
}

function same_picture(intro, bmp_file, what) {
    const expected = read_bmp(bmp_file);
    assert.strictEqual(expected.w * expected.h, 640 * 480);
    const at = intro._web_frame_rgba();
    const rgba = intro.HEAPU8.subarray(at, at + 640 * 480 * 4);
    let differing = 0, first = -1;
    for (let i = 0; i < 640 * 480; i++) {
        if (rgba[i * 4] !== expected.rgb[i * 3] || rgba[i * 4 + 1] !== expected.rgb[i * 3 + 1] ||
            rgba[i * 4 + 2] !== expected.rgb[i * 3 + 2] || rgba[i * 4 + 3] !== 255) {
            if (first < 0)
                first = i;
            differing++;
        }
    }
    assert.strictEqual(differing, 0, what + ': ' + differing + ' pixels differ, the first at (' +
        (first % 640) + ', ' + Math.floor(first / 640) + ')');
}

// A fresh instance of the page's program, on the page's pack or another.
async function load_instance(pack, errors) {
    const intro = await require(path.join(dist_dir, 'intro.js'))({
        wasmBinary: fs.readFileSync(path.join(dist_dir, 'intro.wasm')),
        print: () => {},
        printErr: (line) => errors.push(line),
    });
    intro.FS.writeFile('/intro.pack', pack);
    return intro;
}

async function start_instance() {
    const errors = [];
    const intro = await load_instance(fs.readFileSync(path.join(dist_dir, 'intro.pack')), errors);
    assert.strictEqual(intro._web_start(), 1, 'the program refused the pack: ' + errors.join(' '));
    return intro;
}

async function main() {
    // A pack with one byte changed deep inside is refused, with the reason.
    const damaged = fs.readFileSync(path.join(dist_dir, 'intro.pack'));
    damaged[damaged.length >> 1] ^= 0x40;
    const errors = [];
    assert.strictEqual((await load_instance(damaged, errors))._web_start(), 0, 'a damaged pack was taken');
    assert.match(errors.join(' '), /cannot load the asset pack: .*damaged/);

    let intro = await start_instance();

    // Space over passes 100-400, the key after pass 450.
    const frames_dir = path.join(work, 'frames');
    const checked = [9, 99, 250, 401, 450];
    const outro_checked = [1, 17, 33, 34, 61];
    execFileSync(path.join(build_dir, 'intro-frames'), ['--depth', '32', '--space', '100-400', '--quit-at', '450',
        '--out', frames_dir, ...checked.map(String)]);

    // Twelve ticks owed at once: the clock runs 9 passes and forgets the rest.
    assert.strictEqual(intro._web_run(12, 0, 0), 9);
    assert.strictEqual(intro._web_pass(), 9);
    same_picture(intro, path.join(frames_dir, 'frame-9.bmp'), 'pass 9');
    while (intro._web_pass() < 450) {
        const next = intro._web_pass() + 1;
        assert.strictEqual(intro._web_run(1, next >= 100 && next <= 400 ? 1 : 0, next === 450 ? 1 : 0), 1);
        if (checked.includes(next))
            same_picture(intro, path.join(frames_dir, 'frame-' + next + '.bmp'), 'pass ' + next);
    }
    assert.strictEqual(intro._web_state(), 1, 'the key after pass 450 did not begin the exit transition');
    while (intro._web_state() === 1) {
        intro._web_run(1, 0, 0);
        const k = intro._web_outro_pass();
        if (outro_checked.includes(k))
            same_picture(intro, path.join(frames_dir, 'outro-' + k + '.bmp'), 'exit transition pass ' + k);
    }
    assert.strictEqual(intro._web_outro_pass(), 61, 'the exit transition ran ' + intro._web_outro_pass() + ' passes');
    assert.strictEqual(intro._web_pass(), 450);
    assert.strictEqual(intro._web_run(5, 0, 0), 0, 'passes ran after the end');

    // The music of a fresh showing, 172 s: past the loop back at 168.96 s.
    intro = await start_instance();
    const seconds = 172;
    const wav = path.join(work, 'song.wav');
    execFileSync(path.join(build_dir, 'render_song'), [path.join(media_dir, 'demosong.xm'), wav, String(seconds)]);
    const native = fs.readFileSync(wav);
    const data_at = native.indexOf('data') + 8;
    const frames = seconds * 44100;
    assert.strictEqual(native.length - data_at, frames * 4);
    let done = 0;
    while (done < frames) {
        const n = intro._web_render_sound(Math.min(4096, frames - done));
        assert.ok(n > 0, 'the music ended after ' + done + ' frames');
        const at = intro._web_sound_buffer() >> 1;
        for (let i = 0; i < n * 2; i++) {
            const want = native.readInt16LE(data_at + (done * 2 + i) * 2);
            if (intro.HEAP16[at + i] !== want)
                assert.fail('sample frame ' + (done + (i >> 1)) + ' channel ' + (i & 1) + ': ' + intro.HEAP16[at + i] +
                    ', render_song says ' + want);
        }
        done += n;
    }
    console.log('passes 1-450, the exit transition and ' + seconds + ' s of music equal the native ones');
}

main().then(() => fs.rmSync(work, {recursive: true, force: true}), (e) => {
    fs.rmSync(work, {recursive: true, force: true});
    console.error(e.stack || e.message);
    process.exit(1);
});

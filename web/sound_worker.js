// The intro's music, rendered off the page's main thread: its own instance
// of the program renders DUMB's frames from the place the page names and
// keeps the AudioWorklet's ring buffer filled, so a page that is busy or
// stalls does not make the sound drop out. Whatever goes wrong here is told
// to the page, which says so. Its messages: web/app/clock_sound.js.
'use strict';
// The single-file page puts the program ahead of this in the same script.
if (typeof create_intro === 'undefined')
    importScripts('intro.js');

let ahead = 0;         // frames queued ahead of the output: a second
const chunk = 1024;

let intro = null;
let output = null;       // the port to the worklet
let generation = 0;      // this showing's music; older news is ignored
let song_frame = 0;      // the song frame the next chunk starts at
let playing = false;
let sent = 0;
let received = 0;
let queued = 0;

function feed() {
    if (!playing || !output)
        return;
    while (queued + sent - received < ahead) {
        const n = intro._web_render_sound(chunk);
        if (n <= 0)
            return;
        const at = intro._web_sound_buffer() >> 1;
        output.postMessage({generation, frame: song_frame, samples: intro.HEAP16.slice(at, at + 2 * n)});
        song_frame += n;
        sent += n;
    }
}

// The music from song frame `from`, rendered from the start as the intro's
// player renders it and the part before dropped, so the samples are those
// it would have played there.
function play(msg) {
    playing = false;
    generation = msg.play;
    sent = received = queued = 0;
    intro._web_restart_song();
    for (let left = msg.from, n = 1; left > 0 && n > 0; left -= n)
        n = intro._web_render_sound(Math.min(left, 4096));
    song_frame = msg.from;
    playing = true;
    feed();
}

async function start(files) {
    const errors = [];
    intro = await create_intro({wasmBinary: files.wasm, print: () => {}, printErr: (line) => errors.push(line)});
    intro.FS.writeFile('/intro.pack', files.pack);
    ahead = intro._web_sample_rate();
    if (!intro._web_start())
        throw new Error(errors.join(' ') || 'the music cannot be loaded');
}

async function handle(msg) {
    if (msg.files) {
        await start(msg.files);
        postMessage({ready: true});
    } else if (!intro) {
        return;
    } else if (msg.output) {
        output = msg.output;
        output.onmessage = (report) => {
            if (report.data.generation !== generation)
                return;
            received = report.data.received;
            queued = report.data.queued;
            feed();
        };
    } else if (msg.play !== undefined) {
        play(msg);
    } else if (msg.stop) {
        playing = false;
        generation = 0;
    }
}

function report(err) {
    playing = false;
    postMessage({failed: (err && err.message) || String(err)});
}

// One message at a time, each after the program has started; a failure is
// told and the next message still handled.
let handled = Promise.resolve();
onmessage = (e) => {
    handled = handled.then(() => handle(e.data)).catch(report);
};

// The worklet's reports come every 1024 frames played; this covers the rest.
setInterval(() => {
    try {
        feed();
    } catch (err) {
        report(err);
    }
}, 10);

// The intro's music, rendered off the page's main thread: its own instance
// of the program renders DUMB's frames at the volume the page's exit
// transition sets and keeps the AudioWorklet's ring buffer filled, so a
// page that is busy or stalls does not make the sound drop out.
'use strict';
importScripts('intro.js');

const ahead = Math.round(0.25 * 44100);   // frames queued ahead of the output
const chunk = 1024;

let intro = null;
let output = null;       // the port to the worklet
let generation = 0;      // this showing's music; older news is ignored
let playing = false;
let volume = 1;
let sent = 0;
let received = 0;
let queued = 0;

function feed() {
    if (!playing || !output)
        return;
    while (queued + sent - received < ahead) {
        const n = intro._web_render_sound(chunk, volume);
        if (n <= 0)
            return;
        const at = intro._web_sound_buffer() >> 1;
        output.postMessage(intro.HEAP16.slice(at, at + 2 * n));
        sent += n;
    }
}

function stop() {
    playing = false;
    generation++;
    sent = received = queued = 0;
    if (output)
        output.postMessage({stop: generation});
}

async function start(files) {
    const errors = [];
    intro = await create_intro({wasmBinary: files.wasm, print: () => {}, printErr: (line) => errors.push(line)});
    intro.FS.writeFile('/intro.pack', files.pack);
    if (!intro._web_start())
        throw new Error(errors.join(' ') || 'the music cannot be loaded');
}

async function handle(msg) {
    if (msg.files) {
        try {
            await start(msg.files);
        } catch (err) {
            intro = null;
            postMessage({failed: err.message});
        }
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
    } else if (msg.play) {
        stop();
        intro._web_restart_song();
        volume = 1;
        playing = true;
        feed();
    } else if (msg.volume !== undefined) {
        volume = msg.volume;
    } else if (msg.stop) {
        stop();
    }
}

// One message at a time, each after the program has started.
let handled = Promise.resolve();
onmessage = (e) => {
    handled = handled.then(() => handle(e.data));
};

// The worklet's reports come every 1024 frames played; this covers the rest.
setInterval(feed, 10);

// The intro's web shell: loads the program and its pack, keeps the 60 Hz
// clock, passes on the input and shows each picture on the canvas; a worker
// renders the music into an AudioWorklet. The drawing and the music are the
// program's own, run as WebAssembly. Once the music plays, the clock is the
// audio output's: picture and music cannot drift apart.
//
// The shell is one script, app.js, in one scope: web/join_app.js joins the
// parts in web/app/ in this order: common.js (what every part shares: the
// page's elements, the picture's size, the phase and the notes shown),
// loading.js (the files and the program's instances), clock_sound.js (the
// clock, the showing, the music and the messages between this, the worker
// and the worklet), input.js (keys, mouse and touch), layout.js (the
// picture's place and scale, full screen), start.js.

// The page's markup says app.js is missing unless this runs.
document.documentElement.classList.add('shell');

// The picture's size and the music's rate, as the program defines them:
// the build writes them into the page's markup.
const canvas = document.getElementById('picture');
const picture_w = canvas.width;
const picture_h = canvas.height;
const sound_rate = Number(canvas.dataset.sampleRate);

const stage = document.getElementById('stage');
const sharp = document.getElementById('sharp');
const start_screen = document.getElementById('start');
const end_screen = document.getElementById('end');
const loading = document.getElementById('loading');
const progress = document.getElementById('progress');
const message = document.getElementById('message');
const fullscreen = document.getElementById('fullscreen');
const mute = document.getElementById('mute');
const controls = document.getElementById('controls');
const start_button = document.getElementById('start-button');
const again_button = document.getElementById('again-button');
const status = document.getElementById('status');
const picture = canvas.getContext('2d');
const sharp_picture = sharp.getContext('2d');
// Asked for less motion, the intro starts only from its button.
const less_motion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : {matches: false};

let intro = null;      // the WebAssembly module once loaded
let phase = 'start';   // start, running, end or failed

window.introPass = () => shown_pass;

function say(text) {
    message.textContent = text;
    message.hidden = false;
    fit();
}

function unsay() {
    if (!message.hidden) {
        message.hidden = true;
        fit();
    }
}

// The invitations go: nothing will start.
function fail(text) {
    phase = 'failed';
    for (const line of document.querySelectorAll('.invite, .hint, #loading'))
        line.hidden = true;
    say(text);
}

// The clock, the showing and its music (part of app.js: see common.js).
//
// The messages between this shell, the sound worker (sound_worker.js) and
// the worklet (sound_worklet.js), by sender:
//
// The shell to the worker (worker.postMessage):
//   {files: {wasm, pack}}      once loaded (start_worker): the worker makes
//                              its own instance of the program from them.
//   {output: port}             once the worklet's module has loaded
//                              (load_worklet): the worker's end of the
//                              channel to the worklet.
//   {play: generation, from}   when the music joins a showing (join_music):
//                              render from song frame `from`, for that
//                              showing (each showing is one generation).
//   {stop: true}               when a showing ends or fails (stop_sound).
// The worker to the shell:
//   {ready: true}              once its instance has started.
//   {failed: text}             whenever something fails there; the shell
//                              says the music stopped.
// The shell to the worklet (node.port):
//   {input: port}              with {output} above: the worklet's end.
//   {plan: {generation, at, from}}
//                              song frame `from` plays at audio frame `at`:
//                              when the music joins (join_music), again
//                              with a later `at` after a stall of over 3 s
//                              (ticks_due), and generation 0, silence, when
//                              the showing ends (stop_sound).
//   {volume, from}             the exit transition's fade, once it begins
//                              (send_fade): one for each of its passes, the
//                              volume from song frame `from` on.
// The worklet to the shell:
//   {sounding: generation}     when the first frame of that showing's
//                              music has been played.
// The worker to the worklet (the channel):
//   {generation, frame, samples}
//                              whenever the worklet's ring has room
//                              (feed): stereo 16-bit frames rendered from
//                              song frame `frame`.
// The worklet to the worker (the channel):
//   {generation, received, queued}
//                              on a new plan and every 1024 frames played:
//                              the frames received and still queued, so the
//                              worker keeps a second rendered ahead.

const tick_ms = 1000 / 60;
const song_frames_per_pass = sound_rate / 60;
// How far ahead of the audio output the music is scheduled when it joins.
const sound_lead = Math.round(0.15 * sound_rate);

let shown_pass = 0;
let ticks_given = 0;   // the ticks handed to the program this showing
let last_time = null;
let owed_ms = 0;

let audio = null;      // the AudioContext, made on the first gesture
let gain = null;       // the mute control's
let sound = null;      // the worklet node, once its module has loaded
let sound_failure = null;
let worker = null;     // renders the music into the worklet
let generation = 0;    // this showing's music
let plan = null;       // {at, from}: song frame `from` plays at audio frame `at`
let sounding = false;
let fade_sent = false;
let muted = false;
let silence_timer = null;

function music_failed(why) {
    sound_failure = why;
    worker = null;
    if (phase === 'running')
        say('The music stopped: ' + why + '. The intro plays on silently.');
}

function start_worker() {
    try {
        worker = new Worker(script_url('sound_worker.js'));
    } catch (e) {
        sound_failure = 'its worker cannot start (' + e.message + ')';
        return;
    }
    worker.onerror = (e) => {
        e.preventDefault();
        music_failed('its worker failed (' + (e.message || 'sound_worker.js or intro.js could not be loaded') + ')');
    };
    worker.onmessage = (e) => {
        if (e.data.failed)
            music_failed('its worker failed (' + e.data.failed + ')');
        else if (e.data.ready)
            arrived('sound_worker.js');
    };
    worker.postMessage({files});
}

// The music: an AudioContext at DUMB's rate, so its samples pass
// unchanged, and a worklet that plays what the worker renders ahead.
// Made in the gesture, which lets the browser start it; it may start
// running only later, and the music joins the picture then.
function wake_sound() {
    if (!audio) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) {
            sound_failure = 'this browser has no Web Audio';
            return;
        }
        audio = new Context({sampleRate: sound_rate});
        gain = audio.createGain();
        gain.gain.value = muted ? 0 : 1;
        gain.connect(audio.destination);
        load_worklet();
    }
    if (audio.state !== 'running' && !document.hidden)
        audio.resume().catch(() => {});
}

async function load_worklet() {
    if (!audio.audioWorklet) {
        sound_failure = 'this page is not served over HTTPS or from localhost, where browsers allow an AudioWorklet';
        return;
    }
    try {
        await audio.audioWorklet.addModule(script_url('sound_worklet.js'));
    } catch (e) {
        sound_failure = 'its file sound_worklet.js could not be loaded';
        return;
    }
    const node = new AudioWorkletNode(audio, 'intro-sound', {numberOfInputs: 0, outputChannelCount: [2]});
    node.port.onmessage = (e) => {
        if (e.data.sounding === generation && phase === 'running') {
            sounding = true;
            clearTimeout(silence_timer);
            unsay();
        }
    };
    if (worker) {
        const channel = new MessageChannel();
        node.port.postMessage({input: channel.port1}, [channel.port1]);
        worker.postMessage({output: channel.port2}, [channel.port2]);
    }
    node.connect(gain);
    sound = node;
}

// The audio frame being heard now, from the output's own time stamp.
// The audio frame the context has reached: the song frame being
// played. It moves in bursts, one per audio callback; in between it is
// carried on by the elapsed time, by at most one callback's worth.
let clock_seen = -1;
let clock_seen_at = 0;
function audio_frame() {
    const now = performance.now();
    if (audio.currentTime !== clock_seen) {
        clock_seen = audio.currentTime;
        clock_seen_at = now;
    }
    const carried = audio.state === 'running' ? Math.min(now - clock_seen_at, 20) : 0;
    return (clock_seen + carried / 1000) * sound_rate;
}

// The music joins at the song frame of the pass shown, a moment ahead.
function join_music() {
    if (plan || !sound || !worker || sound_failure || audio.state !== 'running')
        return;
    // The passes run so far: before the music, ticks beyond the 9 the
    // program takes at once were dropped, as on the desktop.
    ticks_given = intro._web_pass() + intro._web_outro_pass();
    const at = Math.ceil(audio_frame()) + sound_lead;
    const from = Math.round(ticks_given * song_frames_per_pass) + sound_lead;
    plan = {at, from};
    sound.port.postMessage({plan: {generation, at, from}});
    worker.postMessage({play: generation, from});
}

function stop_sound() {
    plan = null;
    if (sound)
        sound.port.postMessage({plan: {generation: 0, at: 0, from: 0}});
    if (worker)
        worker.postMessage({stop: true});
}

// The exit transition's fade, once it has begun: each pass's volume from
// the song frame of that pass. ticks_given counts every pass run.
function send_fade() {
    if (fade_sent || !plan || !sound || intro._web_state() === 0)
        return;
    fade_sent = true;
    const before = ticks_given - intro._web_outro_pass();
    for (let n = 1; n <= intro._web_outro_length(); n++)
        sound.port.postMessage({volume: intro._web_outro_volume_after(n),
            from: Math.round((before + n) * song_frames_per_pass)});
}

function show_picture() {
    const at = intro._web_frame_rgba();
    const pixels = new Uint8ClampedArray(intro.HEAPU8.buffer, at, picture_w * picture_h * 4);
    picture.putImageData(new ImageData(pixels, picture_w, picture_h), 0, 0);
    if (!sharp.hidden)
        sharp_picture.drawImage(canvas, 0, 0, sharp.width, sharp.height);
    shown_pass = intro._web_pass();
}

// The ticks owed since the last frame. With the music playing, from the
// audio output's clock, which stops while the tab is hidden; before
// that, from the elapsed time. A tick due within a millisecond counts
// now, so a 60 Hz display's jitter does not make one frame show two
// passes and the next none.
function ticks_due(now) {
    if (plan) {
        if (audio.state !== 'running')
            return 0;
        const due = Math.floor((plan.from + audio_frame() - plan.at + 44) / song_frames_per_pass);
        // A page stalled for longer than 3 s: the music waits for the
        // picture rather than run on ahead of it.
        if (due - ticks_given > 180) {
            plan.at += Math.round((due - ticks_given - 1) * song_frames_per_pass);
            sound.port.postMessage({plan: {generation, at: plan.at, from: plan.from}});
            return 1;
        }
        // What a stall leaves owed is worked off 9 passes a frame, as
        // the program takes at most 9 at once: the music played them.
        return Math.min(9, Math.max(0, due - ticks_given));
    }
    if (last_time === null)
        last_time = now;
    owed_ms += now - last_time;
    last_time = now;
    const ticks = Math.max(0, Math.floor((owed_ms + 1) / tick_ms));
    owed_ms -= ticks * tick_ms;
    return ticks;
}

// Fixed 60 Hz passes; the program takes at most 9 owed at once.
function on_frame(now) {
    if (phase !== 'running')
        return;
    join_music();
    const ticks = ticks_due(now);
    ticks_given += ticks;
    try {
        if (intro._web_run(ticks, space ? 1 : 0, quit ? 1 : 0) > 0)
            show_picture();
        send_fade();
        if (intro._web_state() === 2) {
            finish();
            return;
        }
    } catch (e) {
        fail('The intro stopped on an error: ' + e.message);
        stop_sound();
        return;
    }
    requestAnimationFrame(on_frame);
}

function begin() {
    wants_start = false;
    phase = 'running';
    start_screen.hidden = true;
    end_screen.hidden = true;
    space = false;
    quit = false;
    touch = null;
    shown_pass = 0;
    ticks_given = 0;
    generation++;
    plan = null;
    sounding = false;
    fade_sent = false;
    last_time = null;
    owed_ms = 0;
    unsay();
    wake_sound();
    // The picture starts now; a note says the music has not, until it does.
    clearTimeout(silence_timer);
    silence_timer = setTimeout(() => {
        if (phase === 'running' && !sounding)
            say('No music yet: ' + (sound_failure || 'the browser has not started its audio output') +
                '. The intro plays silently until it can.');
    }, 2000);
    requestAnimationFrame(on_frame);
}

async function finish() {
    phase = 'end';
    stop_sound();
    clearTimeout(silence_timer);
    end_screen.hidden = false;
    announce(less_motion.matches ? 'The intro has ended. The Watch again button shows it again.'
        : 'The intro has ended. The Watch again button, a click or a key shows it again.');
    intro = null;
    try {
        intro = await make_instance();
    } catch (e) {
        fail('The intro cannot start again: ' + e.message);
        return;
    }
    // A click that came while the new instance was made.
    if (wants_start)
        begin();
}

// One name, Sound, and its state: pressed while the sound is on.
mute.addEventListener('click', () => {
    muted = !muted;
    mute.setAttribute('aria-pressed', String(!muted));
    mute.title = muted ? 'Sound is off: turn it on' : 'Sound is on: turn it off';
    if (gain)
        gain.gain.value = muted ? 0 : 1;
});

// A hidden tab gets no frames: the picture waits, and so does the music,
// whose clock the picture then follows.
document.addEventListener('visibilitychange', () => {
    last_time = null;
    if (!audio || phase !== 'running')
        return;
    if (document.hidden)
        audio.suspend();
    else
        audio.resume();
});

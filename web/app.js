// The intro's web shell: loads the program and its pack, keeps the 60 Hz
// clock on requestAnimationFrame, passes on the input and shows each picture
// on the canvas; a worker renders the music into an AudioWorklet. The
// drawing and the music are the program's own, run as WebAssembly.
'use strict';

(function () {
    const tick_ms = 1000 / 60;
    const sound_rate = 44100;

    const stage = document.getElementById('stage');
    const canvas = document.getElementById('picture');
    const start_screen = document.getElementById('start');
    const end_screen = document.getElementById('end');
    const loading = document.getElementById('loading');
    const message = document.getElementById('message');
    const fullscreen = document.getElementById('fullscreen');
    const picture = canvas.getContext('2d');

    let intro = null;      // the WebAssembly module once loaded
    let phase = 'start';   // start, running, end or failed
    let wants_start = false;
    let space = false;
    let quit = false;
    let shown_pass = 0;
    let last_time = null;
    let owed_ms = 0;

    let audio = null;      // the AudioContext, made on the first gesture
    let sound = null;      // the worklet node feeding its destination
    let worker = null;     // renders the music into the worklet
    let worker_failure = null;
    let volume = 1;

    window.introPass = () => shown_pass;

    function say(text) {
        message.textContent = text;
        message.hidden = false;
    }

    // The invitations go: nothing will start.
    function fail(text) {
        phase = 'failed';
        for (const line of document.querySelectorAll('.invite, .hint'))
            line.hidden = true;
        say(text);
    }

    function file_failure(name, why) {
        const served = location.protocol === 'file:'
            ? ' Pages opened straight from disk cannot load their files: serve the folder with a web server (for example python3 -m http.server) and open its address.'
            : '';
        return 'The intro cannot start: its file ' + name + ' could not be loaded (' + why + ').' + served;
    }

    async function fetch_file(name) {
        let response;
        try {
            response = await fetch(name);
        } catch (e) {
            throw new Error(file_failure(name, 'no answer from the server'));
        }
        if (!response.ok)
            throw new Error(file_failure(name, 'the server answered ' + response.status + ' ' + response.statusText));
        return new Uint8Array(await response.arrayBuffer());
    }

    function load_script(name) {
        return new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = name;
            script.onload = resolve;
            script.onerror = () => reject(new Error(file_failure(name, 'the script did not load')));
            document.head.appendChild(script);
        });
    }

    // The program's files, fetched once; each showing of the intro gets a
    // fresh instance of the program, as a fresh start of the native one.
    let files = null;

    async function make_instance() {
        const errors = [];
        const made = await create_intro({
            wasmBinary: files.wasm,
            print: () => {},
            printErr: (line) => errors.push(line),
        });
        made.FS.writeFile('/intro.pack', files.pack);
        if (!made._web_start()) {
            const why = errors.join(' ').replace(/^intro: /, '');
            throw new Error('The intro cannot start: its file intro.pack is damaged or incomplete (' + why + ').');
        }
        return made;
    }

    async function load() {
        if (typeof WebAssembly !== 'object') {
            fail('This browser cannot run WebAssembly, which the intro needs. A current Firefox, Chrome, Edge or Safari can.');
            return;
        }
        try {
            const [wasm, pack] = await Promise.all([fetch_file('intro.wasm'), fetch_file('intro.pack'),
                load_script('intro.js')]);
            files = {wasm, pack};
            start_worker();
            intro = await make_instance();
        } catch (e) {
            intro = null;
            fail(e.message.startsWith('The intro') ? e.message : 'The intro cannot start: ' + e.message);
            return;
        }
        loading.hidden = true;
        if (wants_start)
            begin();
    }

    function start_worker() {
        try {
            worker = new Worker('sound_worker.js');
        } catch (e) {
            worker_failure = 'its worker cannot start (' + e.message + ')';
            return;
        }
        worker.onerror = (e) => {
            e.preventDefault();
            worker_failure = 'its file sound_worker.js or intro.js could not be loaded in a worker';
            worker = null;
        };
        worker.onmessage = (e) => {
            if (e.data.failed) {
                worker_failure = 'it cannot be loaded (' + e.data.failed + ')';
                worker = null;
            }
        };
        worker.postMessage({files});
    }

    // The music: an AudioContext at DUMB's rate, so its samples pass
    // unchanged, and a worklet that plays what the worker renders ahead.
    async function start_sound() {
        if (worker_failure)
            throw new Error(worker_failure);
        if (!audio) {
            const Context = window.AudioContext || window.webkitAudioContext;
            if (!Context)
                throw new Error('this browser has no Web Audio');
            audio = new Context({sampleRate: sound_rate});
            if (!audio.audioWorklet)
                throw new Error('this page is not served over HTTPS or from localhost, where browsers allow an AudioWorklet');
            try {
                await audio.audioWorklet.addModule('sound_worklet.js');
            } catch (e) {
                throw new Error('its file sound_worklet.js could not be loaded');
            }
            sound = new AudioWorkletNode(audio, 'intro-sound', {numberOfInputs: 0, outputChannelCount: [2]});
            const channel = new MessageChannel();
            sound.port.postMessage({input: channel.port1}, [channel.port1]);
            worker.postMessage({output: channel.port2}, [channel.port2]);
            sound.connect(audio.destination);
        }
        if (audio.state !== 'running')
            await audio.resume();
        if (worker_failure)
            throw new Error(worker_failure);
    }

    function set_volume(v) {
        if (worker && v !== volume)
            worker.postMessage({volume: v});
        volume = v;
    }

    function stop_sound() {
        if (worker)
            worker.postMessage({stop: true});
    }

    function show_picture() {
        const at = intro._web_frame_rgba();
        const pixels = new Uint8ClampedArray(intro.HEAPU8.buffer, at, 640 * 480 * 4);
        picture.putImageData(new ImageData(pixels, 640, 480), 0, 0);
        shown_pass = intro._web_pass();
    }

    // Fixed 60 Hz passes from the elapsed time, however often the display
    // refreshes; the program takes at most 9 owed at once. A tick due within
    // a millisecond counts now, so a 60 Hz display's jitter does not make
    // one frame show two passes and the next none.
    function on_frame(now) {
        if (phase !== 'running')
            return;
        if (last_time === null)
            last_time = now;
        owed_ms += now - last_time;
        last_time = now;
        const ticks = Math.max(0, Math.floor((owed_ms + 1) / tick_ms));
        owed_ms -= ticks * tick_ms;
        try {
            if (intro._web_run(ticks, space ? 1 : 0, quit ? 1 : 0) > 0)
                show_picture();
            set_volume(intro._web_volume());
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

    async function begin() {
        wants_start = false;
        phase = 'running';
        start_screen.hidden = true;
        end_screen.hidden = true;
        space = false;
        quit = false;
        shown_pass = 0;
        // A browser without a working audio output may never start its
        // context: the picture does not wait for it long.
        const audio_silent = new Promise((resolve, reject) => setTimeout(
            () => reject(new Error('the browser\'s audio output did not start')), 2000));
        try {
            await Promise.race([start_sound(), audio_silent]);
            volume = 1;
            worker.postMessage({play: true});
        } catch (e) {
            say('The music cannot start: ' + e.message + '. The intro plays silently.');
        }
        last_time = null;
        owed_ms = 0;
        requestAnimationFrame(on_frame);
    }

    async function finish() {
        phase = 'end';
        stop_sound();
        end_screen.hidden = false;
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

    // The start and end screens: the gesture that starts the intro (and
    // lets the browser start its sound) is not taken as the key that ends it.
    function start_gesture() {
        if (phase !== 'start' && phase !== 'end')
            return;
        if (!intro)
            wants_start = true;
        else
            begin();
    }

    function is_space(e) {
        return e.code === 'Space' || e.key === ' ';
    }

    document.addEventListener('keydown', (e) => {
        // Modifiers alone and the browser's own shortcuts are not the intro's.
        if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Fn'].includes(e.key) || e.ctrlKey || e.metaKey || e.altKey)
            return;
        if (e.target === fullscreen && (e.key === 'Enter' || is_space(e)))
            return;
        e.preventDefault();
        if (phase === 'running') {
            if (is_space(e))
                space = true;
            else
                quit = true;
        } else if (!e.repeat && e.key !== 'Escape') {
            start_gesture();
        }
    });
    document.addEventListener('keyup', (e) => {
        if (is_space(e))
            space = false;
    });
    // A mouse button or a touch anywhere ends the intro as soon as it goes
    // down; starting waits for the whole click or tap, as browsers start
    // sound only then. The full-screen button is neither.
    document.addEventListener('pointerdown', (e) => {
        if (phase === 'running' && e.target !== fullscreen) {
            e.preventDefault();
            quit = true;
        }
    });
    document.addEventListener('click', (e) => {
        if (e.target !== fullscreen)
            start_gesture();
    });

    // The largest whole-number scale that fits, or smaller than 1:1 on a
    // screen narrower than the picture.
    function fit() {
        const fits = Math.min(window.innerWidth / 640, window.innerHeight / 480);
        const scale = fits >= 1 ? Math.floor(fits) : fits;
        stage.style.width = 640 * scale + 'px';
        stage.style.height = 480 * scale + 'px';
    }
    window.addEventListener('resize', fit);
    fit();

    if (document.fullscreenEnabled) {
        fullscreen.addEventListener('click', () => {
            fullscreen.blur();
            if (document.fullscreenElement)
                document.exitFullscreen();
            else
                document.documentElement.requestFullscreen().catch(() => {});
        });
    } else {
        fullscreen.hidden = true;
    }

    // A hidden tab gets no frames: the picture waits, and so does the music.
    document.addEventListener('visibilitychange', () => {
        if (!audio || phase !== 'running')
            return;
        if (document.hidden)
            audio.suspend();
        else
            audio.resume();
    });

    load();
})();

// The intro's web shell: loads the program and its pack, keeps the 60 Hz
// clock, passes on the input and shows each picture on the canvas; a worker
// renders the music into an AudioWorklet. The drawing and the music are the
// program's own, run as WebAssembly. Once the music plays, the clock is the
// audio output's: picture and music cannot drift apart.
'use strict';

(function () {
    // The page's markup says app.js is missing unless this runs.
    document.documentElement.classList.add('shell');

    // The picture's size and the music's rate, as the program defines them:
    // the build writes them into the page's markup.
    const canvas = document.getElementById('picture');
    const picture_w = canvas.width;
    const picture_h = canvas.height;
    const sound_rate = Number(canvas.dataset.sampleRate);
    const tick_ms = 1000 / 60;
    const song_frames_per_pass = sound_rate / 60;
    // How far ahead of the audio output the music is scheduled when it joins.
    const sound_lead = Math.round(0.15 * sound_rate);
    // A press of the start gesture's double-click or double tap comes within this.
    const gesture_ms = 500;
    // A touch held longer than this races the scroller; a shorter one quits.
    const hold_ms = 250;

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
    let wants_start = false;
    let space = false;
    let quit = false;
    let shown_pass = 0;
    let ticks_given = 0;   // the ticks handed to the program this showing
    let last_time = null;
    let owed_ms = 0;

    // The gesture that started the intro is not the one that ends it: the
    // key or touch that started it must be let go first, and presses of a
    // double-click or double tap belong to it.
    let held_key = null;
    let gesture_until = 0;
    let touch = null;      // the touch down while running: {id, timer, racing}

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

    // The single-file page carries its files inside it.
    const inline_files = (() => {
        const data = document.getElementById('intro-files');
        return data ? JSON.parse(data.textContent) : null;
    })();

    function bytes_of(base64) {
        const text = atob(base64);
        const out = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++)
            out[i] = text.charCodeAt(i);
        return out;
    }

    // From disk a page's origin is opaque, and Chromium loads no worklet
    // module from a blob URL there; a data URL it loads.
    function script_url(name) {
        if (!inline_files)
            return name;
        if (name === 'sound_worklet.js')
            return 'data:text/javascript;base64,' + btoa(inline_files[name]);
        const parts = name === 'sound_worker.js' ? [inline_files['intro.js'], inline_files[name]] : [inline_files[name]];
        return URL.createObjectURL(new Blob(parts, {type: 'text/javascript'}));
    }

    function file_failure(name, why) {
        return 'The intro cannot start: its file ' + name + ' could not be loaded (' + why + ').';
    }

    // Browsers let no page opened from disk load the files beside it.
    function from_disk(name) {
        return 'The intro cannot start: this page was opened from disk, and browsers do not let such a page load ' +
            'its file ' + name + '. Open vornholt-intro.html instead, the whole intro in one file, which the build ' +
            'writes next to this folder; or put this folder on a web server (for example python3 -m http.server ' +
            'in it) and open its address.';
    }

    function damaged(name) {
        return 'The intro cannot start: its file ' + name + ' is damaged or incomplete. Reloading the page, or fetching the file again, may mend it.';
    }

    // Every file the start needs after the page itself, by its size as the
    // build wrote it, and the bytes of each as they come; the style sheet
    // and this script are in by the time it runs.
    const sizes = inline_files ? {} : JSON.parse(progress.dataset.bytes || '{}');
    const loaded = {};
    for (const name in sizes)
        loaded[name] = name === 'app.js' || name === 'intro.css' ? sizes[name] : 0;

    function arrived(name) {
        if (name in sizes) {
            loaded[name] = sizes[name];
            show_progress();
        }
    }

    function show_progress() {
        let done = 0, total = 0;
        for (const name in sizes) {
            done += loaded[name];
            total += sizes[name];
        }
        if (total > 0) {
            progress.value = done / total;
            loading.textContent = 'Loading… ' + (done / 1e6).toFixed(1) + ' of ' + (total / 1e6).toFixed(1) + ' MB' +
                (wants_start ? ' — starting when loaded' : '');
        }
    }

    function megabytes(bytes) {
        return (bytes / 1e6).toFixed(bytes < 1e5 ? 2 : 1) + ' MB';
    }

    // A file's bytes as they come. Their number is the build's: a server
    // that compresses them sends another Content-Length.
    async function fetch_file(name) {
        if (inline_files)
            return bytes_of(inline_files[name]);
        let response;
        try {
            response = await fetch(name);
        } catch (e) {
            throw new Error(location.protocol === 'file:' ? from_disk(name) : file_failure(name, 'no answer from the server'));
        }
        if (!response.ok)
            throw new Error(file_failure(name, 'the server answered ' + response.status + ' ' + response.statusText));
        const length = sizes[name];
        if (!response.body || !length) {
            const whole = new Uint8Array(await response.arrayBuffer());
            arrived(name);
            return whole;
        }
        const out = new Uint8Array(length);
        const reader = response.body.getReader();
        for (;;) {
            let part;
            try {
                part = await reader.read();
            } catch (e) {
                throw new Error(file_failure(name, 'the transfer broke off after ' + megabytes(loaded[name]) + ' of ' +
                    megabytes(length)));
            }
            if (part.done)
                break;
            if (loaded[name] + part.value.length > length)
                throw new Error(damaged(name));
            out.set(part.value, loaded[name]);
            loaded[name] += part.value.length;
            show_progress();
        }
        if (loaded[name] !== length)
            throw new Error(damaged(name));
        return out;
    }

    // The start screen's still before the program and the pack, which would
    // otherwise share a slow link with it; at most 3 s.
    function poster_first() {
        if (inline_files)
            return Promise.resolve();
        return new Promise((resolve) => {
            const still = new Image();
            const done = () => {
                arrived('poster.jpg');
                resolve();
            };
            still.onload = still.onerror = done;
            setTimeout(done, 3000);
            still.src = 'poster.jpg';
        });
    }

    function load_script(name) {
        return new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = script_url(name);
            script.onload = () => {
                arrived(name);
                resolve();
            };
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
            show_progress();
            await poster_first();
            const [wasm, pack] = await Promise.all([fetch_file('intro.wasm'), fetch_file('intro.pack'),
                load_script('intro.js')]);
            if (typeof create_intro !== 'function')
                throw new Error(damaged('intro.js'));
            if (!WebAssembly.validate(wasm))
                throw new Error(damaged('intro.wasm'));
            files = {wasm, pack};
            start_worker();
            intro = await make_instance();
        } catch (e) {
            intro = null;
            fail(e.message.startsWith('The intro') ? e.message : 'The intro cannot start: ' + e.message);
            return;
        }
        loading.hidden = true;
        progress.hidden = true;
        for (const line of start_screen.querySelectorAll('.invite'))
            line.hidden = false;
        if (wants_start) {
            begin();
            return;
        }
        announce(less_motion.matches
            ? 'The intro is ready. It starts from the Start button, with fast motion and flashing colours.'
            : 'The intro is ready: the Start button, a click or any key starts it, with sound.');
    }

    // Said to screen readers; the same words twice are said twice.
    function announce(text) {
        status.textContent = '';
        setTimeout(() => {
            status.textContent = text;
        }, 50);
    }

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

    // The start and end screens: the gesture that starts the intro (and
    // lets the browser start its sound) is not taken as the key that ends
    // it. A gesture before the program has loaded starts it once loaded.
    function start_gesture() {
        if (phase !== 'start' && phase !== 'end')
            return;
        wake_sound();
        if (!intro) {
            wants_start = true;
            show_progress();
            if (phase === 'start' && !loading.textContent.includes('when loaded'))
                loading.textContent = 'Starting when loaded…';
        } else {
            begin();
        }
    }

    function is_space(e) {
        return e.code === 'Space' || e.key === ' ';
    }

    // The buttons, which take Enter and Space as buttons do.
    function is_control(target) {
        return target instanceof Element && target.closest('.control, .start-button') !== null;
    }

    // Under less motion, a key or click beside the Start button starts
    // nothing and moves the focus to the button, which says what to press.
    function deliberate_only() {
        if (!less_motion.matches)
            return false;
        const button = phase === 'end' ? again_button : start_button;
        if (!button.hidden)
            button.focus();
        return true;
    }

    // Times are the events' own, so a busy page does not stretch them.
    function in_gesture(e) {
        return held_key !== null || e.timeStamp < gesture_until;
    }

    document.addEventListener('keydown', (e) => {
        // Modifiers alone and the browser's own shortcuts are not the intro's.
        if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Fn'].includes(e.key) || e.ctrlKey || e.metaKey || e.altKey)
            return;
        if (is_control(e.target) && (e.key === 'Enter' || is_space(e)))
            return;
        if (phase === 'running') {
            e.preventDefault();
            if (is_space(e)) {
                space = true;
            } else if (!e.repeat && !in_gesture(e)) {
                quit = true;
                held_key = e.code;
            }
        } else if (e.key !== 'Tab' && e.key !== 'Escape') {
            // Tab moves to the controls; Escape leaves full screen. The key
            // that ended the intro, held on, starts nothing.
            e.preventDefault();
            if (!e.repeat && e.code !== held_key && !deliberate_only()) {
                held_key = e.code;
                start_gesture();
            }
        }
    });
    document.addEventListener('keyup', (e) => {
        if (e.code === held_key)
            held_key = null;
        if (is_space(e))
            space = false;
    });
    window.addEventListener('blur', () => {
        held_key = null;
    });

    // A mouse button ends the intro as soon as it goes down, unless it is
    // the second press of the double-click that started it; a touch ends it
    // when lifted, unless held longer than a moment, which races the
    // scroller as Space does. Starting waits for the whole click or tap, as
    // browsers start sound only then. The controls are neither.
    let pointer_kind = 'mouse';
    document.addEventListener('pointerdown', (e) => {
        pointer_kind = e.pointerType;
        if (phase !== 'running' || is_control(e.target) || e.pointerType !== 'touch')
            return;
        e.preventDefault();
        if (in_gesture(e) || touch)
            return;
        touch = {id: e.pointerId, racing: false};
        touch.timer = setTimeout(() => {
            touch.racing = true;
            space = true;
        }, hold_ms);
    });
    document.addEventListener('mousedown', (e) => {
        if (phase !== 'running' || is_control(e.target) || pointer_kind === 'touch')
            return;
        e.preventDefault();
        if (e.detail < 2 && !in_gesture(e))
            quit = true;
    });
    function touch_up(e, cancelled) {
        if (!touch || e.pointerId !== touch.id)
            return;
        clearTimeout(touch.timer);
        if (touch.racing)
            space = false;
        else if (!cancelled && phase === 'running')
            quit = true;
        touch = null;
    }
    document.addEventListener('pointerup', (e) => touch_up(e, false));
    document.addEventListener('pointercancel', (e) => touch_up(e, true));
    document.addEventListener('click', (e) => {
        if (is_control(e.target) || (phase !== 'start' && phase !== 'end') || deliberate_only())
            return;
        gesture_until = e.timeStamp + gesture_ms;
        start_gesture();
    });
    for (const button of [start_button, again_button]) {
        button.addEventListener('click', (e) => {
            gesture_until = e.timeStamp + gesture_ms;
            start_gesture();
        });
    }
    document.addEventListener('contextmenu', (e) => e.preventDefault());

    // The largest whole-number scale in device pixels that fits the visible
    // viewport, placed on whole device pixels, beside the note when there is
    // one. Where that would leave the picture under three quarters of what
    // fits (1366x768, or 1600x900 device pixels, allow only 1:1), or under
    // 1:1, the whole fit, sharp: see show_sharp.
    function fit() {
        const view = window.visualViewport;
        const width = view ? view.width : window.innerWidth;
        const full_height = view ? view.height : window.innerHeight;
        const ratio = window.devicePixelRatio || 1;
        const place = (height) => {
            const fits = Math.min(width * ratio / picture_w, height * ratio / picture_h);
            const whole = Math.floor(fits);
            const scale = whole >= 1 && whole >= fits * 3 / 4 ? whole : fits;
            return {scale, left: Math.max(0, Math.floor((width * ratio - picture_w * scale) / 2)) / ratio,
                top: Math.max(0, Math.floor((height * ratio - picture_h * scale) / 2)) / ratio};
        };
        let p = place(message.hidden ? full_height : Math.min(full_height, message.getBoundingClientRect().top));
        // Above the controls when beside them there is no room.
        const below = controls.getBoundingClientRect();
        if (p.top + picture_h * p.scale / ratio > below.top && p.left + picture_w * p.scale / ratio > below.left)
            p = place(Math.min(below.top, message.hidden ? full_height : message.getBoundingClientRect().top));
        stage.style.width = picture_w * p.scale / ratio + 'px';
        stage.style.height = picture_h * p.scale / ratio + 'px';
        stage.style.left = p.left + (view ? view.offsetLeft : 0) + 'px';
        stage.style.top = p.top + (view ? view.offsetTop : 0) + 'px';
        stage.style.transform = 'none';
        show_sharp(p.scale);
    }

    // Sharp scaling: the picture enlarged pixel for pixel to the next whole
    // multiple on a canvas of its own, which the browser's smooth scaling
    // then brings down to the fit, so each pixel's edge blends over at most
    // one device pixel. A whole multiple shows the picture itself.
    function show_sharp(scale) {
        const next = Math.ceil(scale - 1e-9);
        const wanted = next !== scale;
        if (wanted && (sharp.width !== picture_w * next || sharp.hidden)) {
            sharp.width = picture_w * next;
            sharp.height = picture_h * next;
            sharp_picture.imageSmoothingEnabled = false;
            sharp.hidden = false;
            sharp_picture.drawImage(canvas, 0, 0, sharp.width, sharp.height);
        } else if (!wanted) {
            sharp.hidden = true;
        }
        canvas.style.visibility = wanted ? 'hidden' : '';
    }
    window.addEventListener('resize', fit);
    if (window.visualViewport)
        window.visualViewport.addEventListener('resize', fit);
    // Not every change of the device pixel ratio (another screen, the
    // browser's zoom) or of the viewport comes with a resize event.
    let fitted = '';
    setInterval(() => {
        const view = window.visualViewport || {width: window.innerWidth, height: window.innerHeight};
        const now = [window.devicePixelRatio, view.width, view.height].join();
        if (now !== fitted) {
            fitted = now;
            fit();
        }
    }, 250);
    fit();

    if (document.fullscreenEnabled) {
        fullscreen.hidden = false;
        fullscreen.addEventListener('click', () => {
            if (document.fullscreenElement)
                document.exitFullscreen();
            else
                document.documentElement.requestFullscreen().catch(() => {});
        });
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

    load();
})();

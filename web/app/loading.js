// The files the page loads, its progress, and the program's instances (part
// of app.js: see common.js).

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

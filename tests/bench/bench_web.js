// What a pass costs in the page's WebAssembly under node against the native
// intro-frames, in the same run: passes 1 to N at depth 32 each way, three
// rounds taken in turn, the median of each, in CPU time (user and system),
// which other work on the machine sways less than the wall clock. Both time
// passes 301 to 300+N: the first 300 warm up WebAssembly's compiler, whose
// threads count in node's CPU time; natively the figure is intro-frames'
// time for 300+N passes less its time for 300.
//   node --no-experimental-fetch tests/bench/bench_web.js BUILD_DIR DIST_DIR [N]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');

const [build_dir, dist_dir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const passes = Number(process.argv[4] || 3000);
const warm_up = 300;
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-web-'));

function seconds(f) {
    const start = process.cpuUsage();
    f();
    const used = process.cpuUsage(start);
    return (used.user + used.system) / 1e6;
}

// The CPU time of this process's waited-for children, from the kernel's
// count in clock ticks (100 a second on Linux).
function children_seconds() {
    const fields = fs.readFileSync('/proc/self/stat', 'utf8').split(') ')[1].split(' ');
    return (Number(fields[13]) + Number(fields[14])) / 100;
}

function native(n) {
    const start = children_seconds();
    execFileSync(path.join(build_dir, 'intro-frames'), ['--depth', '32', '--out', out, String(n)]);
    return children_seconds() - start;
}

async function wasm() {
    const intro = await require(path.join(dist_dir, 'intro.js'))({
        wasmBinary: fs.readFileSync(path.join(dist_dir, 'intro.wasm')),
        print: () => {},
    });
    intro.FS.writeFile('/intro.pack', fs.readFileSync(path.join(dist_dir, 'intro.pack')));
    if (!intro._web_start())
        throw new Error('the program refused the pack');
    for (let i = 0; i < warm_up; i++)
        intro._web_run(1, 0, 0);
    return seconds(() => {
        for (let i = 0; i < passes; i++)
            intro._web_run(1, 0, 0);
    });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

(async () => {
    const n = [], w = [];
    for (let round = 0; round < 3; round++) {
        n.push(native(warm_up + passes) - native(warm_up));
        w.push(await wasm());
    }
    fs.rmSync(out, {recursive: true, force: true});
    const per_native = median(n) / passes * 1e6, per_wasm = median(w) / passes * 1e6;
    console.log('%d passes: native %s µs a pass, WebAssembly under node %s µs a pass: %s× (load %s)', passes,
        per_native.toFixed(0), per_wasm.toFixed(0), (per_wasm / per_native).toFixed(2),
        os.loadavg().map((x) => x.toFixed(1)).join(' '));
})();

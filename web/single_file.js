// The page as one file that plays opened from disk: the style, the pictures
// and the shell inlined, and the program, its pack, the sound worker and
// worklet carried as data the shell turns into blob and data URLs, so
// nothing is fetched. Its Content-Security-Policy allows only what it
// carries. A link card's picture must be a file of its own at an absolute
// address, which a page in one file does not have: its card is words only.
//   node single_file.js PAGE_DIR OUT_FILE
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [page_dir, out_file] = process.argv.slice(2);
const read = (name, encoding) => fs.readFileSync(path.join(page_dir, name), encoding);
const data_url = (name, type) => 'data:' + type + ';base64,' + read(name).toString('base64');

// Text inside a script element must not close it: no '<' in the JSON.
function script_safe(json) {
    return json.replace(/</g, '\\u003c');
}

function replace_once(text, from, to) {
    if (!text.includes(from))
        throw new Error('single_file.js: index.html has no ' + from);
    return text.replace(from, () => to);
}

function hashes(html, tag) {
    return [...html.matchAll(new RegExp('<' + tag + '>([\\s\\S]*?)</' + tag + '>', 'g'))].map((m) =>
        "'sha256-" + crypto.createHash('sha256').update(m[1]).digest('base64') + "'");
}

// The program and the worker come from blob URLs, the worklet from a data
// URL (from disk Chromium loads no worklet from a blob URL), the pictures
// from data URLs.
function policy(html) {
    return ["default-src 'none'", "script-src " + hashes(html, 'script').join(' ') + " blob: data: 'wasm-unsafe-eval'",
        'worker-src blob:', "connect-src 'none'", 'img-src data:', 'style-src ' + hashes(html, 'style').join(' '),
        "base-uri 'none'", "form-action 'none'"].join('; ');
}

const files = {
    'intro.js': read('intro.js', 'utf8'),
    'sound_worker.js': read('sound_worker.js', 'utf8'),
    'sound_worklet.js': read('sound_worklet.js', 'utf8'),
    'intro.wasm': read('intro.wasm').toString('base64'),
    'intro.pack': read('intro.pack').toString('base64'),
};
const css = replace_once(read('intro.css', 'utf8'), 'url(poster.jpg)', 'url(' + data_url('poster.jpg', 'image/jpeg') + ')');
const app = read('app.js', 'utf8');
if (/<\/script|<!--/i.test(app))
    throw new Error('single_file.js: app.js holds text that would end its script element');

let page = read('index.html', 'utf8');
page = page.replace(/<meta (property="og:(url|image[^"]*)"|name="twitter:image[^"]*")[^>]*>\n/g, '');
page = replace_once(page, '<meta name="twitter:card" content="summary_large_image">',
    '<meta name="twitter:card" content="summary">');
page = page.replace(/<!-- The start screen's still[^>]*>\n<link rel="preload"[^>]*>\n/, '');
page = replace_once(page, '<link rel="stylesheet" href="intro.css">', '<style>\n' + css + '</style>');
page = replace_once(page, 'href="favicon.png"', 'href="' + data_url('favicon.png', 'image/png') + '"');
page = replace_once(page, 'href="apple-touch-icon.png"', 'href="' + data_url('apple-touch-icon.png', 'image/png') + '"');
page = replace_once(page, '<script src="app.js"></script>',
    '<script type="application/json" id="intro-files">' + script_safe(JSON.stringify(files)) + '</script>\n' +
    '<script>\n' + app + '</script>');
// The JSON is no script the browser runs: the policy names app.js's alone.
page = page.replace(/(<meta http-equiv="Content-Security-Policy" content=")[^"]*/, (m, head) => head + policy(page));
fs.writeFileSync(out_file + '.tmp', page);
fs.renameSync(out_file + '.tmp', out_file);

// The page as one file that plays opened from disk: the style, the pictures
// and the shell inlined, and the program, its pack, the sound worker and
// worklet carried as data the shell turns into blob URLs, so nothing is
// fetched.
//   node single_file.js PAGE_DIR OUT_FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [page_dir, out_file] = process.argv.slice(2);
const read = (name, encoding) => fs.readFileSync(path.join(page_dir, name), encoding);
const data_url = (name) => 'data:image/png;base64,' + read(name).toString('base64');

// Text inside a script element must not close it: no '<' in the JSON.
function script_safe(json) {
    return json.replace(/</g, '\\u003c');
}

function replace_once(text, from, to) {
    if (!text.includes(from))
        throw new Error('single_file.js: index.html has no ' + from);
    return text.replace(from, () => to);
}

const files = {
    'intro.js': read('intro.js', 'utf8'),
    'sound_worker.js': read('sound_worker.js', 'utf8'),
    'sound_worklet.js': read('sound_worklet.js', 'utf8'),
    'intro.wasm': read('intro.wasm').toString('base64'),
    'intro.pack': read('intro.pack').toString('base64'),
};
const css = read('intro.css', 'utf8').replace('url(poster.png)', 'url(' + data_url('poster.png') + ')');
const app = read('app.js', 'utf8');
if (/<\/script|<!--/i.test(app))
    throw new Error('single_file.js: app.js holds text that would end its script element');

let page = read('index.html', 'utf8');
page = replace_once(page, '<link rel="stylesheet" href="intro.css">', '<style>\n' + css + '</style>');
page = replace_once(page, 'href="favicon.png"', 'href="' + data_url('favicon.png') + '"');
page = replace_once(page, '<script src="app.js"></script>',
    '<script type="application/json" id="intro-files">' + script_safe(JSON.stringify(files)) + '</script>\n' +
    '<script>\n' + app + '</script>');
fs.writeFileSync(out_file + '.tmp', page);
fs.renameSync(out_file + '.tmp', out_file);

// The folder's index.html from web/index.html: the link card's addresses,
// the picture's size and the music's rate as the program's src/intro.h
// defines them, the sizes of the files the start needs (for the progress
// bar) and a
// Content-Security-Policy that allows the page's own files only, the
// WebAssembly program and the sound worker and worklet among them. The page
// reads nothing from its address, storage or messages; the policy is there
// in case that ever changes.
//   node page_html.js SOURCE_HTML DIST_DIR
// The page's public address comes from INTRO_WEB_ADDRESS; without it the
// card's picture has only a relative address, which link previews ignore.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [source, dist_dir] = process.argv.slice(2);
const intro_h = path.join(__dirname, '..', 'src', 'intro.h');
const start_files = ['intro.css', 'app.js', 'poster.jpg', 'intro.js', 'intro.wasm', 'intro.pack', 'sound_worker.js'];

function fail(text) {
    console.error('page_html.js: ' + text);
    process.exit(1);
}

// The sha-256 of each inline element's text, as a policy names it.
function hashes(html, tag) {
    return [...html.matchAll(new RegExp('<' + tag + '>([\\s\\S]*?)</' + tag + '>', 'g'))].map((m) =>
        "'sha256-" + crypto.createHash('sha256').update(m[1]).digest('base64') + "'");
}

function policy(html) {
    return ["default-src 'none'", "script-src 'self' 'wasm-unsafe-eval'", "worker-src 'self'", "connect-src 'self'",
        "img-src 'self'", "style-src 'self' " + hashes(html, 'style').join(' '), "base-uri 'none'",
        "form-action 'none'"].join('; ');
}

// The address as the card wants it: absolute, http or https, ending in '/'.
function card_address() {
    const given = process.env.INTRO_WEB_ADDRESS;
    if (!given) {
        console.error("The page's link card needs its public address for its picture: INTRO_WEB_ADDRESS=" +
            'https://example.org/intro/ ./intro.sh web');
        return null;
    }
    let url;
    try {
        url = new URL(given);
    } catch (e) {
        fail('INTRO_WEB_ADDRESS is no address: ' + given);
    }
    if (url.protocol !== 'https:' && url.protocol !== 'http:')
        fail('INTRO_WEB_ADDRESS must start with https:// or http://: ' + given);
    url.search = url.hash = '';
    return url.href.endsWith('/') ? url.href : url.href + '/';
}

let html = fs.readFileSync(source, 'utf8');
const address = card_address();
if (address === null)
    html = html.replace(/<meta property="og:url"[^>]*>\n/, '');
html = html.replace(/@ADDRESS@/g, address || '');
for (const name of ['window_w', 'window_h', 'sample_rate']) {
    const defined = fs.readFileSync(intro_h, 'utf8').match(new RegExp('^constexpr int ' + name + ' = (\\d+);', 'm'));
    if (!defined)
        fail(intro_h + ' defines no ' + name);
    html = html.replace(new RegExp('@' + name.toUpperCase() + '@', 'g'), defined[1]);
}
const bytes = {};
for (const name of start_files)
    bytes[name] = fs.statSync(path.join(dist_dir, name)).size;
html = html.replace('@BYTES@', JSON.stringify(bytes).replace(/"/g, '&quot;'));
html = html.replace('@POLICY@', policy(html));
if (/@[A-Z_]+@/.test(html))
    fail(source + ' holds a placeholder this does not fill: ' + html.match(/@[A-Z_]+@/)[0]);
const out = path.join(dist_dir, 'index.html');
if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== html)
    fs.writeFileSync(out, html);

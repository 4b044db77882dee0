#!/usr/bin/env python3
"""The web page in headless Chromium, driven with real input events through
the DevTools protocol: served from a sub-path of a local static server, and
as the single file opened from disk. The whole showing (start screen, the
click that starts it, the pass rate, canvas frames equal to intro-frames,
Space held, a key that ends it with
the music turned down, the end screen, a tap that starts it again from its
first passes, the music at the audio output equal to render_song's); music
that can start only late, joining where the picture is; start gestures that
do not end it; the picture inside the viewport on screens and phones; a
hidden tab; an early click on a slow load; a held touch that races the
scroller; the controls; and what stops it said in words.

Each class has a Chromium of its own and can run apart: Live measures the
pass rate and records the music, the others measure no time.

    web_chromium.py BUILD_DIR DIST_DIR MEDIA_DIR SINGLE_FILE [CLASS...]
"""
import base64
import functools
import http.server
import json
import math
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD_DIR, DIST_DIR, MEDIA_DIR, SINGLE_FILE = (os.path.abspath(p) for p in sys.argv[1:5])
CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
RATE = 44100
PASS_FRAMES = RATE // 60

# The worklet that records what the page's audio output plays.
TAP_RECORDER = """
class TapRecorder extends AudioWorkletProcessor {
    process(inputs) {
        const input = inputs[0];
        const n = 128;
        const left = input.length > 0 ? input[0].slice() : new Float32Array(n);
        const right = input.length > 1 ? input[1].slice() : left.slice();
        this.port.postMessage({frame: currentFrame, left, right});
        return true;
    }
}
registerProcessor('tap-recorder', TapRecorder);
"""

# Taps every node the page connects to its audio output: a recorder worklet
# fed from the same node hears exactly what the destination does. Besides,
# what the page's Content-Security-Policy blocked.
AUDIO_TAP = r"""
(() => {
    window.__blocked = [];
    document.addEventListener('securitypolicyviolation', (e) =>
        __blocked.push(e.effectiveDirective + ' ' + e.blockedURI));
    const recorder = %s;
    const tap = window.__audio_tap = {blocks: [], context: null};
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
        const result = connect.call(this, target, ...rest);
        if (target instanceof AudioDestinationNode && !tap.context) {
            const source = this;
            tap.context = source.context;
            // Served, from the page's own server, which its policy allows;
            // from disk, a data URL, which the single file's allows.
            const url = location.protocol === 'file:' ? 'data:text/javascript;base64,' + btoa(recorder)
                : '/tap_recorder.js';
            source.context.audioWorklet.addModule(url).then(() => {
                const node = new AudioWorkletNode(source.context, 'tap-recorder',
                    {numberOfInputs: 1, numberOfOutputs: 0, channelCount: 2, channelCountMode: 'explicit'});
                node.port.onmessage = (e) => tap.blocks.push(e.data);
                connect.call(source, node);
            });
        }
        return result;
    };
    // The recording as 16-bit samples, with the frames where blocks are
    // missing and the samples that are not whole 16-bit values.
    tap.take = () => {
        const blocks = tap.blocks;
        const out = new Int16Array(blocks.length * 256);
        let odd = 0, gaps = [];
        blocks.forEach((b, i) => {
            if (i > 0 && b.frame !== blocks[i - 1].frame + 128)
                gaps.push([i, b.frame - blocks[i - 1].frame]);
            for (let k = 0; k < 128; k++) {
                for (const [c, v] of [[0, b.left[k]], [1, b.right[k]]]) {
                    const s = v * 32768;
                    if (s !== Math.round(s) || s < -32768 || s > 32767)
                        odd++;
                    out[i * 256 + k * 2 + c] = Math.round(s);
                }
            }
        });
        let text = '';
        const bytes = new Uint8Array(out.buffer);
        for (let i = 0; i < bytes.length; i += 32768)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
        return {first: blocks.length ? blocks[0].frame : -1, frames: blocks.map((b) => b.frame), gaps, odd,
                data: btoa(text)};
    };
})();
""" % json.dumps(TAP_RECORDER)

# The canvas's pixels with the pass they show, read in one task.
READ_CANVAS = r"""
(() => {
    const c = document.getElementById('picture');
    const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < pixels.length; i += 32768)
        text += String.fromCharCode.apply(null, pixels.subarray(i, i + 32768));
    return {pass: introPass(), width: c.width, height: c.height, data: btoa(text)};
})()
"""


class Chromium:
    """Headless Chromium on --remote-debugging-pipe: one page, one session."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--user-data-dir=' + profile, '--window-size=1300,1000', '--remote-debugging-pipe']
        command = 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w)
        self.process = subprocess.Popen(['sh', '-c', command, CHROMIUM] + flags + ['about:blank'],
                                        pass_fds=(to_browser_r, from_browser_w),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.pages = []
        self.replies = {}
        self.events = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b''
        while True:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                break
            pending += chunk
            while b'\0' in pending:
                raw, pending = pending.split(b'\0', 1)
                msg = json.loads(raw)
                with self.lock:
                    if 'id' in msg:
                        self.replies[msg['id']] = msg
                    else:
                        self.events.append(msg)
                    self.lock.notify_all()

    def send(self, method, session=None, timeout=30, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        msg = {'id': ident, 'method': method, 'params': params}
        if session:
            msg['sessionId'] = session
        os.write(self.to_browser, json.dumps(msg).encode() + b'\0')
        with self.lock:
            if not self.lock.wait_for(lambda: ident in self.replies, timeout):
                raise AssertionError('Chromium did not answer ' + method)
            reply = self.replies.pop(ident)
        if 'error' in reply:
            raise AssertionError('%s: %s' % (method, reply['error']))
        return reply['result']

    def new_page(self):
        """A new tab in front, and a session on it."""
        target = self.send('Target.createTarget', url='about:blank')['targetId']
        self.pages.append(target)
        return self.send('Target.attachToTarget', targetId=target, flatten=True)['sessionId']

    def close_pages(self):
        for target in self.pages:
            self.send('Target.closeTarget', targetId=target)
        self.pages = []

    def open_page(self, url, before_load=None):
        session = self.new_page()
        self.send('Page.enable', session)
        if before_load:
            self.send('Page.addScriptToEvaluateOnNewDocument', session, source=before_load)
        self.send('Page.navigate', session, url=url)
        # Until the page is the new one, it is about:blank.
        end = time.monotonic() + 30
        while self.send('Runtime.evaluate', session, expression='location.href',
                        returnByValue=True)['result'].get('value') == 'about:blank':
            if time.monotonic() > end:
                raise AssertionError('the page did not open: ' + url)
            time.sleep(0.05)
        return session

    def close(self):
        try:
            self.send('Browser.close', timeout=5)
        except (AssertionError, OSError):
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)


def evaluate(browser, session, expression):
    result = browser.send('Runtime.evaluate', session, expression=expression, returnByValue=True,
                          awaitPromise=True)
    if 'exceptionDetails' in result:
        raise AssertionError('in the page: ' + json.dumps(result['exceptionDetails'])[:400])
    return result['result'].get('value')


def wait_for(browser, session, expression, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = evaluate(browser, session, expression)
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('waited %g s for %s' % (timeout, what))


def click(browser, session, x=650, y=500, count=1):
    for kind in ('mousePressed', 'mouseReleased'):
        browser.send('Input.dispatchMouseEvent', session, type=kind, x=x, y=y, button='left', clickCount=count)


def double_click(browser, session):
    click(browser, session)
    click(browser, session, count=2)


def tap(browser, session, x=650, y=500):
    browser.send('Input.dispatchTouchEvent', session, type='touchStart', touchPoints=[{'x': x, 'y': y}])
    browser.send('Input.dispatchTouchEvent', session, type='touchEnd', touchPoints=[])


def double_tap(browser, session):
    tap(browser, session)
    time.sleep(0.15)
    tap(browser, session)


def key(browser, session, kind, name, code, key_code, modifiers=0, repeat=False):
    # The keys that make text make it, as buttons take Enter and Space by it.
    text = {'text': {' ': ' ', 'Enter': '\r'}[name]} if name in (' ', 'Enter') and kind == 'keyDown' else {}
    browser.send('Input.dispatchKeyEvent', session, type=kind, key=name, code=code, modifiers=modifiers,
                 windowsVirtualKeyCode=key_code, autoRepeat=repeat, **text)


def press(browser, session, name, code, key_code, modifiers=0):
    key(browser, session, 'keyDown', name, code, key_code, modifiers)
    key(browser, session, 'keyUp', name, code, key_code, modifiers)


def held_enter(browser, session):
    """Enter held for 0.6 s, the keyboard repeating it."""
    key(browser, session, 'keyDown', 'Enter', 'Enter', 13)
    for _ in range(20):
        time.sleep(0.03)
        key(browser, session, 'keyDown', 'Enter', 'Enter', 13, repeat=True)
    key(browser, session, 'keyUp', 'Enter', 'Enter', 13)


def pass_rates(b, s):
    """Passes a second over 2.5 s stretches of the live page, until one is
    near 60 or four were measured, however busy the machine is in the others.
    A stretch counts 150 passes give or take one, 0.4 a second: well inside
    the 3 a second either side of 60 that the tests allow."""
    rates = []
    while len(rates) < 4 and not any(57 <= r <= 63 for r in rates):
        p0, t0 = evaluate(b, s, '[introPass(), performance.now()]')
        time.sleep(2.5)
        p1, t1 = evaluate(b, s, '[introPass(), performance.now()]')
        rates.append((p1 - p0) / (t1 - t0) * 1000)
    return rates


def visible(element):
    return ("(() => { const e = document.getElementById('%s'); return !!e && e.checkVisibility() && "
            "getComputedStyle(e).visibility === 'visible'; })()" % element)


def shown_text(browser, session, element):
    return evaluate(browser, session, "document.getElementById('%s').innerText" % element)


# The pass the canvas shows and the audio frame the context has reached
# (whose music is being played), looked at in the display frame's callbacks
# right after the page's own has drawn: not a frame or more later, as a busy
# machine would make a look at any other moment.
PASS_AND_PLAYED = ("new Promise((done) => requestAnimationFrame(() => "
                   "done([introPass(), __audio_tap.context.currentTime * 44100])))")


@functools.lru_cache(maxsize=None)
def song(seconds):
    """render_song's output, as bytes of 16-bit stereo frames."""
    wav = os.path.join(WORK, 'song-%d.wav' % seconds)
    subprocess.run([os.path.join(BUILD_DIR, 'render_song'), os.path.join(MEDIA_DIR, 'demosong.xm'), wav,
                    str(seconds)], check=True, stdout=subprocess.DEVNULL)
    with open(wav, 'rb') as f:
        data = f.read()
    return data[data.index(b'data') + 8:]


def find_frames(haystack, needle, first=0):
    """The first frame from `first` of the 16-bit stereo haystack at which needle's bytes start."""
    at = haystack.find(needle, 4 * first)
    while at >= 0 and at % 4:
        at = haystack.find(needle, at + 1)
    return None if at < 0 else at // 4


class Recording:
    """What the tap heard: 16-bit stereo frames, with the audio clock's frame of each."""

    def __init__(self, taken):
        self.data = base64.b64decode(taken['data'])
        self.block_frames = taken['frames']
        self.gaps = taken['gaps']
        self.odd = taken['odd']
        self.frames = len(self.data) // 4

    def first_sound(self):
        return next(i for i in range(self.frames) if self.data[4 * i:4 * i + 4] != b'\0\0\0\0')

    def index_at(self, clock_frame):
        """The recording's frame the audio clock played at clock_frame."""
        for i, f in enumerate(self.block_frames):
            if f <= clock_frame < f + 128:
                return i * 128 + int(clock_frame - f)
        return None

    def song_frame_at(self, index, whole_song, near=None):
        """Where the 512 frames from index are in the song (from 5 s before `near`)."""
        first = 0 if near is None else max(0, near - 5 * RATE)
        return find_frames(whole_song, self.data[4 * index:4 * index + 2048], first)


def rms(frames_bytes):
    n = len(frames_bytes) // 2
    values = struct.unpack('<%dh' % n, frames_bytes[:2 * n])
    return math.sqrt(sum(v * v for v in values) / max(1, n))


def read_bmp(path):
    """A 24-bit bottom-up BMP as RGB rows, top down."""
    with open(path, 'rb') as f:
        b = f.read()
    offset, w, h = struct.unpack_from('<I', b, 10)[0], *struct.unpack_from('<ii', b, 18)
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h):
        row = b[offset + (h - 1 - y) * stride:][:w * 3]
        rgb = bytearray(w * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(bytes(rgb))
    return b''.join(rows)


def read_png(data):
    """An 8-bit RGB or RGBA PNG, as Chromium's screenshots are, as (width, height, RGB rows)."""
    import zlib
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack_from('>IIBB', data, at + 8)
        elif kind == b'IDAT':
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    assert depth == 8 and colour in (2, 6), 'a PNG of another kind'
    n = 3 if colour == 2 else 4
    raw, stride, rows, prior = zlib.decompress(b''.join(chunks)), w * n, [], bytearray(w * n)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            c = prior[i - n] if i >= n else 0
            pb = prior[i]
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + pb) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + pb) // 2) & 255
            elif kind == 4:
                p = a + pb - c
                pa, pp, pc = abs(p - a), abs(p - pb), abs(p - c)
                line[i] = (line[i] + (a if pa <= pp and pa <= pc else pb if pp <= pc else c)) & 255
        rows.append(bytes(line) if n == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))
        prior = line
    return w, h, b''.join(rows)


def canvas_rgb(shot):
    rgba = base64.b64decode(shot['data'])
    assert set(rgba[3::4]) == {255}, 'the canvas is not opaque'
    rgb = bytearray(len(rgba) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(rgb)


@functools.lru_cache(maxsize=None)
def native_frames(space, quit_at, passes):
    """intro-frames at depth 32: {name: RGB} for frame-N (and outro-61)."""
    out = tempfile.mkdtemp(prefix='web-frames-', dir=WORK)
    args = [os.path.join(BUILD_DIR, 'intro-frames'), '--depth', '32', '--out', out]
    for first, last in space:
        args += ['--space', '%d-%d' % (first, last)]
    if quit_at:
        args += ['--quit-at', str(quit_at)]
    subprocess.run(args + [str(p) for p in passes], check=True, stdout=subprocess.DEVNULL)
    return {name[:-4]: read_bmp(os.path.join(out, name)) for name in os.listdir(out)}


def matches_some(rgb, candidates, name):
    return any(native_frames(space, quit_at, passes)[name] == rgb for space, quit_at, passes in candidates)


def serve(root):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            # Under cut-pack/, intro.pack's transfer breaks off after a third.
            if not self.path.startswith('/cut-pack/intro.pack'):
                return super().do_GET()
            with open(os.path.join(root, 'cut-pack', 'intro.pack'), 'rb') as f:
                data = f.read()
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 3])
            self.wfile.flush()
            # Closed in good order once the third is on its way: a reset
            # would take the bytes in flight with it.
            time.sleep(0.5)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_WR)

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server



WORK = tempfile.mkdtemp(prefix='web-chromium-')
WEB_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web')
CARD_ADDRESS = 'https://intro.example.org/demos/vornholt'

# The page's worklet, loaded 3 s late: as a browser slow to start its audio;
# meanwhile the page is held up for half a second, as a busy machine does.
LATE_WORKLET = r"""
(() => {
    const add = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function (url, ...rest) {
        if (!String(url).includes('sound_worklet'))
            return add.call(this, url, ...rest);
        setTimeout(() => {
            const end = performance.now() + 500;
            while (performance.now() < end);
        }, 1000);
        return new Promise((resolve) => setTimeout(resolve, 3000)).then(() => add.call(this, url, ...rest));
    };
})();
"""

# A worker whose music fails when it is told to play.
THROWING_WORKER = """
handle = ((handle_as_written) => async (msg) => {
    if (msg.play !== undefined)
        throw new Error('the planted fault');
    return handle_as_written(msg);
})(handle);
"""


def append_fault(path):
    with open(path, 'a') as f:
        f.write(THROWING_WORKER)


def truncate(path):
    with open(path, 'rb') as f:
        data = f.read()
    with open(path, 'wb') as f:
        f.write(data[:len(data) // 2])


def setUpModule():
    for name in ('index.html', 'intro.js', 'intro.wasm', 'intro.pack', 'poster.jpg', 'preview.jpg'):
        if not os.path.exists(os.path.join(DIST_DIR, name)):
            raise AssertionError(DIST_DIR + ' has no ' + name + ': build it with ./intro.sh web')
    if not os.path.exists(SINGLE_FILE):
        raise AssertionError('no ' + SINGLE_FILE + ': build it with ./intro.sh web')
    # The page as a visitor gets it, from a sub-path; and copies with a
    # file missing or damaged.
    global BASE, SINGLE, SERVER, SITE
    root = os.path.join(WORK, 'site')
    shutil.copytree(DIST_DIR, os.path.join(root, 'demos', 'vornholt'))
    with open(os.path.join(root, 'tap_recorder.js'), 'w') as f:
        f.write(TAP_RECORDER)
    damage = {'no-pack': ('intro.pack', os.remove), 'short-wasm': ('intro.wasm', truncate),
              'short-js': ('intro.js', truncate), 'no-app': ('app.js', os.remove),
              'short-app': ('app.js', truncate), 'no-css': ('intro.css', os.remove),
              'throwing-worker': ('sound_worker.js', append_fault)}
    for folder, (name, harm) in damage.items():
        shutil.copytree(DIST_DIR, os.path.join(root, folder))
        harm(os.path.join(root, folder, name))
    shutil.copytree(DIST_DIR, os.path.join(root, 'cut-pack'))
    # The page as built with its public address given, for its link card.
    shutil.copytree(DIST_DIR, os.path.join(root, 'card'))
    subprocess.run([shutil.which('node'), os.path.join(WEB_SOURCES, 'page_html.js'),
                    os.path.join(WEB_SOURCES, 'index.html'), os.path.join(root, 'card')],
                   env=dict(os.environ, INTRO_WEB_ADDRESS=CARD_ADDRESS), check=True)
    # The single file from disk, apart from the folder.
    SINGLE = os.path.join(WORK, 'disk', 'vornholt-intro.html')
    os.makedirs(os.path.dirname(SINGLE))
    shutil.copy(SINGLE_FILE, SINGLE)
    SERVER = serve(root)
    SITE = root
    BASE = 'http://127.0.0.1:%d/' % SERVER.server_address[1]


def tearDownModule():
    SERVER.shutdown()
    shutil.rmtree(WORK, ignore_errors=True)


class InChromium(unittest.TestCase):
    """A Chromium for the tests of a class, a tab for each test."""

    @classmethod
    def setUpClass(cls):
        cls.base = BASE
        cls.single = SINGLE
        cls.browser = Chromium(os.path.join(WORK, 'profile-' + cls.__name__))

    def tearDown(self):
        self.browser.close_pages()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open_loaded(self, url, before_load=AUDIO_TAP):
        b = self.browser
        s = b.open_page(url, before_load=before_load)
        wait_for(b, s, visible('stage') + " && document.querySelector('.invite')?.checkVisibility()", 30,
                 'the program to load')
        return s


class Live(InChromium):
    """What measures the pass rate, or the music at the output against render_song's or against the
    picture, live: never beside other tests that measure time."""

    def test_the_intro_from_start_screen_to_end_screen(self):
        for name, url in (('served', self.base + 'demos/vornholt/'), ('single file', 'file://' + self.single)):
            with self.subTest(name):
                self.whole_showing(url)

    def whole_showing(self, url):
        b = self.browser
        s = b.open_page(url, before_load=AUDIO_TAP)
        wait_for(b, s, "document.readyState === 'complete'", 10, 'the page to load')
        start_text = shown_text(b, s, 'start')
        self.assertIn('CRACKED BY VORNHOLT', start_text)
        wait_for(b, s, "document.querySelector('.invite')?.checkVisibility()", 30, 'the invitation')
        self.assertIn('Click or press a key to start', shown_text(b, s, 'start'))
        self.assertEqual(evaluate(b, s, 'introPass()'), 0)
        self.assertFalse(evaluate(b, s, visible('message')), shown_text(b, s, 'message'))

        # A click starts it; it is not the click that ends it. The music
        # starts with it, and no note says otherwise.
        click(b, s)
        wait_for(b, s, 'introPass() > 0', 10, 'the first pass after the click')
        wait_for(b, s, '__audio_tap.blocks.some((b) => b.left.some((v) => v !== 0))', 20, 'the music')
        self.assertFalse(evaluate(b, s, visible('start')))
        self.assertFalse(evaluate(b, s, visible('end')), 'the starting click ended it')
        wait_for(b, s, '!' + visible('message'), 2, 'no note once the music plays')

        # Passes a second over 2.5 s of the live page: 60 in one of a few
        # stretches, however busy the machine is in the others.
        rates = pass_rates(b, s)
        print('passes a second: %s' % ', '.join('%.2f' % r for r in rates), file=sys.stderr)
        self.assertTrue(any(57 <= r <= 63 for r in rates), rates)

        # Frames read from the canvas, without Space so far.
        shots = []
        for _ in range(3):
            shots.append(evaluate(b, s, READ_CANVAS))
            time.sleep(0.4)
        for shot in shots:
            self.assertEqual((shot['width'], shot['height']), (640, 480))

        # Space held for a second: the first pass it is held over comes right
        # after the key, the last right before its release. Besides the
        # passes around each key, the pass named as the page takes it, by a
        # listener of the test's that runs after the page's.
        evaluate(b, s, "window.__space = []; for (const t of ['keydown', 'keyup']) document.addEventListener(t, "
                 "(e) => { if (e.code === 'Space' && !e.repeat) __space.push(introPass()); }); 1")
        before = evaluate(b, s, 'introPass()')
        key(b, s, 'keyDown', ' ', 'Space', 32)
        after = evaluate(b, s, 'introPass()')
        time.sleep(1)
        release_before = evaluate(b, s, 'introPass()')
        key(b, s, 'keyUp', ' ', 'Space', 32)
        release_after = evaluate(b, s, 'introPass()')
        named = evaluate(b, s, '__space')
        time.sleep(0.3)
        raced = evaluate(b, s, READ_CANVAS)

        # Another key ends it: the exit transition, then silence and the end screen.
        # Pressed while the music sounds: after the reads of the canvas have
        # stalled the page for over 3 s, the music is silent until the picture
        # has caught up with it, and a fade heard from there is what is checked.
        wait_for(b, s, '__audio_tap.blocks.slice(-8).every((b) => b.left.some((v) => v !== 0))', 10,
                 'the music sounding before the key')
        key_frame = evaluate(b, s, '__audio_tap.context.currentTime') * RATE
        quit_before = evaluate(b, s, 'introPass()')
        press(b, s, 'a', 'KeyA', 65)
        quit_after = evaluate(b, s, 'introPass()')
        wait_for(b, s, visible('end'), 5, 'the end screen')
        self.assertIn('again', shown_text(b, s, 'end'))
        last = evaluate(b, s, READ_CANVAS)
        # The key is looked at after each pass: the one after it is the last.
        self.assertIn(last['pass'], range(quit_before + 1, quit_after + 2))
        time.sleep(1)
        recorded = Recording(evaluate(b, s, '__audio_tap.take()'))
        first_end = evaluate(b, s, 'introPass()')
        # Started again from the end screen, without reloading, by a tap,
        # from its first passes, its picture keeping to the clock as the
        # music joins and its music with it; another tap ends it.
        evaluate(b, s, "__audio_tap.blocks = []; window.__tapped = null; document.addEventListener('click', "
                 "(e) => { __tapped = __tapped || e.timeStamp; }); 1")
        tap(b, s)
        wait_for(b, s, "introPass() > 0", 10, 'the intro to start again')
        self.assertLess(evaluate(b, s, 'introPass()'), 60)
        time.sleep(0.7)
        self.assertFalse(evaluate(b, s, visible('end')), 'the starting tap ended it')
        wait_for(b, s, '__audio_tap.blocks.slice(-8).every((b) => b.left.some((v) => v !== 0))', 10,
                 'the music of the second showing')
        time.sleep(1)
        # From the tap, the first pass comes with the next display frame.
        t0, (t1, p1) = evaluate(b, s, "new Promise((done) => requestAnimationFrame(() => "
                                "done([__tapped, [performance.now(), introPass()]])))")
        lag = (t1 - t0) * 60 / 1000 - p1
        print('second showing: the picture %.1f passes behind the clock since the tap, the music joined'
              % lag, file=sys.stderr)
        self.assertLess(lag, 4, 'the picture waited for the music')
        self.assert_music_with_picture(b, s, 'in a second showing')
        again_key = evaluate(b, s, '__audio_tap.context.currentTime') * RATE
        tap(b, s)
        wait_for(b, s, visible('end'), 5, 'the end screen after a tap')
        time.sleep(1)
        again = Recording(evaluate(b, s, '__audio_tap.take()'))
        again_end = evaluate(b, s, 'introPass()')
        # All of it under the page's strict policy, nothing blocked.
        policy = evaluate(b, s, "document.querySelector('meta[http-equiv=Content-Security-Policy]')?.content")
        self.assertIn("default-src 'none'", policy or '')
        self.assertEqual(evaluate(b, s, '__blocked'), [], 'the page\'s policy blocked what it loads')

        # The pictures against intro-frames, made now that the page is done
        # with its live part, which the machine's other work would disturb:
        # a run for each span Space may have been held over, the span the
        # listener names first, each with the shots before it, the raced
        # picture after it and the exit transition after the last pass.
        held = [((first, last_held),) for first in range(before + 1, after + 2)
                for last_held in range(release_before, release_after + 1)]
        likely = tuple(named) and ((named[0] + 1, named[-1]),)
        held.sort(key=lambda space: space != likely)
        passes = tuple(sorted(shot['pass'] for shot in shots)) + (raced['pass'],)
        candidates = [(space, last['pass'], passes) for space in held]
        expected = native_frames(*candidates[0])
        for shot in shots:
            self.assertEqual(canvas_rgb(shot), expected['frame-%d' % shot['pass']],
                             'the canvas at pass %d' % shot['pass'])
        self.assertTrue(matches_some(canvas_rgb(raced), candidates, 'frame-%d' % raced['pass']),
                        'the canvas at pass %d is no picture of Space held from pass %d-%d to %d-%d'
                        % (raced['pass'], before + 1, after + 1, release_before, release_after))
        dark = canvas_rgb(last)
        self.assertLess(sum(dark) / len(dark), 8, 'the canvas is not dark at the end')
        self.assertTrue(matches_some(dark, candidates, 'outro-61'),
                        'the canvas at the end is not the exit transition\'s last picture after pass %d'
                        % last['pass'])
        self.check_music(recorded, key_frame, first_end)
        self.check_music(again, again_key, again_end)

    def check_music(self, recorded, key_frame, last_pass):
        self.assertEqual(recorded.odd, 0, 'samples that are no 16-bit values reached the output')
        first_sound = recorded.first_sound()
        whole_song = song(recorded.frames // RATE + 4)
        at = recorded.song_frame_at(first_sound, whole_song)
        self.assertIsNotNone(at, 'the music at the output is nowhere in render_song\'s output')
        key_at = recorded.index_at(key_frame)
        self.assertIsNotNone(key_at, 'the key is outside the recording')
        # Up to the key every frame is the song's next one. Quanta the audio
        # thread never rendered (a starved machine) leave gaps in its clock,
        # which the music skips to keep to the picture; where the music
        # waited for a stalled picture it is silent. Nothing else is
        # skipped: a dropout fails.
        data, pos, i, skipped, waited = recorded.data, at, first_sound, 0, 0
        while i < key_at:
            frame = data[4 * i:4 * i + 4]
            if i % 128 == 0 and i > 0:
                gap = recorded.block_frames[i // 128] - recorded.block_frames[i // 128 - 1] - 128
                if gap and frame == whole_song[4 * (pos + gap):4 * (pos + gap + 1)] and frame != b'\0' * 4:
                    pos += gap
                    skipped += gap
            if frame == whole_song[4 * pos:4 * pos + 4]:
                pos += 1
            elif frame == b'\0' * 4:
                waited += 1
            else:
                break
            i += 1
        print('music: from song frame %d on, equal up to %.3f s before the key, the key %.3f s in; %d frames '
              'recorded, %d gaps in the audio clock skipping %d frames; %d silent frames waiting'
              % (at, (key_at - i) / RATE, (key_at - first_sound) / RATE, recorded.frames, len(recorded.gaps),
                 skipped, waited), file=sys.stderr)
        self.assertGreaterEqual(i, key_at, 'the music differs from render_song %.3f s before the key'
                                % ((key_at - i) / RATE))
        # Then turned down as the exit transition does it: from where it
        # first departs from the song, within a second of the key, still
        # sounding for 0.2 s, and under 0.28 of the song's level from 0.4 s
        # on and 0.01 from 0.55 s, which a busy page cannot delay.
        while i < recorded.frames and data[4 * i:4 * i + 4] == whole_song[4 * pos:4 * pos + 4]:
            i += 1
            pos += 1
        self.assertLess(i, key_at + RATE, 'the music went on as before for a second after the key')
        # The exit transition's first pass turns it down from its own song
        # frame on (or the next pass's, when a frame ran two), and each pass
        # of it at its volume: 1 - 0.03 n over passes 1-33, 658/65536 after.
        boundary = (last_pass + 1) * PASS_FRAMES
        print('music turned down from song frame %d, the first pass of the exit transition at %d'
              % (pos, boundary), file=sys.stderr)
        self.assertGreaterEqual(pos, boundary - 2, 'the music turned down before the exit transition')
        self.assertLessEqual(pos, boundary + PASS_FRAMES + PASS_FRAMES // 2, 'the music turned down late')
        apart_db = []
        for n in range(1, 41):
            song_at = (last_pass + n) * PASS_FRAMES + 32
            full = rms(whole_song[4 * song_at:4 * (song_at + PASS_FRAMES - 64)])
            heard_at = i + song_at - pos
            if full < 100 or heard_at < i:
                continue
            heard = rms(data[4 * heard_at:4 * (heard_at + PASS_FRAMES - 64)])
            volume = (65536 - 1966 * min(n, 33)) / 65536
            apart_db.append((n, 20 * math.log10(max(heard, 1e-9) / (full * volume))))
        print('the fade against the exit transition\'s volume, dB a pass: %s'
              % ' '.join('%d:%+.2f' % a for a in apart_db), file=sys.stderr)
        self.assertGreater(len(apart_db), 20)
        for n, db in apart_db:
            self.assertLessEqual(abs(db), 1, 'the fade %.2f dB off the volume of its pass %d' % (db, n))

        def under_song(first, last):
            heard = rms(data[4 * (i + first):4 * (i + last)])
            full = rms(whole_song[4 * (pos + first):4 * (pos + last)])
            return 20 * math.log10(full / max(heard, 1e-9))
        start, fading = under_song(0, int(0.2 * RATE)), under_song(int(0.4 * RATE), int(0.8 * RATE))
        print('music turned down %.3f s after the key: %.1f dB under the song over 0.2 s, %.1f dB over 0.4-0.8 s '
              'after' % ((i - key_at) / RATE, start, fading), file=sys.stderr)
        self.assertLess(start, 12, 'the music stopped at the key instead of fading')
        self.assertGreaterEqual(fading, 15, 'the music was not turned down after the key')
        self.assertFalse(any(data[-4 * RATE // 2:]), 'the music did not stop at the end')

    def test_without_web_audio_its_own_clock_keeps_60_passes(self):
        # No music ever joins, so the page's own clock paces it throughout;
        # the note names why it is silent.
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/',
                             before_load='delete window.AudioContext; delete window.webkitAudioContext;')
        click(b, s)
        wait_for(b, s, 'introPass() > 0', 10, 'the first pass after the click')
        rates = pass_rates(b, s)
        print('passes a second without Web Audio: %s' % ', '.join('%.2f' % r for r in rates), file=sys.stderr)
        self.assertTrue(any(57 <= r <= 63 for r in rates), rates)
        text = wait_for(b, s, visible('message') + " && document.getElementById('message').innerText", 5,
                        'the note on the silence')
        self.assertIn('Web Audio', text)

    def test_music_that_starts_late_joins_the_picture(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/', before_load=AUDIO_TAP + LATE_WORKLET)
        click(b, s)
        # The picture at once, a note while there is no music, gone when it comes.
        wait_for(b, s, 'introPass() > 0', 2, 'the picture to start at once')
        note = wait_for(b, s, visible('message') + " && document.getElementById('message').innerText", 10,
                        'a note that there is no music')
        self.assertIn('music', note)
        wait_for(b, s, '__audio_tap.blocks.some((b) => b.left.some((v) => v !== 0))', 20, 'the music')
        wait_for(b, s, '!' + visible('message'), 2, 'the note to go')
        self.assertGreater(evaluate(b, s, 'introPass()'), 60)
        # Where the music is against the picture, a few times over.
        self.assert_music_with_picture(b, s, 'after a late start')

    def assert_music_with_picture(self, b, s, when):
        looks = []
        for _ in range(7):
            time.sleep(0.3)
            looks.append(evaluate(b, s, PASS_AND_PLAYED))
        time.sleep(0.3)
        recorded = Recording(evaluate(b, s, '__audio_tap.take()'))
        whole_song = song(recorded.frames // RATE + evaluate(b, s, 'introPass()') // 60 + 4)
        apart = []
        for shown, played in looks:
            index = recorded.index_at(played)
            self.assertIsNotNone(index, 'the music heard is not in the recording')
            at = recorded.song_frame_at(index, whole_song, shown * PASS_FRAMES)
            self.assertIsNotNone(at, 'the music heard is nowhere in render_song\'s output')
            apart.append(at / PASS_FRAMES - shown)
        apart.sort()
        print('music ahead of the picture %s, in passes: %s' % (when, ', '.join('%.2f' % a for a in apart)),
              file=sys.stderr)
        # The pass drawn is the one whose song frame the page's own clock,
        # carried on from the context's, has reached: up to a pass ahead of
        # the context's frame, so the music is from 0 to 1 pass ahead of the
        # picture, 0.2-0.4 in the middle; a picture a pass early puts it
        # at -0.3.
        self.assertGreaterEqual(apart[3], -0.1, 'the picture ahead of the music by %.2f passes' % -apart[3])
        self.assertLessEqual(apart[3], 1.5, 'the music ahead of the picture by %.2f passes' % apart[3])

    def test_hidden_tab_pauses_picture_and_music_together(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        click(b, s)
        wait_for(b, s, '__audio_tap.blocks.some((b) => b.left.some((v) => v !== 0))', 20, 'the music')
        time.sleep(1)
        # Another tab in front for 3 s.
        hidden_at = evaluate(b, s, 'introPass()')
        other = b.send('Target.createTarget', url='about:blank')['targetId']
        wait_for(b, s, 'document.hidden', 10, 'the tab to be hidden')
        time.sleep(3)
        b.send('Target.closeTarget', targetId=other)
        wait_for(b, s, '!document.hidden', 10, 'the tab to show again')
        wait_for(b, s, 'introPass() > %d' % (hidden_at + 60), 10, 'the intro to go on')
        self.assertLess(evaluate(b, s, 'introPass()'), hidden_at + 3 * 60, 'the picture caught up the hidden time')
        self.assert_music_with_picture(b, s, 'after a hidden tab')

class Gestures(InChromium):
    """Clicks, taps, keys and the controls on the running intro, which measure no time: beside the
    other tests."""

    def test_start_gestures_do_not_end_it(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        # The pass the page names right after the event that started it, by
        # a listener of the test's that runs after the page's.
        evaluate(b, s, "for (const t of ['click', 'keydown']) document.addEventListener(t, () => { "
                 "if (document.getElementById('start').hidden && document.getElementById('end').hidden) "
                 "window.__started.push(introPass()); }); 1")
        # Each started from the start or end screen, from its first passes;
        # keys with Ctrl or Alt are the browser's; then a key ends it.
        for name, gesture in (('a double-click', double_click), ('a double tap', double_tap),
                              ('Enter held', held_enter)):
            with self.subTest(name):
                evaluate(b, s, 'window.__started = []')
                gesture(b, s)
                wait_for(b, s, 'introPass() > 0', 10, 'the intro to start')
                self.assertLess(evaluate(b, s, '__started[0]'), 60, 'the pass named as it starts')
                for letter, code, key_code, modifiers in (('a', 'KeyA', 65, 2), ('d', 'KeyD', 68, 1)):
                    press(b, s, letter, code, key_code, modifiers)
                wait_for(b, s, 'introPass() > 150', 20, '150 passes')
                self.assertFalse(evaluate(b, s, visible('end')), name + ', Ctrl+A or Alt+D ended it')
                press(b, s, 'Enter', 'Enter', 13)
                wait_for(b, s, visible('end'), 5, 'a later Enter to end it')

    def test_a_held_touch_races_the_scroller_and_a_tap_ends_it(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        tap(b, s)
        wait_for(b, s, 'introPass() > 60', 20, 'the intro to run')
        b.send('Input.dispatchTouchEvent', s, type='touchStart', touchPoints=[{'x': 650, 'y': 500}])
        time.sleep(1)
        b.send('Input.dispatchTouchEvent', s, type='touchEnd', touchPoints=[])
        time.sleep(0.3)
        raced = evaluate(b, s, READ_CANVAS)
        self.assertFalse(evaluate(b, s, visible('end')), 'the held touch ended it')
        tap(b, s)
        wait_for(b, s, visible('end'), 5, 'the end screen after a tap')
        # The scroller is elsewhere than it would be without the race.
        plain = native_frames((), 0, (raced['pass'],))['frame-%d' % raced['pass']]
        self.assertTrue(canvas_rgb(raced) != plain, 'the held touch did not race the scroller')

    def test_the_controls_neither_start_nor_end_it(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        sounding = '__audio_tap.blocks.slice(-20).some((b) => b.left.some((v) => v !== 0))'

        def click_on(element):
            x, y = evaluate(b, s, "(() => { const r = document.getElementById('%s').getBoundingClientRect(); "
                            "return [r.left + r.width / 2, r.top + r.height / 2]; })()" % element)
            click(b, s, x, y)

        # Tab reaches the Start button, then the controls, 44 px or more,
        # and starts nothing.
        for element in ('start-button', 'mute'):
            key(b, s, 'keyDown', 'Tab', 'Tab', 9)
            key(b, s, 'keyUp', 'Tab', 'Tab', 9)
            self.assertEqual(evaluate(b, s, 'document.activeElement.id'), element)
        self.assertTrue(evaluate(b, s, "[...document.querySelectorAll('.control, #start-button')].every((c) => "
                                 "c.getBoundingClientRect().width >= 44 && c.getBoundingClientRect().height >= 44)"))
        # The mute button neither starts it nor ends it, and silences it.
        click_on('mute')
        time.sleep(0.5)
        self.assertEqual(evaluate(b, s, 'introPass()'), 0, 'the mute button started it')
        click(b, s)
        wait_for(b, s, 'introPass() > 120', 20, 'the intro to run')
        self.assertFalse(evaluate(b, s, sounding), 'sound with the sound off')
        click_on('mute')
        wait_for(b, s, sounding, 10, 'the sound back on')
        self.assertFalse(evaluate(b, s, visible('end')), 'the mute button ended it')

    def ax_button(self, s, name):
        """The button the accessibility tree names so, with its properties."""
        b = self.browser
        b.send('DOM.enable', s)
        b.send('Accessibility.enable', s)
        root = b.send('DOM.getDocument', s)['root']['nodeId']
        found = [n for n in b.send('Accessibility.queryAXTree', s, nodeId=root, accessibleName=name,
                                   role='button')['nodes'] if not n.get('ignored')]
        return found[0] if found else None

    def test_a_start_for_keyboards_and_screen_readers(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        status = "document.getElementById('status').innerText"
        self.assertEqual(evaluate(b, s, "document.getElementById('status').getAttribute('role')"), 'status')
        self.assertIn('ready', wait_for(b, s, status, 5, 'the invitation announced'))
        # The Sound button: one name, its state pressed while the sound is on.
        sound = self.ax_button(s, 'Sound')
        self.assertIsNotNone(sound, 'no button named Sound')
        pressed = lambda node: {p['name']: p['value']['value'] for p in node['properties']}.get('pressed')
        self.assertEqual(pressed(sound), 'true')
        # The Start button by its role and name, 44 px or more, started from
        # the keyboard: focused, then Enter.
        start = self.ax_button(s, 'Start')
        self.assertIsNotNone(start, 'no button named Start')
        b.send('DOM.focus', s, backendNodeId=start['backendDOMNodeId'])
        self.assertGreaterEqual(evaluate(b, s, "Math.min(document.activeElement.offsetWidth, "
                                         "document.activeElement.offsetHeight)"), 44)
        key(b, s, 'keyDown', 'Enter', 'Enter', 13)
        key(b, s, 'keyUp', 'Enter', 'Enter', 13)
        wait_for(b, s, 'introPass() > 60', 10, 'the Start button to start it')
        self.assertFalse(evaluate(b, s, visible('end')), 'the Enter that started it ended it')
        press(b, s, 'a', 'KeyA', 65)
        self.assertIn('ended', wait_for(b, s, visible('end') + ' && ' + status, 5, 'the end announced'))
        self.assertIsNotNone(self.ax_button(s, 'Watch again'), 'no button to watch it again')
        click(b, s, *evaluate(b, s, "(() => { const r = document.getElementById('mute').getBoundingClientRect(); "
                              "return [r.left + r.width / 2, r.top + r.height / 2]; })()"))
        self.assertEqual(pressed(self.ax_button(s, 'Sound')), 'false', 'the Sound button muted, still pressed')

    def test_touch_words_on_a_touch_screen(self):
        b = self.browser
        s = b.new_page()
        b.send('Emulation.setTouchEmulationEnabled', s, enabled=True, maxTouchPoints=5)
        b.send('Emulation.setEmulatedMedia', s, features=[{'name': 'pointer', 'value': 'coarse'},
                                                         {'name': 'hover', 'value': 'none'}])
        b.send('Page.enable', s)
        b.send('Page.navigate', s, url=self.base + 'demos/vornholt/')
        wait_for(b, s, "document.querySelector('.invite')?.checkVisibility()", 30, 'the invitation')
        text = shown_text(b, s, 'start')
        for words in ('Tap to start', 'Hold a finger down'):
            self.assertIn(words, text)
        for words in ('key', 'Space', 'click'):
            self.assertNotIn(words, text)

    def test_asked_for_less_motion_it_waits_for_the_start_button(self):
        b = self.browser
        s = b.new_page()
        b.send('Emulation.setEmulatedMedia', s, features=[{'name': 'prefers-reduced-motion', 'value': 'reduce'}])
        b.send('Page.enable', s)
        b.send('Page.navigate', s, url=self.base + 'demos/vornholt/')
        wait_for(b, s, "document.querySelector('.invite')?.checkVisibility()", 30, 'the invitation')
        self.assertTrue(evaluate(b, s, visible('motion-reduced')), 'no notice for less motion')
        self.assertFalse(evaluate(b, s, visible('motion')))
        self.assertIn('Start button', shown_text(b, s, 'start'))
        # A stray key and a stray click start nothing; the key brings the
        # focus to the Start button, which starts it.
        press(b, s, 'a', 'KeyA', 65)
        click(b, s, 40, 40)
        time.sleep(0.5)
        self.assertEqual(evaluate(b, s, 'introPass()'), 0, 'a stray key or click started it')
        self.assertEqual(evaluate(b, s, 'document.activeElement.id'), 'start-button')
        press(b, s, 'Enter', 'Enter', 13)
        wait_for(b, s, 'introPass() > 30', 10, 'the Start button to start it')

    def test_a_held_quitting_key_starts_nothing(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        click(b, s)
        wait_for(b, s, 'introPass() > 60', 10, 'the intro to run')
        # The key that ends it held for 2.5 s, the keyboard repeating it
        # through the exit transition and on the end screen.
        key(b, s, 'keyDown', 'a', 'KeyA', 65)
        for _ in range(50):
            time.sleep(0.05)
            key(b, s, 'keyDown', 'a', 'KeyA', 65, repeat=True)
        self.assertTrue(evaluate(b, s, visible('end')), 'no end screen: the held key started it again')
        time.sleep(0.5)
        self.assertTrue(evaluate(b, s, visible('end')), 'the held key started it again')
        key(b, s, 'keyUp', 'a', 'KeyA', 65)
        # Pressed again, it starts it.
        press(b, s, 'a', 'KeyA', 65)
        wait_for(b, s, '!' + visible('end') + ' && introPass() > 0 && introPass() < 120', 10, 'a new showing')

class Page(InChromium):
    """The page around the intro: its layout, its loading, its notes and what it is without its
    style sheet or JavaScript."""

    def test_the_picture_fits_the_viewport(self):
        b = self.browser
        s = b.open_page(self.base + 'demos/vornholt/')
        # (what, CSS width, height, device pixels a CSS pixel, a phone,
        # the picture's width in device pixels): the largest whole number
        # of device pixels a pixel that fits, under 1 when none does; the
        # largest fit, sharp, when the whole number would lose a quarter of
        # it (portrait: 390 x 3 = 1170; 1366 x 768: 716 px above the
        # 44 px controls 8 px off the edge, 954.7 wide; 1280 x 720: 668 px
        # above them, 890.7 wide, 1113.3 device pixels at 125 %).
        cases = [('laptop', 1280, 720, 1, False, 668 * 4 / 3),
                 ('1366 x 768 laptop', 1366, 768, 1, False, 716 * 4 / 3),
                 ('1600 x 900 panel at 125 %', 1280, 720, 1.25, False, 668 * 1.25 * 4 / 3),
                 ('laptop at 150 %', 1280, 720, 1.5, False, 1280),
                 ('laptop at 125 %', 1536, 864, 1.25, False, 1280),
                 ('big screen', 1920, 1080, 1, False, 1280),
                 ('4K at 200 %', 1920, 1080, 2, False, 2560),
                 ('small window', 480, 600, 1, False, 480),
                 ('phone portrait', 390, 844, 3, True, 1170),
                 ('phone landscape', 844, 390, 3, True, 1280),
                 ('phone portrait again', 390, 844, 3, True, 1170)]
        for what, width, height, ratio, phone, expected in cases:
            with self.subTest(what):
                b.send('Emulation.setDeviceMetricsOverride', s, width=width, height=height,
                       deviceScaleFactor=ratio, mobile=phone)
                b.send('Emulation.setTouchEmulationEnabled', s, enabled=phone, maxTouchPoints=5 if phone else 1)
                if what == 'phone portrait':
                    # Opened on the phone: its layout takes the page's width from the start.
                    b.send('Page.reload', s)
                    wait_for(b, s, "document.readyState === 'complete' && innerWidth === %d" % width, 10,
                             'the page on a phone')
                look = ("(() => { const r = document.getElementById('stage').getBoundingClientRect(), "
                        "v = visualViewport; return {r: [r.left, r.top, r.width, r.height], "
                        "v: [v.width, v.height], inner: innerWidth, wide: document.documentElement.scrollWidth, "
                        "ratio: devicePixelRatio, covered: (() => { const c = document.getElementById('controls')"
                        ".getBoundingClientRect(); return c.top < r.bottom && c.left < r.right && c.bottom > r.top "
                        "&& c.right > r.left; })()}; })()")
                wait_for(b, s, '((g) => g.r[2] * g.ratio > %g && g.r[2] * g.ratio < %g && '
                         'Math.abs(g.r[0] + g.r[2] / 2 - g.v[0] / 2) <= 1)(%s)' % (expected - 0.5, expected + 0.5, look),
                         5, 'the picture %d device pixels wide, centred' % expected)
                got = evaluate(b, s, look)
                left, top, w, h = got['r']
                print('%s: picture %.1fx%.1f at %.1f,%.1f in %s' % (what, w, h, left, top, got['v']),
                      file=sys.stderr)
                self.assertAlmostEqual(w * ratio, expected, delta=0.1)
                fits = min(width / 640, height / 480) * 640 * ratio
                self.assertGreaterEqual(w * ratio, 0.75 * fits, 'under three quarters of the fit')
                self.assertAlmostEqual(h * 4, w * 3, delta=0.2)
                self.assertAlmostEqual(left * ratio, round(left * ratio), delta=0.1, msg='not on a device pixel')
                self.assertGreaterEqual(left, 0)
                self.assertGreaterEqual(top, 0)
                self.assertLessEqual(left + w, got['v'][0] + 0.01)
                self.assertLessEqual(top + h, got['v'][1] + 0.01)
                self.assertEqual(got['inner'], width, 'the page is wider than the screen')
                self.assertFalse(got['covered'], 'the controls cover the picture')
                self.assertLessEqual(got['wide'], width)
        b.send('Emulation.clearDeviceMetricsOverride', s)

    def test_the_link_card(self):
        b = self.browser
        tags = ("Object.fromEntries([...document.querySelectorAll('meta[property], meta[name]')].map((m) => "
                "[m.getAttribute('property') || m.name, m.content]))")
        # Built with its address: every address absolute, the picture 2:1,
        # a JPEG within 300 KB, described; an icon for home screens.
        s = b.open_page(self.base + 'card/')
        wait_for(b, s, "document.readyState === 'complete'", 10, 'the page')
        card = evaluate(b, s, tags)
        address = CARD_ADDRESS + '/'
        for tag, value in (('og:url', address), ('og:image', address + 'preview.jpg'),
                           ('twitter:image', address + 'preview.jpg'), ('og:image:width', '1200'),
                           ('og:image:height', '630'), ('twitter:card', 'summary_large_image')):
            self.assertEqual(card.get(tag), value, tag)
        for tag in ('og:image:alt', 'twitter:image:alt', 'og:title', 'og:description'):
            self.assertGreater(len(card.get(tag, '')), 10, tag)
        got = evaluate(b, s, "(async () => { const r = await fetch('preview.jpg'); const data = new Uint8Array("
                       "await r.clone().arrayBuffer()); const picture = await createImageBitmap(await r.blob()); "
                       "const icon = document.querySelector('link[rel=apple-touch-icon]'); "
                       "const i = await createImageBitmap(await (await fetch(icon.href)).blob()); "
                       "return [data.length, data[0], data[1], picture.width, picture.height, i.width, i.height]; })()")
        print('card: %d bytes, %dx%d; touch icon %dx%d' % (got[0], got[3], got[4], got[5], got[6]), file=sys.stderr)
        self.assertLessEqual(got[0], 300000)
        self.assertEqual(got[1:], [0xff, 0xd8, 1200, 630, 180, 180])
        # The single file points at no picture it does not carry.
        s = b.open_page('file://' + self.single)
        wait_for(b, s, "document.readyState === 'complete'", 10, 'the single file')
        card = evaluate(b, s, tags)
        self.assertEqual([t for t in card if 'image' in t or t == 'og:url'], [])
        self.assertEqual(card.get('twitter:card'), 'summary')

    def test_the_poster_first_on_a_slow_link(self):
        b = self.browser
        s = b.new_page()
        b.send('Network.enable', s)
        b.send('Network.setCacheDisabled', s, cacheDisabled=True)
        # 400 kbit/s.
        b.send('Network.emulateNetworkConditions', s, offline=False, latency=20, downloadThroughput=50000,
               uploadThroughput=-1)
        b.send('Page.enable', s)
        b.send('Page.addScriptToEvaluateOnNewDocument', s, source=(
            "window.__painted = []; new PerformanceObserver((l) => { for (const e of l.getEntries()) "
            "__painted.push([e.url, e.startTime]); }).observe({type: 'largest-contentful-paint', buffered: true});"))
        first = len(b.events)
        b.send('Page.navigate', s, url=self.base + 'demos/vornholt/')
        painted = wait_for(b, s, "typeof __painted === 'object' && __painted.find((p) => p[0].endsWith('poster.jpg'))",
                           10, 'the poster drawn')
        print('poster drawn %.2f s after the page was asked for' % (painted[1] / 1000), file=sys.stderr)
        self.assertLess(painted[1], 2000)
        # The program and the pack asked for once the poster is in; the
        # progress bar counts the bytes of every file the start needs.
        wait_for(b, s, "document.getElementById('loading').innerText.includes('MB')", 10, 'the progress bar')
        total = evaluate(b, s, "document.getElementById('loading').innerText")
        with b.lock:
            events = [e for e in b.events[first:] if e.get('sessionId') == s]
        asked = {e['params']['requestId']: (e['params']['request']['url'], e['params']['timestamp'])
                 for e in events if e['method'] == 'Network.requestWillBeSent'}
        done = {e['params']['requestId']: e['params']['timestamp'] for e in events
                if e['method'] == 'Network.loadingFinished'}
        by_name = {url.rsplit('/', 1)[1]: (at, done.get(rid)) for rid, (url, at) in asked.items()}
        self.assertIsNotNone(by_name['poster.jpg'][1])
        for name in ('intro.wasm', 'intro.pack'):
            self.assertGreaterEqual(by_name[name][0], by_name['poster.jpg'][1], name + ' before the poster')
        needed = [n for n in by_name if n not in ('', 'index.html', 'favicon.png', 'apple-touch-icon.png')]
        needed.append('sound_worker.js')
        size = sum(os.path.getsize(os.path.join(DIST_DIR, n)) for n in set(needed))
        self.assertIn('of %.1f MB' % (size / 1e6), total)

    def test_the_single_file_asks_for_nothing(self):
        # Opened from disk and played, with every file it needs inside it,
        # under its policy.
        b = self.browser
        s = b.new_page()
        b.send('Network.enable', s)
        b.send('Page.enable', s)
        b.send('Page.addScriptToEvaluateOnNewDocument', s, source=AUDIO_TAP)
        first = len(b.events)
        b.send('Page.navigate', s, url='file://' + self.single)
        wait_for(b, s, "document.querySelector('.invite')?.checkVisibility()", 30, 'the invitation')
        click(b, s)
        wait_for(b, s, '__audio_tap.blocks.some((b) => b.left.some((v) => v !== 0))', 20, 'the music')
        time.sleep(0.5)
        with b.lock:
            asked = [e['params']['request']['url'] for e in b.events[first:]
                     if e.get('sessionId') == s and e['method'] == 'Network.requestWillBeSent']
        files = [u for u in asked if not u.startswith(('data:', 'blob:')) and u != 'file://' + self.single]
        self.assertEqual(files, [], 'the single file asked for files')
        self.assertEqual(evaluate(b, s, '__blocked'), [])

    def test_whole_multiples_show_the_picture_pixel_for_pixel(self):
        b = self.browser
        s = self.open_loaded(self.base + 'demos/vornholt/')
        for width, height, ratio in ((1920, 1080, 1), (1280, 720, 1.5)):
            with self.subTest('%dx%d at %g' % (width, height, ratio)):
                b.send('Emulation.setDeviceMetricsOverride', s, width=width, height=height,
                       deviceScaleFactor=ratio, mobile=False)
                wait_for(b, s, "document.getElementById('sharp').hidden && "
                         "Math.abs(document.getElementById('stage').getBoundingClientRect().width * devicePixelRatio - 1280) "
                         "< 0.5", 5, 'a 2x fit')
                if evaluate(b, s, 'introPass()') == 0:
                    click(b, s)
                    wait_for(b, s, 'introPass() > 200', 20, 'the intro to run')
                # The page's drawing held, so the screen and the canvas show one pass.
                evaluate(b, s, 'window.__frame = requestAnimationFrame; window.requestAnimationFrame = (f) => '
                         '{ window.__held = f; }; new Promise((done) => setTimeout(done, 100))')
                shot = evaluate(b, s, READ_CANVAS)
                left, top = evaluate(b, s, "(() => { const r = document.getElementById('stage')"
                                     ".getBoundingClientRect(); return [r.left, r.top]; })()")
                png = base64.b64decode(b.send('Page.captureScreenshot', s, format='png', clip={
                    'x': left, 'y': top, 'width': 1280 / ratio, 'height': 960 / ratio, 'scale': 1})['data'])
                evaluate(b, s, 'window.requestAnimationFrame = __frame; requestAnimationFrame(__held); 1')
                w, h, screen = read_png(png)
                self.assertEqual((w, h), (1280, 960))
                frame = native_frames((), 0, (shot['pass'],))['frame-%d' % shot['pass']]
                self.assertEqual(canvas_rgb(shot), frame, 'the canvas is not intro-frames\' picture')
                doubled = b''.join(row for y in range(480) for row in [b''.join(
                    frame[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3] * 2 for x in range(640))] * 2)
                self.assertEqual(screen, doubled, 'the screen is not the picture doubled')
        b.send('Emulation.clearDeviceMetricsOverride', s)

    def test_an_early_click_on_a_slow_load(self):
        b = self.browser
        s = b.new_page()
        b.send('Network.enable', s)
        b.send('Network.setCacheDisabled', s, cacheDisabled=True)
        b.send('Network.emulateNetworkConditions', s, offline=False, latency=20, downloadThroughput=400000,
               uploadThroughput=-1)
        b.send('Page.enable', s)
        b.send('Page.navigate', s, url=self.base + 'demos/vornholt/')
        # A progress bar in bytes, and no invitation until it can be acted on.
        text = wait_for(b, s, "(() => { const p = document.getElementById('progress'); return p && p.value > 0.05 "
                        "&& p.value < 0.9 && document.getElementById('loading').innerText; })()", 20,
                        'the progress bar to move')
        self.assertIn('MB', text)
        self.assertFalse(evaluate(b, s, "document.querySelector('.invite')?.checkVisibility()"),
                         'the invitation shows before the intro can start')
        click(b, s)
        self.assertIn('when loaded', wait_for(b, s, "document.getElementById('loading').innerText", 2, 'an answer'))
        self.assertEqual(evaluate(b, s, 'introPass()'), 0)
        wait_for(b, s, 'introPass() > 30', 60, 'the intro to start once loaded')
        self.assertFalse(evaluate(b, s, visible('start')))

    def test_what_stops_it_is_said_in_the_page(self):
        b = self.browser
        # (page, script before it loads, what starts it, the note's element
        # and words in it).
        cases = [('no-pack/', None, None, 'message', ['intro.pack', 'could not be loaded']),
                 ('cut-pack/', None, None, 'message', ['intro.pack', 'broke off after 0.4 MB of 1.2 MB']),
                 ('file://' + SITE + '/demos/vornholt/index.html', None, None, 'message',
                  ['opened from disk', 'vornholt-intro.html', 'next to this folder']),
                 ('demos/vornholt/', 'delete window.WebAssembly;', None, 'message', ['cannot run WebAssembly']),
                 ('short-wasm/', None, None, 'message', ['intro.wasm', 'damaged']),
                 ('short-js/', None, None, 'message', ['intro.js', 'damaged']),
                 ('no-app/', None, None, 'stuck', ['app.js']),
                 ('short-app/', None, None, 'stuck', ['app.js']),
                 ('throwing-worker/', None, click, 'message', ['music', 'the planted fault'])]
        for page, before_load, start, note, words in cases:
            with self.subTest(page=page, before_load=before_load):
                s = b.open_page(page if page.startswith('file:') else self.base + page, before_load=before_load)
                if start:
                    wait_for(b, s, "document.querySelector('.invite')?.checkVisibility()", 30, 'the invitation')
                    start(b, s)
                # The note that there is no music yet may come first, on a busy
                # machine before the worker's failure: the words are awaited.
                shown = visible(note) + " && document.getElementById('%s').innerText" % note
                says = '((t) => t && %s.every((w) => t.includes(w)) && t)(%s)' % (json.dumps(words), shown)
                try:
                    text = wait_for(b, s, says, 20, 'a note in the page')
                except AssertionError:
                    self.fail('no note with %s in 20 s; the page shows %r' % (words, evaluate(b, s, shown)))
                self.assertNotIn('Aborted', text)
                # Beside the picture, never over it.
                overlap = evaluate(b, s, "(() => { const a = document.getElementById('%s').getBoundingClientRect(), "
                                   "c = document.getElementById('picture').getBoundingClientRect(); "
                                   "return a.bottom > c.top && a.top < c.bottom && a.right > c.left && "
                                   "a.left < c.right; })()" % note)
                self.assertFalse(overlap, 'the note covers the picture')
                if not start:
                    click(b, s)
                    time.sleep(0.3)
                    self.assertFalse(evaluate(b, s, "typeof introPass === 'function' && introPass() > 0"))

    def test_without_its_style_sheet_or_javascript(self):
        b = self.browser
        # Without intro.css the picture is still centred on black.
        s = self.open_loaded(self.base + 'no-css/', before_load=None)
        got = evaluate(b, s, "(() => { const r = document.getElementById('stage').getBoundingClientRect(); "
                       "return [r.left + r.width / 2, r.top + r.height / 2, innerWidth / 2, "
                       "getComputedStyle(document.body).backgroundColor]; })()")
        self.assertAlmostEqual(got[0], got[2], delta=1)
        self.assertEqual(got[3], 'rgb(0, 0, 0)')
        # Without JavaScript, only the sentence that asks for it.
        s = b.new_page()
        b.send('Page.enable', s)
        b.send('Emulation.setScriptExecutionDisabled', s, value=True)
        b.send('Page.navigate', s, url=self.base + 'demos/vornholt/')
        wait_for(b, s, "location.href !== 'about:blank' && document.readyState === 'complete'", 10,
                 'the page without JavaScript')
        shown = b.send('Runtime.evaluate', s, expression='document.body.innerText.trim()', returnByValue=True)
        self.assertEqual(shown['result']['value'],
                         'This intro runs in the browser with JavaScript and WebAssembly; please turn JavaScript on.')


if __name__ == '__main__':
    # After the paths, the classes to run, or none for all of them.
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)

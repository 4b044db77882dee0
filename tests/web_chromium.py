#!/usr/bin/env python3
"""The web page in headless Chromium, driven with real input events through
the DevTools protocol, served from a sub-path of a local static server: the
start screen, a click that starts it (and does not end it), the pass rate,
frames read from the canvas equal to intro-frames at the pass introPass()
names, Space held, a key that ends it (the exit transition's last frame,
silence, the end screen), a tap that starts it again and one that ends it,
the music that reaches the audio output equal to render_song's sample for
sample; and a file missing from the folder, or WebAssembly from the
browser, named in the page.

    web_chromium.py BUILD_DIR DIST_DIR MEDIA_DIR
"""
import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD_DIR, DIST_DIR, MEDIA_DIR = (os.path.abspath(p) for p in sys.argv[1:4])
CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
RATE = 44100

# Taps every node the page connects to its audio output: a recorder worklet
# fed from the same node hears exactly what the destination does.
AUDIO_TAP = r"""
(() => {
    const recorder = `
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
        registerProcessor('tap-recorder', TapRecorder);`;
    const tap = window.__audio_tap = {blocks: [], context: null};
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
        const result = connect.call(this, target, ...rest);
        if (target instanceof AudioDestinationNode && !tap.context) {
            const source = this;
            tap.context = source.context;
            const url = URL.createObjectURL(new Blob([recorder], {type: 'text/javascript'}));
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
        return {first: blocks.length ? blocks[0].frame : -1, gaps, odd, data: btoa(text)};
    };
})();
"""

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

    def open_page(self, url, before_load=None):
        target = self.send('Target.createTarget', url='about:blank')['targetId']
        session = self.send('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        self.send('Page.enable', session)
        if before_load:
            self.send('Page.addScriptToEvaluateOnNewDocument', session, source=before_load)
        self.send('Page.navigate', session, url=url)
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


def click(browser, session, x=650, y=500):
    for kind in ('mousePressed', 'mouseReleased'):
        browser.send('Input.dispatchMouseEvent', session, type=kind, x=x, y=y, button='left', clickCount=1)


def tap(browser, session, x=650, y=500):
    browser.send('Input.dispatchTouchEvent', session, type='touchStart', touchPoints=[{'x': x, 'y': y}])
    browser.send('Input.dispatchTouchEvent', session, type='touchEnd', touchPoints=[])


def key(browser, session, kind, name, code, key_code):
    text = {'text': ' '} if name == ' ' and kind == 'keyDown' else {}
    browser.send('Input.dispatchKeyEvent', session, type=kind, key=name, code=code,
                 windowsVirtualKeyCode=key_code, **text)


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

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


WORK = tempfile.mkdtemp(prefix='web-chromium-')


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ('index.html', 'intro.js', 'intro.wasm', 'intro.pack'):
            if not os.path.exists(os.path.join(DIST_DIR, name)):
                raise AssertionError(DIST_DIR + ' has no ' + name + ': build it with ./intro.sh web')
        # The page as a visitor gets it, from a sub-path; and a copy without its pack.
        cls.root = os.path.join(WORK, 'site')
        shutil.copytree(DIST_DIR, os.path.join(cls.root, 'demos', 'vornholt'))
        shutil.copytree(DIST_DIR, os.path.join(cls.root, 'broken'))
        os.remove(os.path.join(cls.root, 'broken', 'intro.pack'))
        cls.server = serve(cls.root)
        cls.base = 'http://127.0.0.1:%d/' % cls.server.server_address[1]
        cls.browser = Chromium(os.path.join(WORK, 'profile'))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        shutil.rmtree(WORK, ignore_errors=True)

    def test_the_intro_from_start_screen_to_end_screen(self):
        b = self.browser
        s = b.open_page(self.base + 'demos/vornholt/', before_load=AUDIO_TAP)

        # The start screen, before and after the program has loaded.
        wait_for(b, s, "document.readyState === 'complete' && location.pathname.endsWith('/vornholt/')", 10, 'the page to load')
        paint = evaluate(b, s, "performance.getEntriesByType('paint').map(e => [e.name, e.startTime])")
        start_text = evaluate(b, s, "document.getElementById('start').hidden ? '' : document.getElementById('start').innerText")
        self.assertIn('CRACKED BY VORNHOLT', start_text)
        self.assertIn('Click, tap or press a key', start_text)
        wait_for(b, s, "document.getElementById('loading').hidden", 20, 'the program to load')
        self.assertEqual(evaluate(b, s, 'introPass()'), 0)
        self.assertTrue(evaluate(b, s, "document.getElementById('message').hidden"),
                        evaluate(b, s, "document.getElementById('message').innerText"))

        # A click starts it; it is not the click that ends it.
        click(b, s)
        wait_for(b, s, 'introPass() > 0', 10, 'the first pass after the click')
        time.sleep(1)
        self.assertTrue(evaluate(b, s, "document.getElementById('start').hidden"))
        self.assertTrue(evaluate(b, s, "document.getElementById('end').hidden"), 'the starting click ended it')
        self.assertTrue(evaluate(b, s, "document.getElementById('message').hidden"),
                        evaluate(b, s, "document.getElementById('message').innerText"))

        # Passes a second over 5 s of the live page.
        p0, t0 = evaluate(b, s, '[introPass(), performance.now()]')
        time.sleep(5)
        p1, t1 = evaluate(b, s, '[introPass(), performance.now()]')
        rate = (p1 - p0) / (t1 - t0) * 1000
        print('passes a second: %.2f; first paint: %s' % (rate, paint), file=sys.stderr)
        self.assertGreater(rate, 45)
        self.assertLess(rate, 61.5)

        # Frames read from the canvas, without Space so far.
        shots = []
        for _ in range(3):
            shots.append(evaluate(b, s, READ_CANVAS))
            time.sleep(0.4)
        for shot in shots:
            self.assertEqual((shot['width'], shot['height']), (640, 480))

        # Space held for a second: the first pass it is held over comes right
        # after the key, the last right before its release.
        before = evaluate(b, s, 'introPass()')
        key(b, s, 'keyDown', ' ', 'Space', 32)
        after = evaluate(b, s, 'introPass()')
        time.sleep(1)
        release_before = evaluate(b, s, 'introPass()')
        key(b, s, 'keyUp', ' ', 'Space', 32)
        release_after = evaluate(b, s, 'introPass()')
        time.sleep(0.3)
        raced = evaluate(b, s, READ_CANVAS)

        # Another key ends it: the exit transition, then silence and the end screen.
        key_frame = round(evaluate(b, s, '__audio_tap.context.currentTime') * RATE)
        quit_before = evaluate(b, s, 'introPass()')
        key(b, s, 'keyDown', 'a', 'KeyA', 65)
        key(b, s, 'keyUp', 'a', 'KeyA', 65)
        quit_after = evaluate(b, s, 'introPass()')
        wait_for(b, s, "!document.getElementById('end').hidden", 5, 'the end screen')
        self.assertIn('again', evaluate(b, s, "document.getElementById('end').innerText"))
        last = evaluate(b, s, READ_CANVAS)
        # The key is looked at after each pass: the one after it is the last.
        self.assertIn(last['pass'], range(quit_before + 1, quit_after + 2))
        time.sleep(1)
        recorded = evaluate(b, s, '__audio_tap.take()')
        # Started again from the end screen, without reloading, by a tap;
        # another tap ends it.
        tap(b, s)
        wait_for(b, s, "document.getElementById('end').hidden && introPass() > 0", 10, 'the intro to start again')
        time.sleep(0.5)
        self.assertLess(evaluate(b, s, 'introPass()'), 200)
        self.assertTrue(evaluate(b, s, "document.getElementById('end').hidden"), 'the starting tap ended it')
        tap(b, s)
        wait_for(b, s, "!document.getElementById('end').hidden", 5, 'the end screen after a tap')

        # The pictures against intro-frames, made now that the page is done
        # with its live part, which the machine's other work would disturb.
        expected = native_frames((), 0, tuple(sorted(shot['pass'] for shot in shots)))
        for shot in shots:
            self.assertEqual(canvas_rgb(shot), expected['frame-%d' % shot['pass']],
                             'the canvas at pass %d' % shot['pass'])
        held = [((first, last),) for first in range(before + 1, after + 2)
                for last in range(release_before, release_after + 1)]
        self.assertTrue(matches_some(canvas_rgb(raced), [(space, 0, (raced['pass'],)) for space in held],
                                     'frame-%d' % raced['pass']),
                        'the canvas at pass %d is no picture of Space held from pass %d-%d to %d-%d'
                        % (raced['pass'], before + 1, after + 1, release_before, release_after))
        dark = canvas_rgb(last)
        self.assertLess(sum(dark) / len(dark), 8, 'the canvas is not dark at the end')
        self.assertTrue(matches_some(dark, [(space, last['pass'], (last['pass'],)) for space in held], 'outro-61'),
                        'the canvas at the end is not the exit transition\'s last picture after pass %d'
                        % last['pass'])
        self.check_music(recorded, key_frame)

    def check_music(self, recorded, key_frame):
        # Quanta the audio thread never rendered (a starved machine) leave
        # gaps in its clock; the page's worklet missed them as well, so the
        # blocks recorded still make its music whole unless it dropped out.
        self.assertEqual(recorded['odd'], 0, 'samples that are no 16-bit values reached the output')
        samples = struct.unpack('<%dh' % (len(base64.b64decode(recorded['data'])) // 2),
                                base64.b64decode(recorded['data']))
        frames = len(samples) // 2
        first_sound = next(i for i in range(frames) if samples[2 * i] or samples[2 * i + 1])
        wav = os.path.join(WORK, 'song.wav')
        seconds = (frames - first_sound) // RATE + 2
        subprocess.run([os.path.join(BUILD_DIR, 'render_song'), os.path.join(MEDIA_DIR, 'demosong.xm'), wav,
                        str(seconds)], check=True, stdout=subprocess.DEVNULL)
        with open(wav, 'rb') as f:
            song = f.read()
        song = song[song.index(b'data') + 8:]
        song = struct.unpack('<%dh' % (len(song) // 2), song)
        # Where the recording's first sound is in the song.
        window = samples[2 * first_sound:2 * first_sound + 512]
        at = next((i for i in range(0, len(song) // 2 - 256) if song[2 * i:2 * i + 512] == window), None)
        self.assertIsNotNone(at, 'the music at the output is nowhere in render_song\'s output')
        same = 0
        while (first_sound + same < frames and
               samples[2 * (first_sound + same):2 * (first_sound + same) + 2] == song[2 * (at + same):2 * (at + same) + 2]):
            same += 1
        # The key's place in the recording, from the audio clock of its blocks.
        block_frame = recorded['first']
        gaps = dict(recorded['gaps'])
        blocks_before_key = 0
        while blocks_before_key * 128 < frames and block_frame < key_frame:
            blocks_before_key += 1
            block_frame += gaps.get(blocks_before_key, 128)
        key_at = blocks_before_key * 128
        print('music: output from song frame %d on, equal for %.3f s, the key %.3f s in; %d frames recorded, '
              '%d gaps in the audio clock' % (at, same / RATE, (key_at - first_sound) / RATE, frames,
                                             len(gaps)), file=sys.stderr)
        # The music equals the song up to the key, is turned down after it,
        # and is silent at the end.
        end = first_sound + same
        silent = next((i for i in range(end, frames) if samples[2 * i] or samples[2 * i + 1]), frames) - end
        self.assertGreaterEqual(end, key_at, 'the music differs from render_song %.3f s before the key, '
                                '%d silent frames there' % ((key_at - end) / RATE, silent))
        self.assertLess(first_sound + same, frames - RATE // 2, 'the music was not turned down after the key')
        self.assertFalse(any(samples[-2 * RATE // 2:]), 'the music did not stop at the end')

    def test_what_stops_it_is_said_in_the_page(self):
        b = self.browser
        # A file missing from the folder; a browser without WebAssembly.
        cases = [('broken/index.html', None, ['intro.pack', 'could not be loaded']),
                 ('demos/vornholt/', 'delete window.WebAssembly;', ['cannot run WebAssembly'])]
        for page, before_load, words in cases:
            with self.subTest(page=page, before_load=before_load):
                s = b.open_page(self.base + page, before_load=before_load)
                text = wait_for(b, s, "document.getElementById('message')?.hidden === false && "
                                "document.getElementById('message').innerText", 20, 'a message in the page')
                for word in words:
                    self.assertIn(word, text)
                click(b, s)
                time.sleep(0.3)
                self.assertEqual(evaluate(b, s, 'introPass()'), 0)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

// The intro's music on the audio thread: the page's sound worker posts the
// 16-bit stereo frames DUMB renders through the port the page hands over, a
// ring buffer holds them until they are played.
const ring_frames = 1 << 16;

class IntroSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.left = new Float32Array(ring_frames);
        this.right = new Float32Array(ring_frames);
        this.read = 0;
        this.write = 0;
        // Each showing of the intro is one generation of the music; what
        // the page is told carries it, so it can tell old news from new.
        this.generation = 0;
        this.received = 0;
        this.since_report = 0;
        this.input = null;
        this.port.onmessage = (e) => {
            this.input = e.data.input;
            this.input.onmessage = (msg) => this.receive(msg.data);
        };
    }

    receive(msg) {
        if (msg.stop !== undefined) {
            this.read = this.write;
            this.generation = msg.stop;
            this.received = 0;
            this.report();
            return;
        }
        const frames = msg.length / 2;
        if (this.write - this.read + frames > ring_frames)
            return;
        for (let i = 0; i < frames; i++) {
            const at = (this.write + i) & (ring_frames - 1);
            this.left[at] = msg[2 * i] / 32768;
            this.right[at] = msg[2 * i + 1] / 32768;
        }
        this.write += frames;
        this.received += frames;
    }

    report() {
        this.since_report = 0;
        this.input.postMessage({generation: this.generation, received: this.received, queued: this.write - this.read});
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        const n = Math.min(left.length, this.write - this.read);
        for (let i = 0; i < n; i++) {
            const at = (this.read + i) & (ring_frames - 1);
            left[i] = this.left[at];
            right[i] = this.right[at];
        }
        left.fill(0, n);
        right.fill(0, n);
        this.read += n;
        this.since_report += n;
        if (this.since_report >= 1024 && this.input)
            this.report();
        return true;
    }
}

registerProcessor('intro-sound', IntroSound);

// The intro's music on the audio thread: the page's sound worker posts the
// 16-bit stereo frames DUMB renders through the port the page hands over, a
// ring buffer holds them until they are played. The page says which song
// frame plays at which frame of the audio clock, so the music keeps to the
// picture: frames that come too late are skipped, not played behind it.
// Its messages are listed in web/app/clock_sound.js.
const ring_frames = 1 << 17;

class IntroSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.left = new Float32Array(ring_frames);
        this.right = new Float32Array(ring_frames);
        this.read = 0;
        this.write = 0;
        this.song_at_read = 0;   // the song frame at the ring's read position
        // Each showing of the intro is one generation of the music; what
        // the worker is told carries it, so it can tell old news from new.
        this.plan = {generation: 0, at: 0, from: 0};
        this.volumes = [];       // [song frame, volume] from the exit transition
        this.volume = 1;
        this.sounded = false;
        this.received = 0;
        this.since_report = 0;
        this.input = null;
        this.port.onmessage = (e) => this.command(e.data);
    }

    command(msg) {
        if (msg.input) {
            this.input = msg.input;
            this.input.onmessage = (m) => this.receive(m.data);
        } else if (msg.plan && msg.plan.generation === this.plan.generation) {
            // The same music, later: what is queued plays after a pause.
            this.plan = msg.plan;
        } else if (msg.plan) {
            this.plan = msg.plan;
            this.read = this.write;
            this.received = 0;
            this.volumes = [];
            this.volume = 1;
            this.sounded = false;
            this.report();
        } else if (msg.volume !== undefined) {
            this.volumes.push([msg.from, msg.volume]);
        }
    }

    receive(msg) {
        if (msg.generation !== this.plan.generation)
            return;
        const samples = msg.samples;
        const frames = samples.length / 2;
        if (this.write - this.read + frames > ring_frames)
            return;
        if (this.write === this.read)
            this.song_at_read = msg.frame;
        for (let i = 0; i < frames; i++) {
            const at = (this.write + i) & (ring_frames - 1);
            this.left[at] = samples[2 * i];
            this.right[at] = samples[2 * i + 1];
        }
        this.write += frames;
        this.received += frames;
    }

    report() {
        this.since_report = 0;
        if (this.input)
            this.input.postMessage({generation: this.plan.generation, received: this.received,
                queued: this.write - this.read});
    }

    // The exit transition's volume as its pass sets it, rounded to 16 bits
    // as the intro's player hands its samples on.
    sample(value, song_frame) {
        while (this.volumes.length && this.volumes[0][0] <= song_frame)
            this.volume = this.volumes.shift()[1];
        return (this.volume === 1 ? value : Math.round(value * this.volume)) / 32768;
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        const plan = this.plan;
        let played = 0;
        for (let i = 0; i < left.length; i++) {
            const wanted = plan.from + (currentFrame + i - plan.at);
            left[i] = right[i] = 0;
            if (plan.generation === 0 || currentFrame + i < plan.at)
                continue;
            const late = Math.min(wanted - this.song_at_read, this.write - this.read);
            if (late > 0) {
                this.read += late;
                this.song_at_read += late;
            }
            if (this.read < this.write && this.song_at_read === wanted) {
                const at = this.read & (ring_frames - 1);
                left[i] = this.sample(this.left[at], wanted);
                right[i] = this.sample(this.right[at], wanted);
                this.read++;
                this.song_at_read++;
                played++;
            }
        }
        if (played && !this.sounded) {
            this.sounded = true;
            this.port.postMessage({sounding: plan.generation});
        }
        this.since_report += left.length;
        if (this.since_report >= 1024)
            this.report();
        return true;
    }
}

registerProcessor('intro-sound', IntroSound);

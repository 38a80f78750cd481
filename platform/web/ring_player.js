// The sound ring's player, on the page's audio thread: plays the ring in the program's shared memory
// from the play cursor on, at the ring's own rate (the AudioContext runs at it), and moves the cursor
// on. web/sound.cpp's SharedRing: word 0 the cursor, word 1 playing, word 2 underruns.
class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.u8 = new Uint8Array(o.memory);
    this.i16 = new Int16Array(o.memory);
    this.i32 = new Int32Array(o.memory);
    this.ring = o.ring;
    this.size = o.size;
    this.channels = o.channels;
    this.bits = o.bits;
    this.cursor = o.shared >> 2;
    this.playing = this.cursor + 1;
  }

  process(inputs, outputs) {
    const out = outputs[0], left = out[0], right = out[1] || out[0], frames = left.length;
    if (!Atomics.load(this.i32, this.playing)) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const block = this.channels * this.bits / 8, second = this.channels === 2 ? this.bits / 8 : 0;
    let at = Atomics.load(this.i32, this.cursor) >>> 0;
    for (let i = 0; i < frames; i++) {
      const p = this.ring + at;
      if (this.bits === 16) {
        left[i] = this.i16[p >> 1] / 32768;
        right[i] = this.i16[(p + second) >> 1] / 32768;
      } else {
        left[i] = (this.u8[p] - 128) / 128;
        right[i] = (this.u8[p + second] - 128) / 128;
      }
      at += block;
      if (at >= this.size) at = 0;
    }
    Atomics.store(this.i32, this.cursor, at);
    return true;
  }
}
registerProcessor('ring-player', RingPlayer);

// The tests' tap: what reaches the output, channel by channel, in blocks posted to the page.
class TapRecorder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.left = new Float32Array(8192);
    this.right = new Float32Array(8192);
    this.filled = 0;
    this.start = -1;
  }

  process(inputs, outputs) {
    const input = inputs[0];
    outputs[0][0].fill(0);
    if (!input.length) return true;
    const left = input[0], right = input[1] || input[0];
    if (this.start < 0) this.start = currentFrame;
    this.left.set(left, this.filled);
    this.right.set(right, this.filled);
    this.filled += left.length;
    if (this.filled + 128 > this.left.length) {
      this.port.postMessage({ frame: this.start, left: this.left.slice(0, this.filled), right: this.right.slice(0, this.filled) });
      this.filled = 0;
      this.start = -1;
    }
    return true;
  }
}
registerProcessor('tap-recorder', TapRecorder);

// One instance of the module and the runs of the program in it (part of
// kaflo-player.js: see src/web/CMakeLists.txt).

const here = document.currentScript ? document.currentScript.src : location.href;
const wasmUrl = new URL('kaflo-player.wasm', here).href;
// A timer that fires this late has lost the picture's time: the clock
// starts over rather than hurrying to catch up.
const lateLimitMs = 250;
// A DOS keyboard buffer's worth of keys.
const maxKeys = 15;

let compiled = null;
// Compiled once for every player of the page, from the script's load on.
function compileModule() {
  if (!compiled) {
    // Streaming compilation needs the server's application/wasm type;
    // without it the bytes are compiled once they are all there.
    compiled = WebAssembly.compileStreaming(fetch(wasmUrl)).catch(() =>
      fetch(wasmUrl).then((r) => {
        if (!r.ok) throw new Error(`${wasmUrl}: ${r.status} ${r.statusText}`);
        return r.arrayBuffer();
      }).then((b) => WebAssembly.compile(b)));
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

// One instance of the module and the program's runs in it: what
// Module.page answers to (page_imports.cpp).
class Session {
  constructor(player, scale) {
    this.player = player;
    this.scale = scale;
    this.dead = false;
    this.module = null;
    this.running = false;
    this.stoppingRun = false;
    this.target = 1;
    this.argv = [];
    this.keys = [];
    this.wait = null; // what the program waits for: { kind, resolve }
    this.timer = 0;
    this.due = 0;
    this.delayMs = 0;
    this.paused = false;
    this.speed = 1;
    this.download = null;
    this.cursors = new Map();
    this.nextHandle = 1;
    this.image = null;
    this.total = 0; // pictures of the file, once a run has met its end
    this.settled = []; // what waits for the screen of the run's target
  }

  async start() {
    const wasm = await compileModule();
    const module = await KafloModule({
      page: this,
      onAbort: (what) => this.fail(what),
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
    });
    if (this.dead) return;
    this.module = module;
    if (module._kaflo_web_init(this.scale) === 0) throw new Error(`bad scale ${this.scale}`);
    this.begin(this.target);
  }

  // The end of this instance: the program stays suspended where it waits
  // (its wait is never resolved) and goes with the instance.
  kill() {
    this.settle();
    this.dead = true;
    this.stoppingRun = true;
    clearTimeout(this.timer);
    this.timer = 0;
    this.wait = null;
    if (this.download) this.download.close();
    this.download = null;
    this.cursors.clear();
    this.module = null;
  }

  // (Re)starts the program; it shows picture target first. The promise
  // is kept once that screen is up (or the one the program stops on
  // before it).
  begin(target) {
    this.target = Math.max(1, target);
    const up = new Promise((resolve) => this.settled.push(resolve));
    if (this.dead) {
      this.settle();
    } else if (this.running) {
      this.stoppingRun = true;
      this.release(); // ended() starts the next run
    } else if (this.module) {
      this.launch();
    }
    return up;
  }

  settle() {
    const waiting = this.settled;
    this.settled = [];
    for (const resolve of waiting) resolve();
  }

  launch() {
    const m = this.module;
    this.running = true;
    this.stoppingRun = false;
    this.due = 0;
    const args = ['kaflo', ...this.player._arguments()];
    const ptrs = args.map((a) => {
      const n = m.lengthBytesUTF8(a) + 1;
      const p = m._malloc(n);
      m.stringToUTF8(a, p, n);
      return p;
    });
    const argv = m._malloc(4 * (ptrs.length + 1));
    ptrs.forEach((p, i) => { m.HEAP32[(argv >> 2) + i] = p; });
    m.HEAP32[(argv >> 2) + ptrs.length] = 0;
    this.argv = [...ptrs, argv];
    try {
      m._kaflo_web_run(ptrs.length, argv, this.target);
    } catch (e) {
      this.fail(e);
    }
  }

  fail(e) {
    console.error('kaflo-player:', e);
    this.kill();
    this.player._setState('error');
  }

  // The page's side of page_imports.h.

  stopping() {
    return this.stoppingRun;
  }

  present(heap, ptr, width, height, rects, number, picture) {
    if (this.dead) return;
    if (!this.image || this.image.data.buffer !== heap.buffer) {
      this.image = new ImageData(new Uint8ClampedArray(heap.buffer, ptr, width * height * 4),
        width, height);
    }
    const context = this.player._context;
    for (let i = 0; i < rects.length; i += 4) {
      context.putImageData(this.image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    }
    if (picture) {
      this.player._shown(number, this.paused ? 'paused' : 'playing');
      if (number >= this.target) this.settle();
    } else if (number !== this.player._picture) {
      this.player._shown(number, null); // the last picture, after a seek past it
    }
  }

  delay(ms, number) {
    if (this.dead) return new Promise(() => {});
    this.delayMs = ms;
    const now = performance.now();
    const from = this.due && now - this.due < lateLimitMs ? this.due : now;
    this.due = from + ms / this.speed;
    return new Promise((resolve) => {
      this.wait = { kind: 'delay', resolve };
      this.arm();
    });
  }

  // Sets the timer of the picture's wait after a change of state.
  arm() {
    clearTimeout(this.timer);
    this.timer = 0;
    if (!this.wait || this.wait.kind !== 'delay') return;
    if (this.stoppingRun) return this.release();
    if (this.paused) {
      // A key ends a paused picture: it is the program's, and stops it.
      if (this.keys.length > 0) this.release();
      return;
    }
    const left = this.due - performance.now();
    if (left <= 0) return this.release();
    this.timer = setTimeout(() => this.release(), left);
  }

  release() {
    clearTimeout(this.timer);
    this.timer = 0;
    const w = this.wait;
    this.wait = null;
    if (w) w.resolve();
  }

  key(take) {
    if (this.keys.length === 0) return -1;
    return take ? this.keys.shift() : this.keys[0];
  }

  waitKey() {
    if (this.dead) return new Promise(() => {});
    this.player._setState('waiting');
    this.settle();
    return new Promise((resolve) => {
      this.wait = { kind: 'key', resolve };
      if (this.keys.length > 0 || this.stoppingRun) this.release();
    });
  }

  pressed(code) {
    if (this.keys.length >= maxKeys) return;
    this.keys.push(code);
    if (this.wait && this.wait.kind === 'key') this.release();
    else this.arm();
  }

  async open(name) {
    if (this.dead) return new Promise(() => {});
    let url;
    try {
      url = new URL(name, document.baseURI).href;
    } catch (e) {
      return 0;
    }
    let d = this.download;
    if (!d || d.url !== url || !d.kept || d.failed || this.cursors.size > 0) {
      if (d) d.close();
      d = new Download(url);
      this.download = d;
      d.ok = d.open();
    }
    const ok = await d.ok;
    if (this.dead) return new Promise(() => {});
    if (!ok || this.stoppingRun) return 0;
    d.listener = () => { if (this.wait && this.wait.kind === 'bytes') this.release(); };
    const handle = this.nextHandle++;
    this.cursors.set(handle, new Cursor(d));
    return handle;
  }

  read(handle, heap, ptr, size) {
    const c = this.cursors.get(handle);
    if (!c || this.stoppingRun) return 0;
    const n = c.read(heap, ptr, size);
    if (n === -1) console.warn(`kaflo-player: ${c.download.url}: the download broke off`);
    return n;
  }

  waitBytes() {
    if (this.dead) return new Promise(() => {});
    return new Promise((resolve) => {
      this.wait = { kind: 'bytes', resolve };
      if (this.stoppingRun) this.release();
    });
  }

  close(handle) {
    this.cursors.delete(handle);
  }

  ended(status, pictures) {
    if (this.dead) return;
    this.running = false;
    for (const p of this.argv) this.module._free(p);
    this.argv = [];
    if (this.stoppingRun) {
      // Not from inside the module's call that is ending.
      queueMicrotask(() => { if (!this.dead) this.launch(); });
      return;
    }
    this.total = Math.max(this.total, pictures);
    this.player._setState('ended');
    this.settle();
  }

  // The controls of the element.

  setPaused(paused) {
    this.paused = paused;
    if (!paused) this.due = performance.now() + this.delayMs / this.speed;
    this.arm();
  }

  step() {
    this.paused = true;
    if (this.wait && this.wait.kind === 'delay') this.release();
  }

  text() {
    if (!this.module) return '';
    return this.module.UTF8ToString(this.module._kaflo_web_text());
  }
}

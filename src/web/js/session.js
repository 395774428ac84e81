// One instance of the module and the runs of the program in it (part of
// kaflo-player.js: see src/web/CMakeLists.txt).

// A timer that fires this late has lost the picture's time: the clock
// starts over rather than hurrying to catch up.
const lateLimitMs = 250;
// A DOS keyboard buffer's worth of keys.
const maxKeys = 15;

// Compiled once for every player of the page that takes it from there.
const compiled = new Map();
function compileModule(url) {
  let c = compiled.get(url);
  if (!c) {
    // Streaming compilation needs the server's application/wasm type;
    // without it the bytes are compiled once they are all there.
    c = WebAssembly.compileStreaming(fetch(url)).catch(() =>
      fetch(url).then((r) => {
        if (!r.ok) throw new Error(`${url}: ${r.status} ${r.statusText}`);
        return r.arrayBuffer();
      }).then((b) => WebAssembly.compile(b)));
    c.catch(() => compiled.delete(url));
    compiled.set(url, c);
  }
  return c;
}

// s as a C string in the module's heap, which the caller frees.
function heapString(module, s) {
  const n = module.lengthBytesUTF8(s) + 1;
  const p = module._malloc(n);
  module.stringToUTF8(s, p, n);
  return p;
}

// One instance of the module and the program's runs in it: what
// Module.page answers to (page_imports.cpp).
class Session {
  constructor(player) {
    this.player = player;
    this.dead = false;
    this.module = null;
    this.running = false;
    this.stoppingRun = false;
    this.target = 1;
    this.from = 1; // the run's first picture: where its file's bytes begin
    this.argv = [];
    this.keys = [];
    this.wait = null; // what the program waits for: { kind, resolve }
    this.timer = 0;
    this.due = 0;
    this.delayMs = 0;
    this.paused = false;
    this.speed = 1;
    this.download = null;
    this.count = null;
    this.cursors = new Map();
    this.nextHandle = 1;
    this.image = null;
    this.settled = []; // what waits for the screen of the run's target
    this.stepped = []; // what waits for the next picture
  }

  async start(wasmUrl) {
    const wasm = await compileModule(wasmUrl);
    const module = await KafloModule({
      page: this,
      onAbort: (what) => this.fail(what),
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
    });
    if (this.dead) return;
    module.withString = (s, f) => {
      const p = heapString(module, s);
      try {
        return f(p);
      } finally {
        module._free(p);
      }
    };
    this.module = module;
    module._kaflo_web_init();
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
    if (this.count) this.count.stop();
    this.download = this.count = this.module = null;
    this.cursors.clear();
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

  settle(list = 'settled') {
    const waiting = this[list];
    this[list] = [];
    for (const resolve of waiting) resolve();
  }

  // The picture a run toward target starts from: where the count knows it
  // begins, when the file is not kept for a replay (else 1).
  firstPicture() {
    const c = this.count;
    const d = this.download;
    if (!c || (d && d.kept && d.url === c.url) || this.target === 1) return 1;
    const known = c.starts.length;
    return this.target <= known ? this.target : c.pictures !== null ? known : 1;
  }

  launch() {
    const m = this.module;
    this.running = true;
    this.stoppingRun = false;
    this.due = 0;
    this.from = this.firstPicture();
    const args = ['kaflo', ...this.player._arguments()];
    const ptrs = args.map((a) => heapString(m, a));
    const argv = m._malloc(4 * (ptrs.length + 1));
    ptrs.forEach((p, i) => { m.HEAP32[(argv >> 2) + i] = p; });
    m.HEAP32[(argv >> 2) + ptrs.length] = 0;
    this.argv = [...ptrs, argv];
    try {
      m._kaflo_web_run(ptrs.length, argv, this.target, this.from);
    } catch (e) {
      this.fail(e);
    }
  }

  fail(e) {
    console.error('kaflo-player:', e);
    this.kill();
    this.player._failed(String(e && e.message ? e.message : e));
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
      this.settle('stepped');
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
    const over = this.keys.length === 0 && !this.stoppingRun && this.player.loop;
    const up = new Promise((resolve) => {
      this.wait = { kind: 'key', resolve };
      if (this.keys.length > 0 || this.stoppingRun) this.release();
    });
    if (over) {
      this.begin(1); // the file's end: a loop starts over
    } else {
      this.player._setState('waiting');
      this.settle('stepped');
      this.settle();
    }
    return up;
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
    const height = this.player.getAttribute('height') ?? '';
    if (!this.count || this.count.url !== url || this.count.height !== height) this.recount(url, height);
    const from = this.count.starts[this.from - 1] ?? 0;
    let d = this.download;
    if (!d || d.url !== url || !d.kept || d.failed || from > 0 || this.cursors.size > 0) {
      if (d) this.drop(d);
      d = new Download(url, from);
      this.download = d;
      d.ok = d.open();
      if (this.count.pictures === null && !this.count.endless && this.count.fed === 0 &&
          !this.count.feeder && from === 0) this.countWith(d);
    }
    const ok = await d.ok;
    if (this.dead) return new Promise(() => {});
    if (!ok || this.stoppingRun) return 0;
    d.listener = () => { if (this.wait && this.wait.kind === 'bytes') this.release(); };
    const handle = this.nextHandle++;
    this.cursors.set(handle, new Cursor(d));
    return handle;
  }

  recount(url, height) {
    if (this.count) this.count.stop();
    if (this.download) this.download.close();
    this.download = null;
    const c = new PictureCount(this.module, url, height);
    this.count = c;
    c.onCount = (n) => this.player._counted(n);
    if (c.endless) c.finish(Infinity);
  }

  // Closes download d; a count that went with it goes on by itself.
  drop(d) {
    d.close();
    const c = this.count;
    if (c && c.feeder === d && c.pictures === null) {
      c.feeder = null;
      c.rest(c.fed);
    }
  }

  // The count goes with download d while it is kept, and on in a download
  // of its own past that.
  countWith(d) {
    const c = this.count;
    c.feeder = d;
    d.onPiece = (bytes) => {
      c.feed(bytes);
      if (!d.kept && c.pictures === null) {
        d.onPiece = d.onEnd = null;
        c.feeder = null;
        c.rest(c.fed);
      }
    };
    d.onEnd = (whole) => { if (whole) c.check(1); };
    d.ok.then((ok) => { if (ok) d.pull(); });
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
    // The usage or the open error: the program showed no picture.
    if (status !== 0 && (!this.count || this.count.pictures === null)) {
      if (this.count) this.count.stop();
      this.player._counted(0);
    }
    this.player._setState('ended');
    this.settle('stepped');
    this.settle();
  }

  // The controls of the element.

  setPaused(paused) {
    this.paused = paused;
    if (!paused) this.due = performance.now() + this.delayMs / this.speed;
    this.arm();
  }

  // Kept once the next picture is up (or the program waits or ends).
  step() {
    this.paused = true;
    const up = new Promise((resolve) => this.stepped.push(resolve));
    if (this.wait && this.wait.kind === 'delay') this.release();
    return up;
  }

  text() {
    if (!this.module) return '';
    return this.module.UTF8ToString(this.module._kaflo_web_text());
  }
}

// <kaflo-player src="caribou.txt" height="20" fps="5">: kaflo in a web page.
// Appended to the module's loader (KafloModule) in kaflo-player.js; the
// module's .wasm is looked up beside this script. See docs/web.md.
(() => {
  'use strict';

  const here = document.currentScript ? document.currentScript.src : location.href;
  const wasmUrl = new URL('kaflo-player.wasm', here).href;
  // The file's bytes are kept for a replay from its start (seek, step
  // back) while they are few; past this the download is only streamed, and
  // a seek fetches the file again.
  const keptBytes = 512 * 1024;
  const defaultScale = 2;
  const maxScale = 4;
  // A timer that fires this late has lost the picture's time: the clock
  // starts over rather than hurrying to catch up.
  const lateLimitMs = 250;
  // A DOS keyboard buffer's worth of keys.
  const maxKeys = 15;
  const textEveryMs = 1000;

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

  // The file as the network delivers it: pulled a piece at a time, when
  // the program wants more, so that nothing piles up however large it is.
  class Download {
    constructor(url) {
      this.url = url;
      this.chunks = [];
      this.base = 0; // the index of chunks[0] in the file's pieces
      this.size = 0;
      this.kept = true; // every piece from the start is still in chunks
      this.done = false;
      this.failed = false;
      this.reader = null;
      this.pulling = false;
      this.listener = null;
      this.abort = new AbortController();
    }

    async open() {
      try {
        const r = await fetch(this.url, { signal: this.abort.signal });
        if (!r.ok || !r.body) return false;
        this.reader = r.body.getReader();
        return true;
      } catch (e) {
        return false;
      }
    }

    pull() {
      if (this.pulling || this.done || !this.reader) return;
      this.pulling = true;
      this.reader.read().then(({ done, value }) => {
        this.pulling = false;
        if (done) {
          this.done = true;
        } else {
          this.chunks.push(value);
          this.size += value.length;
          if (this.size > keptBytes) this.kept = false;
        }
        if (this.listener) this.listener();
      }, () => {
        this.pulling = false;
        this.done = true;
        this.failed = true;
        if (this.listener) this.listener();
      });
    }

    close() {
      this.listener = null;
      this.abort.abort();
    }
  }

  // Where one run of the program is in a download.
  class Cursor {
    constructor(download) {
      this.download = download;
      this.index = 0;
      this.offset = 0;
    }

    // Copies up to size bytes to heap at ptr: how many, 0 at the end, -1
    // when the download broke off, -2 when the next ones have not come.
    read(heap, ptr, size) {
      const d = this.download;
      for (;;) {
        const at = this.index - d.base;
        if (at < d.chunks.length) {
          const chunk = d.chunks[at];
          if (this.offset < chunk.length) {
            const n = Math.min(size, chunk.length - this.offset);
            heap.set(chunk.subarray(this.offset, this.offset + n), ptr);
            this.offset += n;
            return n;
          }
          this.index += 1;
          this.offset = 0;
          if (!d.kept) {
            while (d.base < this.index && d.chunks.length > 0) {
              d.chunks.shift();
              d.base += 1;
            }
          }
          continue;
        }
        if (d.done) return d.failed ? -1 : 0;
        d.pull();
        return -2;
      }
    }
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

    kill() {
      this.settle();
      this.dead = true;
      this.release();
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

  const css = `
:host { display: inline-block; position: relative; outline: none; }
:host(:focus-visible) canvas { outline: 2px solid Highlight; }
canvas { display: block; }
.text { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%);
        white-space: pre; }
.bar { display: flex; gap: 0.5em; align-items: center; padding: 0.25em 0; font: 14px sans-serif; }
.bar input[type=range] { flex: 1; }
.bar[hidden] { display: none; }`;

  const keyCodes = { Enter: 13, Escape: 27, Backspace: 8, ' ': 32 };
  const ignoredKeys = new Set(['Tab', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock',
    'NumLock', 'ScrollLock', 'Dead', 'Unidentified']);

  class KafloPlayer extends HTMLElement {
    static get observedAttributes() { return ['src', 'height', 'fps', 'scale', 'controls']; }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.innerHTML = `<style>${css}</style><canvas part="screen" role="img"></canvas>
<div class="text" aria-live="polite"></div>
<div class="bar" part="controls" hidden><button class="play" type="button">Pause</button
><button class="step" type="button">Step</button
><input class="seek" type="range" min="1" max="1" value="1" aria-label="Picture"
><select class="speed" aria-label="Speed"><option>0.25</option><option>0.5</option
><option selected>1</option><option>2</option><option>4</option></select></div>`;
      this._canvas = root.querySelector('canvas');
      this._context = this._canvas.getContext('2d');
      this._text = root.querySelector('.text');
      this._bar = root.querySelector('.bar');
      this._state = 'loading';
      this._picture = 0;
      this._session = null;
      this._speed = 1;
      this._paused = false;
      this._textAt = 0;
      this.addEventListener('keydown', (e) => this._key(e));
      this.addEventListener('mousedown', () => this.focus());
      const bar = this._bar;
      bar.querySelector('.play').addEventListener('click', () => {
        if (this._state === 'playing' || this._state === 'loading') this.pause(); else this.play();
      });
      bar.querySelector('.step').addEventListener('click', () => this.step());
      bar.querySelector('.seek').addEventListener('change', (e) => this.seek(Number(e.target.value)));
      bar.querySelector('.speed').addEventListener('change', (e) => { this.speed = Number(e.target.value); });
    }

    connectedCallback() {
      if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
      this._bar.hidden = !this.hasAttribute('controls');
      this._restart(1, true);
    }

    disconnectedCallback() {
      if (this._session) this._session.kill();
      this._session = null;
    }

    attributeChangedCallback(name) {
      if (name === 'controls') {
        this._bar.hidden = !this.hasAttribute('controls');
        return;
      }
      if (!this.isConnected || !this._session) return;
      this._restart(1, name === 'scale');
    }

    get canvas() { return this._canvas; }
    get picture() { return this._picture; }
    get state() { return this._state; }
    get speed() { return this._speed; }
    set speed(v) {
      const s = Number(v);
      if (!(s > 0) || !Number.isFinite(s)) throw new RangeError('speed must be a positive number');
      this._speed = s;
      if (this._session) this._session.speed = s;
    }

    screenText() {
      return this._session ? this._session.text() : '';
    }

    pause() {
      this._paused = true;
      if (this._session) this._session.setPaused(true);
      if (this._state === 'playing') this._setState('paused');
    }

    play() {
      if (this._state === 'ended') {
        this._paused = false;
        if (this._session) {
          this._session.paused = false;
          this._session.begin(1);
        }
        return;
      }
      this._paused = false;
      if (this._session) this._session.setPaused(false);
      if (this._state === 'paused') this._setState('playing');
    }

    step() {
      if (this._state === 'waiting' || this._state === 'ended' || this._state === 'error') return;
      this._paused = true;
      if (this._session) this._session.step();
      if (this._state === 'playing') this._setState('paused');
    }

    // Kept once the screen after picture n is up.
    seek(n) {
      const to = Math.max(1, Math.floor(Number(n)) || 1);
      if (!this._session || this._state === 'error') return Promise.resolve();
      return this._session.begin(to);
    }

    // The command line the attributes make: the file, the height, the
    // rate, up to the first one missing.
    _arguments() {
      const args = [];
      for (const name of ['src', 'height', 'fps']) {
        if (!this.hasAttribute(name)) break;
        args.push(this.getAttribute(name));
      }
      return args;
    }

    _restart(target, fresh) {
      if (fresh || !this._session) {
        if (this._session) this._session.kill();
        let scale = parseInt(this.getAttribute('scale') ?? defaultScale, 10);
        if (!(scale >= 1 && scale <= maxScale)) scale = defaultScale;
        this._canvas.width = 720 * scale;
        this._canvas.height = 400 * scale;
        const s = new Session(this, scale);
        s.speed = this._speed;
        s.paused = this._paused;
        this._session = s;
        this._picture = 0;
        this._setState('loading');
        s.start().catch((e) => { if (this._session === s) s.fail(e); });
        return;
      }
      if (this._session.download && target === 1) {
        this._session.download.close();
        this._session.download = null;
      }
      this._picture = 0;
      this._setState('loading');
      this._session.begin(target);
    }

    _shown(number, state) {
      this._picture = number;
      if (state && this._state !== state) this._setState(state);
      else if (state !== 'playing' || performance.now() - this._textAt > textEveryMs) this._updateText();
      const seek = this._bar.querySelector('.seek');
      if (!this._bar.hidden) {
        seek.max = String(Math.max(number, this._session ? this._session.total : 0, 1));
        seek.value = String(number);
      }
      this.dispatchEvent(new CustomEvent('kaflo-picture', { detail: { picture: number } }));
    }

    _setState(state) {
      if (this._state === state) return;
      this._state = state;
      this._updateText();
      this._bar.querySelector('.play').textContent = state === 'playing' || state === 'loading' ? 'Pause' : 'Play';
      this.dispatchEvent(new CustomEvent('kaflo-state', { detail: { state } }));
    }

    _updateText() {
      this._textAt = performance.now();
      this._text.textContent = this.screenText();
    }

    _key(e) {
      if (e.ctrlKey || e.metaKey || e.altKey || ignoredKeys.has(e.key)) return;
      // Keys for the bar's own buttons are theirs.
      if (e.composedPath()[0] !== this) return;
      e.preventDefault();
      let code = keyCodes[e.key];
      if (code === undefined) code = e.key.length === 1 && e.key.charCodeAt(0) < 256 ? e.key.charCodeAt(0) : 0;
      if (this._session) this._session.pressed(code);
    }
  }

  if (!customElements.get('kaflo-player')) {
    customElements.define('kaflo-player', KafloPlayer);
    compileModule().catch(() => {}); // a player that needs it says so
  }
})();

// The <kaflo-player> element (part of kaflo-player.js and kaflo-player.mjs:
// see src/web/CMakeLists.txt).

const width = 720;
const height = 400;
const defaultScale = 2;
const maxScale = 4;
const speeds = ['0.25', '0.5', '1', '2', '4'];

const css = `
:host { display: inline-block; position: relative; outline: none; max-width: 100%; }
:host([scale=fit]) { display: block; }
:host(:fullscreen) { display: flex; flex-direction: column; justify-content: center;
  align-items: center; background: #000; }
:host(:focus-visible) canvas { outline: 2px solid Highlight; }
canvas { display: block; position: relative; max-width: 100%; height: auto; image-rendering: pixelated; }
.text { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%);
  white-space: pre; }
.error { position: absolute; inset: 0 0 auto 0; aspect-ratio: 9 / 5; max-width: 100%;
  box-sizing: border-box; padding: 1em; background: #000; color: #aaa;
  font: 16px/1.25 monospace; white-space: pre-wrap; overflow: auto; }
.error[hidden], .bar[hidden] { display: none; }
.bar { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; padding: 0.25em 0;
  font: 14px sans-serif; }
:host(:fullscreen) .bar { color: #aaa; }
.bar input[type=range] { flex: 1; min-width: 6em; }`;

const keyCodes = { Enter: 13, Escape: 27, Backspace: 8, ' ': 32 };
const ignoredKeys = new Set(['Tab', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock',
  'NumLock', 'ScrollLock', 'Dead', 'Unidentified']);

class KafloPlayer extends HTMLElement {
  static get observedAttributes() {
    return ['src', 'height', 'fps', 'scale', 'controls', 'aria-label', 'wasm'];
  }

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = `<style>${css}</style><canvas part="screen" role="img" width="${width}"
height="${height}"></canvas><div class="error" part="error" role="alert" hidden></div>
<div class="text" aria-live="polite"></div>
<div class="bar" part="controls" hidden><button class="play" type="button">Pause</button
><button class="step" type="button">Step</button
><input class="seek" type="range" min="1" max="1" value="1" aria-label="Picture"
><span class="count" aria-hidden="true"></span
><select class="speed" aria-label="Speed">${speeds.map((s) => `<option>${s}</option>`).join('')}</select
><button class="full" type="button">Fullscreen</button></div>`;
    const $ = (s) => root.querySelector(s);
    this._canvas = $('canvas');
    this._context = this._canvas.getContext('2d');
    this._context.fillRect(0, 0, width, height); // black, as the PC at power on
    this._text = $('.text');
    this._error = $('.error');
    this._bar = $('.bar');
    this._playButton = $('.play');
    this._seekSlider = $('.seek');
    this._count = $('.count');
    this._speedMenu = $('.speed');
    this._state = 'loading';
    this._picture = 0;
    this._pictures = null;
    this._session = null;
    this._speed = 1;
    this._paused = false;
    this._poster = false;
    this._ops = Promise.resolve();
    this._resize = new ResizeObserver(() => this._layout());
    this.addEventListener('keydown', (e) => this._key(e));
    this.addEventListener('mousedown', () => this.focus());
    this.addEventListener('fullscreenchange', () => this._layout());
    this._playButton.addEventListener('click', () => this._togglePlay());
    $('.step').addEventListener('click', () => this.step());
    $('.full').addEventListener('click', () => this.toggleFullscreen());
    this._seekSlider.addEventListener('change', (e) => this.seek(Number(e.target.value)));
    this._speedMenu.addEventListener('change', (e) => { this.speed = Number(e.target.value); });
    this._showSpeed();
  }

  connectedCallback() {
    if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
    this._bar.hidden = !this.hasAttribute('controls');
    this._resize.observe(this);
    this._name();
    this._layout();
    this._restart(true);
  }

  disconnectedCallback() {
    this._resize.disconnect();
    if (this._session) this._session.kill();
    this._session = null;
  }

  attributeChangedCallback(name) {
    if (name === 'controls') this._bar.hidden = !this.hasAttribute('controls');
    else if (name === 'scale') this._layout();
    else if (name === 'aria-label' || name === 'src') this._name();
    if (!this.isConnected || !this._session || ['controls', 'scale', 'aria-label'].includes(name)) return;
    this._restart(name === 'wasm');
  }

  static get wasm() { return KafloPlayer._wasm || new URL('kaflo-player.wasm', scriptUrl).href; }
  static set wasm(url) { KafloPlayer._wasm = url ? new URL(url, document.baseURI).href : null; }

  get canvas() { return this._canvas; }
  get picture() { return this._picture; }
  get pictures() { return this._pictures; }
  get state() { return this._state; }
  get loop() { return this.hasAttribute('loop'); }
  set loop(v) { this.toggleAttribute('loop', Boolean(v)); }
  get speed() { return this._speed; }
  set speed(v) {
    const s = Number(v);
    if (!(s > 0) || !Number.isFinite(s)) throw new RangeError('speed must be a positive number');
    this._speed = s;
    if (this._session) this._session.speed = s;
    this._showSpeed();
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
    const over = this._state === 'ended' || this._state === 'waiting';
    const fromPoster = this._poster && this._picture !== 1;
    this._poster = false;
    this._paused = false;
    if (!this._session) return;
    if (over || fromPoster) {
      this._session.paused = false;
      this._session.begin(1);
      return;
    }
    this._session.setPaused(false);
    if (this._state === 'paused') this._setState('playing');
  }

  // Kept once the next picture is up; calls wait for the ones before.
  step() {
    return this._queue(() => {
      if (['waiting', 'ended', 'error'].includes(this._state) || !this._session) return undefined;
      this._paused = true;
      if (this._state === 'playing') this._setState('paused');
      return this._session.step();
    });
  }

  // Kept once the screen after picture n is up.
  seek(n) {
    const to = Math.max(1, Math.floor(Number(n)) || 1);
    return this._queue(() => (this._session && this._state !== 'error' ? this._session.begin(to) : undefined));
  }

  // The play button's and the Space key's: a pause while it plays (or
  // loads), else play.
  _togglePlay() {
    if (this._state === 'playing' || this._state === 'loading') this.pause(); else this.play();
  }

  toggleFullscreen() {
    if (document.fullscreenElement === this) return document.exitFullscreen();
    return this.requestFullscreen ? this.requestFullscreen().catch(() => {}) : Promise.resolve();
  }

  _queue(op) {
    const done = this._ops.then(op);
    this._ops = done.catch(() => {});
    return done;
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

  _restart(fresh) {
    this._picture = 0;
    this._pictures = null;
    this._poster = this.hasAttribute('poster');
    if (this._poster) this._paused = true;
    const target = this._poster ? Math.max(1, parseInt(this.getAttribute('poster'), 10) || 1) : 1;
    this._error.hidden = true;
    this._bar.hidden = !this.hasAttribute('controls');
    this._setState('loading');
    if (!fresh && this._session) {
      this._session.begin(target);
      return;
    }
    if (this._session) this._session.kill();
    const s = new Session(this);
    s.speed = this._speed;
    s.paused = this._paused;
    s.target = target;
    this._session = s;
    const wasm = this.hasAttribute('wasm') ? new URL(this.getAttribute('wasm'), document.baseURI).href
      : KafloPlayer.wasm;
    s.start(wasm).catch((e) => { if (this._session === s) s.fail(e); });
  }

  // The canvas's size on the page: scale CSS pixels a dot, or for "fit"
  // (and in fullscreen) the most whole device pixels a dot that fit the
  // room, else the room, pixelated.
  _layout() {
    const full = document.fullscreenElement === this;
    const attr = this.getAttribute('scale');
    const ratio = devicePixelRatio || 1;
    let css;
    if (full || attr === 'fit') {
      const room = full ? Math.min(innerWidth, innerHeight * width / height) : this.clientWidth;
      const dots = Math.floor(room * ratio / width);
      css = dots >= 1 ? dots * width / ratio : room;
    } else {
      const scale = parseInt(attr ?? defaultScale, 10);
      css = width * (scale >= 1 && scale <= maxScale ? scale : defaultScale);
    }
    const style = this._canvas.style;
    style.width = this._error.style.width = this._bar.style.maxWidth = `${css}px`;
    // Its corner on a whole device pixel, or every dot would not be as wide.
    style.left = style.top = '0';
    const r = this._canvas.getBoundingClientRect();
    const shift = (v) => `${(Math.ceil(v * ratio - 0.001) - v * ratio) / ratio}px`;
    style.left = shift(r.left);
    style.top = shift(r.top);
  }

  _name() {
    const src = this.getAttribute('src') || '';
    this._canvas.setAttribute('aria-label', this.getAttribute('aria-label') ||
      `kaflo animation: ${src.split(/[?#]/)[0].split('/').pop()}`);
  }

  _shown(number, state) {
    if (!this._picture) this._layout();
    this._picture = number;
    if (state && this._state !== state) this._setState(state);
    this._showPosition();
    this.dispatchEvent(new CustomEvent('kaflo-picture', { detail: { picture: number } }));
  }

  _counted(n) {
    if (this._pictures === n) return;
    this._pictures = n;
    this._showPosition();
    this.dispatchEvent(new CustomEvent('kaflo-length', { detail: { pictures: n } }));
  }

  _showPosition() {
    if (this._bar.hidden) return;
    const n = this._picture;
    const total = this._pictures;
    const known = Number.isFinite(total);
    const seek = this._seekSlider;
    seek.max = String(Math.max(known ? total : n, 1));
    seek.value = String(n);
    seek.setAttribute('aria-valuetext', known ? `picture ${n} of ${total}` : `picture ${n}`);
    this._count.textContent = `picture ${n} / ${known ? total : '?'}`;
  }

  _showSpeed() {
    const menu = this._speedMenu;
    const value = String(this._speed);
    if (![...menu.options].some((o) => o.value === value)) {
      for (const o of [...menu.options]) if (!speeds.includes(o.value)) o.remove();
      const option = new Option(value);
      const after = [...menu.options].find((o) => Number(o.value) > this._speed);
      menu.add(option, after || null);
    }
    menu.value = value;
  }

  _setState(state) {
    if (this._state === state) return;
    this._state = state;
    this._announce();
    this._playButton.textContent = state === 'playing' || state === 'loading' ? 'Pause' : 'Play';
    this.dispatchEvent(new CustomEvent('kaflo-state', { detail: { state } }));
  }

  // What the live region says: the state, and the last screen once ended.
  _announce() {
    const total = Number.isFinite(this._pictures) ? ` of ${this._pictures}` : '';
    const said = {
      playing: 'Playing',
      paused: `Paused at picture ${this._picture}${total}`,
      waiting: 'The animation is over: press a key',
      ended: this.screenText(),
      error: this._error.textContent,
    }[this._state];
    if (said !== undefined) this._text.textContent = said;
  }

  _failed(reason) {
    this._error.textContent = `kaflo-player could not start.\n\n${reason}`;
    this._error.hidden = false;
    this._bar.hidden = true; // nothing to control
    this._setState('error');
  }

  // With controls, the keys of video players; any other key (and every
  // key without controls) is the program's.
  _control(key) {
    const n = this._picture;
    const controls = {
      ' ': () => this._togglePlay(),
      '.': () => this.step(),
      ',': () => { this.pause(); this.seek(n - 1); },
      Home: () => this.seek(1),
      End: () => this.seek(Number.isFinite(this._pictures) ? this._pictures : 1e9),
      f: () => this.toggleFullscreen(),
    };
    controls.k = controls[' '];
    const action = this.hasAttribute('controls') && controls[key.length === 1 ? key.toLowerCase() : key];
    if (action) action();
    return Boolean(action);
  }

  _key(e) {
    if (e.ctrlKey || e.metaKey || e.altKey || ignoredKeys.has(e.key)) return;
    // Keys for the bar's own buttons are theirs.
    if (e.composedPath()[0] !== this) return;
    e.preventDefault();
    if (this._control(e.key)) return;
    let code = keyCodes[e.key];
    if (code === undefined) code = e.key.length === 1 && e.key.charCodeAt(0) < 256 ? e.key.charCodeAt(0) : 0;
    if (this._session) this._session.pressed(code);
  }
}

if (!customElements.get('kaflo-player')) {
  customElements.define('kaflo-player', KafloPlayer);
  // After the page's own script has had its say (KafloPlayer.wasm).
  setTimeout(() => compileModule(KafloPlayer.wasm).catch(() => {}), 0);
}

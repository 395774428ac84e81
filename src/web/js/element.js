// The <kaflo-player> element (part of kaflo-player.js: see
// src/web/CMakeLists.txt).

const defaultScale = 2;
const maxScale = 4;
const textEveryMs = 1000;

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
    this._playButton = this._bar.querySelector('.play');
    this._seekSlider = this._bar.querySelector('.seek');
    this._state = 'loading';
    this._picture = 0;
    this._session = null;
    this._speed = 1;
    this._paused = false;
    this._textAt = 0;
    this.addEventListener('keydown', (e) => this._key(e));
    this.addEventListener('mousedown', () => this.focus());
    const bar = this._bar;
    this._playButton.addEventListener('click', () => {
      if (this._state === 'playing' || this._state === 'loading') this.pause(); else this.play();
    });
    bar.querySelector('.step').addEventListener('click', () => this.step());
    this._seekSlider.addEventListener('change', (e) => this.seek(Number(e.target.value)));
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
    const seek = this._seekSlider;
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
    this._playButton.textContent = state === 'playing' || state === 'loading' ? 'Pause' : 'Play';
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

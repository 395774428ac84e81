// Types of <kaflo-player> (kaflo-player.mjs, kaflo-player.js). See docs/web.md.

export type KafloState = 'loading' | 'playing' | 'paused' | 'waiting' | 'ended' | 'error';

export interface KafloPictureEventDetail {
  /** The number of the picture now on the screen, from 1. */
  picture: number;
}

export interface KafloStateEventDetail {
  state: KafloState;
}

export interface KafloLengthEventDetail {
  /** The pictures the program will show: Infinity for a height of 0 or less. */
  pictures: number;
}

export interface KafloPlayerEventMap extends HTMLElementEventMap {
  'kaflo-picture': CustomEvent<KafloPictureEventDetail>;
  'kaflo-state': CustomEvent<KafloStateEventDetail>;
  'kaflo-length': CustomEvent<KafloLengthEventDetail>;
}

/**
 * The player's own program on its DOS machine, in WebAssembly. Attributes:
 * src, height and fps (the command line, up to the first one missing), scale
 * (1 to 4, or "fit"), controls, loop, poster (a picture's number, default 1),
 * wasm (where kaflo-player.wasm is) and aria-label.
 */
export class KafloPlayer extends HTMLElement {
  /** Where every player finds kaflo-player.wasm unless its wasm attribute says. */
  static wasm: string;

  readonly canvas: HTMLCanvasElement;
  /** The picture on the screen: pictures shown so far, 0 before the first. */
  readonly picture: number;
  /** The pictures of the file, counted as it streams; null until its download ends. */
  readonly pictures: number | null;
  readonly state: KafloState;
  /** 1 is the file's rate; any positive number. */
  speed: number;
  /** Starts over at the file's end rather than waiting for a key. */
  loop: boolean;

  /** The 25 rows of the screen as drawn, each ended by a line feed. */
  screenText(): string;
  pause(): void;
  /** Goes on; from picture 1 at the end. */
  play(): void;
  /** Pauses and shows the next picture; kept once it is up. Calls queue. */
  step(): Promise<void>;
  /** The screen as it stands after picture n; kept once it is up. Calls queue. */
  seek(n: number): Promise<void>;
  toggleFullscreen(): Promise<void>;

  addEventListener<K extends keyof KafloPlayerEventMap>(
    type: K, listener: (this: KafloPlayer, ev: KafloPlayerEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof KafloPlayerEventMap>(
    type: K, listener: (this: KafloPlayer, ev: KafloPlayerEventMap[K]) => unknown,
    options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | EventListenerOptions): void;
}

export default KafloPlayer;

declare global {
  interface HTMLElementTagNameMap {
    'kaflo-player': KafloPlayer;
  }
}

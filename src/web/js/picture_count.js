// The length of the file as it streams (part of kaflo-player.js and
// kaflo-player.mjs: see src/web/CMakeLists.txt).

// The pictures of the file, counted by the module's reader as its bytes
// come (kaflo_web_index_*), and where each begins.
class PictureCount {
  constructor(module, url, height) {
    this.module = module;
    this.url = url;
    this.height = height;
    this.starts = [0];
    this.pictures = null;
    this.ranged = false; // the server answered a Range request
    this.abort = new AbortController();
    this.buffer = 0;
    this.fed = 0; // bytes counted
    this.feeder = null; // the download whose pieces are counted
    this.endless = module.withString(height, (p) => module._kaflo_web_index_begin(p)) === 1;
  }

  feed(bytes) {
    const m = this.module;
    if (this.pictures !== null) return;
    this.fed += bytes.length;
    if (!this.buffer) this.buffer = m._malloc(pieceBytes);
    for (let at = 0; at < bytes.length; at += pieceBytes) {
      const piece = bytes.subarray(at, at + pieceBytes);
      m.HEAPU8.set(piece, this.buffer);
      const n = m._kaflo_web_index_feed(this.buffer, piece.length);
      const from = m._kaflo_web_index_starts() >> 3;
      for (let i = 0; i < n; i++) this.starts.push(m.HEAPF64[from + i]);
    }
    this.check(0);
  }

  // The count, once the file has ended (all of it fed, or a Ctrl-Z).
  check(allFed) {
    const n = this.module._kaflo_web_index_pictures(allFed);
    if (n >= 0 && this.pictures === null) this.finish(n);
  }

  finish(n) {
    this.pictures = n;
    this.abort.abort();
    if (this.buffer) this.module._free(this.buffer);
    this.buffer = 0;
    if (this.onCount) this.onCount(n);
  }

  // Counts the rest of the file from byte from on, in a download of its
  // own, which the page holds a piece of at a time.
  async rest(from) {
    let s = await fetchFrom(this.url, from, this.abort.signal);
    if (!s && from > 0) {
      // A server that refuses the range: the whole file, its start passed over.
      s = await fetchFrom(this.url, 0, this.abort.signal);
      if (s) s.skip = from;
    }
    if (!s) return;
    this.ranged = s.ranged;
    try {
      for (let piece; this.pictures === null && (piece = await nextPiece(s));) this.feed(piece);
      if (this.pictures === null) this.check(1);
    } catch (e) {
      // Broken off: the count stays unknown.
    }
  }

  stop() {
    this.onCount = null;
    this.abort.abort();
  }
}

// The file as the network delivers it, for the program's reads (part of
// kaflo-player.js: see src/web/CMakeLists.txt).

// The file's bytes are kept for a replay from its start (a seek) while
// they are few, and read ahead to their end as they come; past this the
// download is only streamed as the program reads, and a seek starts where
// its picture begins.
const keptBytes = 512 * 1024;
// The largest piece read at once, where the browser lets the page give
// the buffer (a "byob" reader): the page then never holds more of the
// file than that, whatever the network has delivered.
const pieceBytes = 64 * 1024;

// fetch(url) from byte from on: a Range request, whose bytes before from
// are passed over where the server answers with the whole file. Resolves
// to the response's reader and whether the server took the range, or null.
// A range is never asked of the browser's cache, which may hold the file as
// the server compressed it and answer with a range of that.
async function fetchFrom(url, from, signal) {
  const range = from > 0 ? { headers: { Range: `bytes=${from}-` }, cache: 'no-store' } : {};
  try {
    const r = await fetch(url, { signal, ...range });
    if (!r.ok || !r.body) return null;
    let reader;
    let byob = true;
    try {
      reader = r.body.getReader({ mode: 'byob' });
    } catch (e) {
      reader = r.body.getReader();
      byob = false;
    }
    const ranged = r.status === 206;
    return { reader, byob, ranged, skip: ranged ? 0 : from };
  } catch (e) {
    return null;
  }
}

// The next piece of a stream from fetchFrom, the bytes to pass over taken
// out; null at its end.
async function nextPiece(s) {
  for (;;) {
    const { done, value } = await (s.byob ? s.reader.read(new Uint8Array(pieceBytes)) : s.reader.read());
    if (done) return null;
    const n = Math.min(s.skip, value.length);
    s.skip -= n;
    if (n < value.length) return n ? value.subarray(n) : value;
  }
}

// The file as the network delivers it: pulled a piece at a time, when the
// program wants more (or ahead, while kept), so that nothing piles up
// however large it is. onPiece sees each piece of a download from the
// start as it comes, onEnd its end (false when it broke off).
class Download {
  constructor(url, from = 0) {
    this.url = url;
    this.from = from;
    this.chunks = [];
    this.base = 0; // the index of chunks[0] in the file's pieces
    this.size = 0;
    this.kept = from === 0; // every piece from the start is still in chunks
    this.done = false;
    this.failed = false;
    this.stream = null;
    this.pulling = false;
    this.listener = null;
    this.onPiece = null;
    this.onEnd = null;
    this.abort = new AbortController();
  }

  async open() {
    this.stream = await fetchFrom(this.url, this.from, this.abort.signal);
    return this.stream !== null;
  }

  pull() {
    if (this.pulling || this.done || !this.stream) return;
    this.pulling = true;
    nextPiece(this.stream).then((value) => {
      this.pulling = false;
      if (!value) {
        this.done = true;
      } else {
        // A short piece kept for a replay is copied out of its buffer.
        const short = this.kept && this.stream.byob && value.length < pieceBytes / 2;
        this.chunks.push(short ? value.slice() : value);
        this.size += value.length;
        if (this.size > keptBytes) this.kept = false;
        if (this.onPiece) this.onPiece(value);
      }
      if (this.done && this.onEnd) this.onEnd(true);
      if (this.listener) this.listener();
      if (this.kept) this.pull();
    }, () => {
      this.pulling = false;
      this.done = true;
      this.failed = true;
      if (this.onEnd) this.onEnd(false);
      if (this.listener) this.listener();
    });
  }

  close() {
    this.listener = this.onPiece = this.onEnd = null;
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

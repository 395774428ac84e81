// The file as the network delivers it, for the program's reads (part of
// kaflo-player.js: see src/web/CMakeLists.txt).

// The file's bytes are kept for a replay from its start (a seek) while
// they are few; past this the download is only streamed, and a seek
// fetches the file again.
const keptBytes = 512 * 1024;
// The largest piece read at once, where the browser lets the page give
// the buffer (a "byob" reader): the page then never holds more of the
// file than that, whatever the network has delivered.
const pieceBytes = 64 * 1024;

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
    this.byob = false;
    this.pulling = false;
    this.listener = null;
    this.abort = new AbortController();
  }

  async open() {
    try {
      const r = await fetch(this.url, { signal: this.abort.signal });
      if (!r.ok || !r.body) return false;
      try {
        this.reader = r.body.getReader({ mode: 'byob' });
        this.byob = true;
      } catch (e) {
        this.reader = r.body.getReader();
        this.byob = false;
      }
      return true;
    } catch (e) {
      return false;
    }
  }

  pull() {
    if (this.pulling || this.done || !this.reader) return;
    this.pulling = true;
    const read = this.byob ? this.reader.read(new Uint8Array(pieceBytes)) : this.reader.read();
    read.then(({ done, value }) => {
      this.pulling = false;
      if (done) {
        this.done = true;
      } else {
        // A short piece kept for a replay is copied out of its buffer.
        const short = this.kept && this.byob && value.length < pieceBytes / 2;
        this.chunks.push(short ? value.slice() : value);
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

#!/usr/bin/python3
"""The web player's figures (docs/web.md, "Figures"): its size, the time
to its first picture, the main thread's time a picture, the rate it holds,
seek(10000) repeated, 500 insertions, and the page's memory for a large file
against a small one. Runs the built site in Debian's headless chromium with
the tests' server on 127.0.0.1 (tests/web/kaflo_web.py).

    bench/web_bench.py --site build-web/site [--runs N]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))

import kaflo_web  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "examples")
MIB = 1024 * 1024


def print_load():
    """The machine's load beside the figures, and when they were taken."""
    print(f"(load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores, "
          f"{time.strftime('%Y-%m-%d %H:%M')})")


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, round(p / 100 * (len(s) - 1))))]


def show(name, values, unit="ms"):
    print(f"  {name}: median {statistics.median(values):.1f} {unit}, "
          f"p90 {percentile(values, 90):.1f} {unit}, min {min(values):.1f}, max {max(values):.1f} "
          f"({len(values)} runs)")


def size(site):
    # The figure scripts/build-web wrote beside the site, not a second one.
    with open(os.path.join(os.path.dirname(site), "kaflo-player.size"), encoding="utf-8") as f:
        total, js, wasm = (int(n) for n in f.read().split())
    print(f"Size (gzip -9, as scripts/build-web wrote it): kaflo-player.js {js}, "
          f"kaflo-player.wasm {wasm}, together {total} bytes ({total / 1024:.1f} KiB)")


FIRST_PICTURE_AFTER_INSERTION = """
const done = arguments[arguments.length - 1];
const start = () => {
  const p = document.createElement('kaflo-player');
  p.setAttribute('src', '/data/caribou.txt');
  p.setAttribute('height', '20');
  p.setAttribute('fps', '5');
  const t0 = performance.now();
  p.addEventListener('kaflo-picture', () => done(performance.now() - t0), { once: true });
  document.body.appendChild(p);
};
// The page's script has loaded, and so has the wasm it fetches at once.
if (document.readyState === 'complete') setTimeout(start, 200);
else addEventListener('load', () => setTimeout(start, 200));
"""

FIRST_PICTURE_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'>"
                      "<link rel='icon' href='data:,'><script src='/kaflo-player.js'></script>"
                      "<script>window.first = new Promise((r) => document.addEventListener("
                      "'kaflo-picture', () => r(performance.now()), { capture: true, once: true }))"
                      "</script></head><body><kaflo-player src='/data/caribou.txt' height='20' "
                      "fps='5'></kaflo-player></body></html>")


def first_picture(browser, server, runs):
    print("First picture, on loopback, nothing cached (Cache-Control: no-store):")
    after_insertion = []
    after_navigation = []
    for _ in range(runs):
        browser.get(server.url + "/test.html")
        after_insertion.append(browser.execute_async_script(FIRST_PICTURE_AFTER_INSERTION))
        browser.get(server.url + "/first.html")
        after_navigation.append(browser.execute_async_script(
            "window.first.then(arguments[arguments.length - 1])"))
    show("from the element's insertion (script and wasm loaded)", after_insertion)
    show("from the navigation's start", after_navigation)


MAIN_THREAD = """
const done = arguments[arguments.length - 1];
const [pictures] = arguments;
const p = document.createElement('kaflo-player');
p.setAttribute('src', '/data/long.txt');
p.setAttribute('height', '20');
p.setAttribute('fps', '60');
let shown = 0, cells = 0, rectangles = 0, slices = [], resumed = 0, times = [];
p.addEventListener('kaflo-picture', () => {
  times.push(performance.now());
  if (++shown === 1) {
    // The page's side of the module, wrapped: the time from the end of a
    // picture's wait to the start of the next is the program's, on the
    // main thread (reading, printing, painting, putImageData).
    const s = p._session;
    const release = s.release.bind(s), delay = s.delay.bind(s), present = s.present.bind(s);
    s.release = () => { resumed = performance.now(); release(); };
    s.delay = (ms, n) => { if (resumed) slices.push(performance.now() - resumed); return delay(ms, n); };
    s.present = (heap, ptr, w, h, rects, n, pic) => {
      for (let i = 0; i < rects.length; i += 4) cells += (rects[i + 2] * rects[i + 3]) / (w * h);
      rectangles += rects.length / 4;
      present(heap, ptr, w, h, rects, n, pic);
    };
  }
  if (shown === pictures) {
    p.remove();
    done({ slices, cells: cells / (pictures - 1), rectangles: rectangles / (pictures - 1), times });
  }
});
document.body.appendChild(p);
"""


def drawing(browser, server, pictures):
    print(f"Drawing at scale 2, {pictures} pictures of the caribou (five times over) at fps 60:")
    browser.get(server.url + "/test.html")
    r = browser.execute_async_script(MAIN_THREAD, pictures)
    show("main-thread time a picture", r["slices"])
    print(f"  part of the canvas repainted a picture: {100 * r['cells']:.0f} % on average, "
          f"in {r['rectangles']:.0f} rectangles")
    times = r["times"]
    gaps = [b - a for a, b in zip(times, times[1:])]
    period = 1000 // 60  # the program's own delay: 1000 / fps, in whole ms
    late = [g for g in gaps if g > 1.5 * period]
    rate = 1000 * (len(times) - 1) / (times[-1] - times[0])
    print(f"  rate held: {rate:.1f} pictures a second for the {1000 / period:.1f} asked "
          f"(delay {period} ms); intervals median {statistics.median(gaps):.1f} ms, "
          f"max {max(gaps):.1f} ms; {len(late)} of {len(gaps)} later than 1.5 periods")


SEEKS = """
const done = arguments[arguments.length - 1];
const [times] = arguments;
const p = document.createElement('kaflo-player');
p.setAttribute('src', '/data/caribou.txt');
p.setAttribute('height', '20');
p.setAttribute('fps', '5');
p.addEventListener('kaflo-picture', async () => {
  p.pause();
  await p.seek(10000); // the first one fetches nothing more: the file is kept
  const t0 = performance.now();
  for (let i = 0; i < times; i++) await p.seek(10000);
  done([performance.now() - t0, p.picture, p.state]);
}, { once: true });
document.body.appendChild(p);
"""


def seeks(browser, server, runs):
    print("seek(10000) on the caribou, 150 times in a row (each replays the file from its start):")
    totals = []
    for _ in range(runs):
        browser.get(server.url + "/test.html")
        total, picture, state = browser.execute_async_script(SEEKS, 150)
        totals.append(total)
    print(f"  (it ends on picture {picture}, {state})")
    show("150 seeks", totals)


START_PLAYING = """
const p = document.createElement('kaflo-player');
p.setAttribute('src', arguments[0]);
p.setAttribute('height', '20');
p.setAttribute('fps', '60');
p.speed = 1000;
document.body.appendChild(p);
window.player = p;
"""


def memory(browser, server, seconds):
    print("Memory, playing at speed 1000 (a picture every few ms): the page's JS heap after "
          "a garbage collection, and the module's memory:")
    browser.execute_cdp_cmd("HeapProfiler.enable", {})
    marks = sorted({5, seconds // 2, seconds})
    for name in ("1mib.txt", "100mib.txt"):
        browser.get(server.url + "/test.html")
        server.sent[name] = 0
        start = time.monotonic()
        browser.execute_script(START_PLAYING, "/data/" + name)
        for mark in marks:
            time.sleep(max(0, start + mark - time.monotonic()))
            browser.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            heap = browser.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"]
            picture, state, wasm = browser.execute_script(
                "return [player.picture, player.state, player._session.module.HEAPU8.byteLength]")
            print(f"  {name} at {mark} s: picture {picture} ({state}); JS heap "
                  f"{heap / MIB:.2f} MiB, wasm memory {wasm / MIB:.2f} MiB, together "
                  f"{(heap + wasm) / MIB:.2f} MiB; the server had sent {server.sent[name] / MIB:.1f} MiB")


INSERTIONS = """
const done = arguments[arguments.length - 1];
const [count] = arguments;
(async () => {
  for (let i = 0; i < count; i++) {
    const p = document.createElement('kaflo-player');
    p.setAttribute('src', '/data/caribou.txt');
    p.setAttribute('height', '20');
    const up = new Promise((r) => p.addEventListener('kaflo-picture', r, { once: true }));
    document.body.appendChild(p);
    await up;
    p.remove();
  }
  done();
})();
"""


def insertions(browser, server, count):
    print(f"Leaks: {count} players inserted, shown their first picture and taken out, one "
          "after another; the JS heap after a garbage collection:")
    browser.get(server.url + "/test.html")
    browser.execute_cdp_cmd("HeapProfiler.enable", {})

    def heap():
        browser.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
        return browser.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"] / MIB

    browser.execute_async_script(INSERTIONS, 20)
    before = heap()
    browser.execute_async_script(INSERTIONS, count)
    after = heap()
    print(f"  after 20: {before:.2f} MiB; after {count} more: {after:.2f} MiB; "
          f"timers pending: {browser.execute_script('return window.pendingTimers ? pendingTimers() : -1')}")


class BenchHandler(kaflo_web.Handler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/first.html":
            return self.send(FIRST_PICTURE_PAGE.encode(), "text/html; charset=utf-8")
        name = os.path.basename(path)
        if name in self.server.sent:
            return self.send_file(os.path.join(self.server.data, name), name)
        return super().do_GET()

    def send_file(self, file, name):
        # Large files in pieces, counting what went out.
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(os.path.getsize(file)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        with open(file, "rb") as f:
            while piece := f.read(64 * 1024):
                try:
                    self.wfile.write(piece)
                except (BrokenPipeError, ConnectionResetError):
                    return
                self.server.sent[name] += len(piece)


def make_files(data):
    with open(os.path.join(EXAMPLES, "caribou.txt"), "rb") as f:
        caribou = f.read()
    shutil.copy(os.path.join(EXAMPLES, "caribou.txt"), data)
    # Whole pictures of 20 lines, so that the copies line up.
    lines = caribou.splitlines(keepends=True)
    whole = b"".join(lines[:len(lines) // 20 * 20])
    with open(os.path.join(data, "long.txt"), "wb") as f:
        f.write(whole * 5)
    for name, size_ in (("1mib.txt", MIB), ("100mib.txt", 100 * MIB)):
        with open(os.path.join(data, name), "wb") as f:
            written = 0
            while written < size_:
                f.write(whole)
                written += len(whole)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--memory-seconds", type=int, default=30)
    args = parser.parse_args()
    kaflo_web.SITE = os.path.abspath(args.site)

    size(kaflo_web.SITE)
    tmp = tempfile.mkdtemp(prefix="kaflo-web-bench-")
    try:
        data = os.path.join(tmp, "data")
        os.mkdir(data)
        make_files(data)
        server = kaflo_web.Server(data)
        server.RequestHandlerClass = BenchHandler
        server.sent = {"1mib.txt": 0, "100mib.txt": 0}
        threading.Thread(target=server.serve_forever, daemon=True).start()
        browser = kaflo_web.start_browser(os.path.join(tmp, "profile"))
        browser.set_script_timeout(120)
        try:
            first_picture(browser, server, args.runs)
            drawing(browser, server, 300)
            seeks(browser, server, max(3, args.runs // 4))
            insertions(browser, server, 500)
            memory(browser, server, args.memory_seconds)
        finally:
            browser.quit()
            server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(tmp, True)
    print_load()


if __name__ == "__main__":
    main()

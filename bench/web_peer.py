#!/usr/bin/python3
"""kaflo's web player against asciinema-player (from the npm registry), on
equal terms, side by side in one headless chromium (docs/web.md, "Against a
peer"): each plays the caribou at its 5 pictures a second, kaflo from the
animation, asciinema-player from kaflo-render's asciicast of it, from the
same server on 127.0.0.1 with nothing cached, in turns.

- size: what a page downloads for the player, at gzip -9 (kaflo's script and
  wasm; asciinema-player's script, its terminal's wasm inside, and its CSS);
- navigation to first picture: from the navigation's start to the first
  picture on the page (kaflo's kaflo-picture event; asciinema-player's
  terminal first holding the picture's text);
- main thread a picture: chromium's TaskDuration (DevTools' Performance
  metrics: every task of the page's main thread) over ten seconds of
  playing, divided by the pictures shown meanwhile.

    bench/web_peer.py --site build-web/site --render build/src/render/kaflo-render [--runs N]
"""

import argparse
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))

import kaflo_web  # noqa: E402
from web_bench import print_load  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "examples")

KAFLO_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='icon' href='data:,'>
<script>window.shown = 0; window.first = new Promise((r) => document.addEventListener(
  'kaflo-picture', () => { if (++window.shown === 1) r(performance.now()); }, true));</script>
<script src='/kaflo-player.js'></script></head><body>
<kaflo-player src='/data/caribou.txt' height='20' fps='5' scale='1'></kaflo-player></body></html>"""

PEER_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='icon' href='data:,'>
<link rel='stylesheet' href='/data/peer/asciinema-player.css'>
<script src='/data/peer/asciinema-player.min.js'></script></head><body><div id='a'></div>
<script>
const a = document.getElementById('a');
window.first = new Promise((r) => {
  const o = new MutationObserver(() => {
    if (a.textContent.includes('~~~~')) { o.disconnect(); r(performance.now()); }
  });
  o.observe(a, { subtree: true, childList: true, characterData: true });
});
window.player = AsciinemaPlayer.create('/data/caribou.cast', a, { autoPlay: true, loop: true });
// The pictures shown: the cast's events passed, 5 a second.
window.pictures = async () => Math.floor(await window.player.getCurrentTime() * 5);
</script></body></html>"""


def gzipped(paths):
    total = 0
    for p in paths:
        with open(p, "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def task_seconds(browser):
    metrics = browser.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def one_run(browser, server, page, seconds):
    browser.get(server.url + page)
    first = browser.execute_async_script("window.first.then(arguments[arguments.length - 1])")
    count = ("return window.shown" if "kaflo" in page
             else "return window.pictures().then((n) => n)")
    time.sleep(1)
    before, shown_before = task_seconds(browser), browser.execute_script(count)
    time.sleep(seconds)
    after, shown_after = task_seconds(browser), browser.execute_script(count)
    return first, 1000 * (after - before) / max(1, shown_after - shown_before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--render", required=True, help="kaflo-render, for the asciicast")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    kaflo_web.SITE = os.path.abspath(args.site)
    peer = kaflo_web.npm_install("asciinema-player", "asciinema-player@3")
    with open(os.path.join(peer, "package.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    bundle = os.path.join(peer, "dist", "bundle")

    tmp = tempfile.mkdtemp(prefix="kaflo-web-peer-")
    try:
        data = os.path.join(tmp, "data")
        os.makedirs(os.path.join(data, "peer"))
        shutil.copy(os.path.join(EXAMPLES, "caribou.txt"), data)
        for name in ("asciinema-player.min.js", "asciinema-player.css"):
            shutil.copy(os.path.join(bundle, name), os.path.join(data, "peer"))
        subprocess.run([args.render, "-o", os.path.join(data, "caribou.cast"),
                        os.path.join(data, "caribou.txt"), "20", "5"], check=True)
        with open(os.path.join(data, "kaflo.html"), "w", encoding="utf-8") as f:
            f.write(KAFLO_PAGE)
        with open(os.path.join(data, "peer.html"), "w", encoding="utf-8") as f:
            f.write(PEER_PAGE)

        # Ours as scripts/build-web wrote it beside the site.
        with open(os.path.join(os.path.dirname(kaflo_web.SITE), "kaflo-player.size"),
                  encoding="utf-8") as f:
            ours = int(f.read().split()[0])
        theirs = gzipped([os.path.join(data, "peer", n)
                          for n in ("asciinema-player.min.js", "asciinema-player.css")])
        print(f"asciinema-player {version}")
        print(f"size, gzip -9: kaflo {ours / 1024:.1f} KiB, asciinema-player {theirs / 1024:.1f} KiB")

        server = kaflo_web.Server(data)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        browser = kaflo_web.start_browser(os.path.join(tmp, "profile"))
        browser.set_script_timeout(60)
        browser.execute_cdp_cmd("Performance.enable", {})
        try:
            results = {"kaflo": [], "asciinema-player": []}
            for _ in range(args.runs):  # in turns, so that both see the same load
                results["kaflo"].append(one_run(browser, server, "/data/kaflo.html", args.seconds))
                results["asciinema-player"].append(
                    one_run(browser, server, "/data/peer.html", args.seconds))
        finally:
            browser.quit()
            server.shutdown()
            server.server_close()
        for name, runs in results.items():
            firsts = [r[0] for r in runs]
            slices = [r[1] for r in runs]
            print(f"{name}: navigation to first picture median {statistics.median(firsts):.1f} ms "
                  f"(min {min(firsts):.1f}, max {max(firsts):.1f}); main thread a picture median "
                  f"{statistics.median(slices):.2f} ms (min {min(slices):.2f}, max {max(slices):.2f}); "
                  f"{len(runs)} runs")
    finally:
        shutil.rmtree(tmp, True)
    print_load()


if __name__ == "__main__":
    main()

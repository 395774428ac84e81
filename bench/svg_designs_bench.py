#!/usr/bin/python3
"""Other ways to animate kaflo-render's SVG, against the one it writes: the
caribou (73 pictures) and the caribou 13 times over (949), each rewritten
from kaflo-render's own SVG into

- strip: one transform animation; each picture's changed cells a group in
  <defs>, a film strip of one slot a picture, each slot <use>-ing the
  groups still seen at its picture, moved by step-end keyframes at the
  pictures' times and clipped by the screen (73 pictures only: at 949 the
  clones would not fit in memory);
- strip-probe: the same animation over a strip whose slot k holds picture
  k's group alone (not the animation: it tells whether chromium's paint
  grows with a strip whose slots are all but one off the screen);
- clip: two animations, one edge moved by step-end keyframes inside two
  <clipPath>s; each group is shifted so that the edge shows it from its
  picture on and hides it once later ones cover it;
- custom-property: one animation of a registered custom property --k (the
  picture's number) on the root; each group's opacity a clamp() of it;
- once: kaflo-render's groups, each shown and hidden by animations of 1 ms
  after a delay, so that none runs between pictures; it plays once, and
  tells what looping costs;
- segments: the same within each run of groups from one drawn whole to the
  next, each run shown by an animation of its own (see segments()).

Each rewrite is checked against kaflo-render's SVG in chromium at every
picture's middle (the caribou; every animation paused there, as the tests
seek), then every page is measured in rounds taking turns, each time in a
browser of its own: chromium's CPU from /proc and from its tracing
(bench/chromium_cpu.py), medians, and the largest resident set of its
processes. The rewrites read the file kaflo-render writes
(src/render/svg_writer.h); --versus NAME=PATH measures the SVG of another
kaflo-render beside it, --designs the rewrites named (all by default).

    svg_designs_bench.py --render PATH [--versus NAME=PATH]... [--designs NAME...]
                         [--rounds N] [--play-seconds S]
"""

import argparse
import gzip
import io
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "render"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
import chromium_cpu  # noqa: E402 - beside this file
import formats  # noqa: E402 - the tests' server
import kaflo_web  # noqa: E402 - the tests' chromium
from PIL import Image  # noqa: E402

REPEATS = 13
SEEK = """
for (const a of document.getAnimations()) { a.pause(); a.currentTime = arguments[0]; }
return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
"""


class Parsed:
    """kaflo-render's SVG: its header, length, loop, glyphs, and each
    picture's group with the picture it is shown from and, once covered,
    the one it is hidden at (None: never)."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.header = text[:text.index("\n") + 1]
        self.width, self.height = map(int, re.search(r'viewBox="0 0 (\d+) (\d+)"',
                                                      self.header).groups())
        self.end_ms = int(re.search(r"animation:(\d+)ms", text).group(1))
        self.loop = re.search(r"ms step-end (\S+) forwards", text).group(1)
        self.defs = text[text.index("<defs>") + 6:text.index("</defs>")]
        bodies = re.findall(r'<g(?: style="animation-name:a(\d+)")?>(.*?)</g>\n', text)
        keyframes = dict(re.findall(r"@keyframes a(\d+)\{(.*)\}", text))
        self.bodies = [body for _, body in bodies]
        self.starts, hidden = [], []
        for k, (_, _) in enumerate(bodies):
            frames = keyframes.get(str(k), "")
            shown = re.match(r"0%\{visibility:hidden[^}]*\}([\d.]+)%", frames)
            covered = re.search(r"\{visibility:visible[^}]*\}([\d.]+)%,100%\{visibility:hidden",
                                frames)
            self.starts.append(self.ms(shown.group(1)) if shown else 0)
            hidden.append(self.ms(covered.group(1)) if covered else None)
        picture = {ms: k for k, ms in enumerate(self.starts)}
        self.hidden_at = [None if ms is None else picture[ms] for ms in hidden]

    def ms(self, percentage):
        return round(float(percentage) * self.end_ms / 100)

    def percent(self, k):
        text = f"{self.starts[k] * 100 / self.end_ms:.4f}".rstrip("0").rstrip(".")
        return text + "%"

    def keyframes(self, name, value):
        """Step-end keyframes of value(k) at each picture's time."""
        last = len(self.bodies) - 1
        frames = "".join(f"{self.percent(k)}{{{value(k)}}}" for k in range(last + 1))
        return f"@keyframes {name}{{{frames}100%{{{value(last)}}}}}"

    def animation(self, selector, name):
        return f"{selector}{{animation:{self.end_ms}ms step-end {self.loop} forwards {name}}}"


def strip(p, probe=False):
    w = p.width
    style = p.animation("#s", "f") + p.keyframes("f", lambda k: f"transform:translate({-k * w}px)")
    out = [p.header, f"<style>{style}</style>\n<defs>{p.defs}"]
    out += [f'<g id="p{j}">{body}</g>\n' for j, body in enumerate(p.bodies)]
    out.append('</defs>\n<g id="s">')
    for k in range(len(p.bodies)):
        seen = [k] if probe else [j for j in range(k + 1)
                                  if p.hidden_at[j] is None or p.hidden_at[j] > k]
        uses = "".join(f'<use href="#p{j}"/>' for j in seen)
        out.append(f'<g transform="translate({k * w})">{uses}</g>\n')
    out.append("</g>\n</svg>\n")
    return "".join(out)


def clip(p):
    # The edge stands 2 widths further each picture; a group shifted by as
    # many is left of it from its picture on, right of it once covered.
    step, n = 2 * p.width, len(p.bodies)
    big = step * (n + 2)
    style = p.animation(".e", "e") + p.keyframes(
        "e", lambda k: f"transform:translate({-step * k - step // 2}px)")
    out = [p.header, f"<style>{style}</style>\n<defs>{p.defs}",
           f'<clipPath id="f"><rect class="e" width="{big}" height="{p.height}"/></clipPath>',
           f'<clipPath id="u"><rect class="e" x="-{big}" width="{big}" '
           f'height="{p.height}"/></clipPath></defs>\n']
    for j, body in enumerate(p.bodies):
        opened, at = [], 0
        if j:
            opened.append(f'<g transform="translate({step * j})" clip-path="url(#f)">')
            at = step * j
        if p.hidden_at[j] is not None:
            opened.append(f'<g transform="translate({step * p.hidden_at[j] - at})" '
                          'clip-path="url(#u)">')
            at = step * p.hidden_at[j]
        if at:
            opened.append(f'<g transform="translate({-at})">')
        out.append("".join(opened) + body + "</g>" * len(opened) + "\n")
    out.append("</svg>\n")
    return "".join(out)


def custom_property(p):
    style = ("@property --k{syntax:'&lt;integer>';inherits:true;initial-value:0}" +
             p.animation("svg", "k") + p.keyframes("k", lambda k: f"--k:{k}"))
    out = [p.header, f"<style>{style}</style>\n<defs>{p.defs}</defs>\n"]
    for j, body in enumerate(p.bodies):
        terms = [f"clamp(0,var(--k) - {j - 1},1)"] if j else []
        if p.hidden_at[j] is not None:
            terms.append(f"clamp(0,{p.hidden_at[j]} - var(--k),1)")
        opacity = terms[0] if len(terms) == 1 else f"calc({'*'.join(terms)})"
        out.append(f'<g style="opacity:{opacity}">{body}</g>\n' if terms else f"<g>{body}</g>\n")
    out.append("</svg>\n")
    return "".join(out)


def once(p):
    style = ("g.a{visibility:hidden}@keyframes on{from,to{visibility:visible}}"
             "@keyframes off{from,to{visibility:hidden}}")
    out = [p.header, f"<style>{style}</style>\n<defs>{p.defs}</defs>\n"]
    for j, body in enumerate(p.bodies):
        animations = [f"on 1ms step-end {p.starts[j]}ms forwards"] if j else []
        if p.hidden_at[j] is not None:
            animations.append(f"off 1ms step-end {p.starts[p.hidden_at[j]]}ms forwards")
        attributes = (' class="a"' if j else "") + (
            f' style="animation:{",".join(animations)}"' if animations else "")
        out.append(f"<g{attributes}>{body}</g>\n")
    out.append("</svg>\n")
    return "".join(out)


def segments(p):
    """Runs of groups from one drawn whole to the next, each run a group
    shown by one animation of its display; in it, each group shown from its
    time after the run's start by an animation of no length after a delay,
    which chromium need not sample between. It counts on the run's
    display:none ending those and its display starting them again, as CSS
    says; chromium keeps them, so that from the second run on it shows each
    run's last picture: what it costs, not a way to play it."""
    area = p.width * p.height
    def drawn(body):
        return sum(int(w) * int(h) for w, h in re.findall(r"M\d+ \d+h(\d+)v(\d+)",
                                                          body.split("<g fill")[0]))
    starts = [k for k, body in enumerate(p.bodies) if drawn(body) == area]
    style = [f".s{{animation:{p.end_ms}ms step-end {p.loop} forwards}}",
             "@keyframes h{from,to{visibility:hidden;display:none}}"]
    out = []
    hidden, shown = "{visibility:hidden;display:none}", "{visibility:visible;display:inline}"
    for c, first in enumerate(starts):
        last = starts[c + 1] if c + 1 < len(starts) else len(p.bodies)
        frames = f"0%{hidden}{p.percent(first)}" if first else "0%"
        if last < len(p.bodies):
            frames += f"{shown}{p.percent(last)},100%{hidden}"
        else:
            frames += f",100%{shown}"
        style.append(f"@keyframes s{c}{{{frames}}}")
        out.append(f'<g class="s" style="animation-name:s{c}">')
        for k in range(first, last):
            delay = p.starts[k] - p.starts[first]
            animated = f' style="animation:h 0s {delay}ms backwards"' if delay else ""
            out.append(f"<g{animated}>{p.bodies[k]}</g>\n")
        out.append("</g>\n")
    return "".join([p.header, "<style>", "\n".join(style), "</style>\n<defs>", p.defs,
                    "</defs>\n"] + out + ["</svg>\n"])


DESIGNS = [("strip", strip), ("strip-probe", lambda p: strip(p, probe=True)), ("clip", clip),
           ("custom-property", custom_property), ("once", once), ("segments", segments)]


def gzipped(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), 9))


def shots(browser, url, times, size):
    browser.get(url)
    found = []
    for at in times:
        browser.execute_script(SEEK, at)
        with Image.open(io.BytesIO(browser.get_screenshot_as_png())) as image:
            found.append(image.convert("RGB").crop((0, 0, *size)).tobytes())
    return found


def check(browser, server, p, name, files):
    """The pictures where a rewrite differs from kaflo-render's SVG."""
    times = [(p.starts[k] + (p.starts[k + 1] if k + 1 < len(p.starts) else p.end_ms)) / 2
             for k in range(len(p.starts))]
    size = (p.width, p.height)
    ours = shots(browser, f"{server.url}/{files['today']}", times, size)
    theirs = shots(browser, f"{server.url}/{files[name]}", times, size)
    return [k + 1 for k, (a, b) in enumerate(zip(ours, theirs)) if a != b]


def render_all(args, work):
    """Every file measured, by name: kaflo-render's GIF and SVG of the
    caribou and of 13 of it, and the rewrites."""
    with open(os.path.abspath(args.animation), "rb") as f:
        once_text = f.read()
    files, parsed = {}, {}
    for suffix, text in (("", once_text), (f" x{REPEATS}", once_text * REPEATS)):
        animation = os.path.join(work, f"anim{len(suffix)}.txt")
        with open(animation, "wb") as f:
            f.write(text)
        for ext in ("gif", "svg"):
            out = f"today{len(suffix)}.{ext}"
            subprocess.run([args.render, "-o", os.path.join(work, out), "--", animation,
                            args.height, args.rate], check=True)
            files[("GIF" if ext == "gif" else "today") + suffix] = out
        for name, render in args.versus:
            out = f"{name}{len(suffix)}.svg"
            subprocess.run([render, "-o", os.path.join(work, out), "--", animation,
                            args.height, args.rate], check=True)
            files[name + suffix] = out
        p = Parsed(os.path.join(work, files["today" + suffix]))
        parsed[suffix] = p
        for name, rewrite in DESIGNS:
            if name == "strip" and suffix or name not in args.designs:
                continue
            out = f"{name}{len(suffix)}.svg"
            with open(os.path.join(work, out), "w", encoding="utf-8") as f:
                f.write(rewrite(p))
            files[name + suffix] = out
    return files, parsed


def check_all(server, work, parsed, files, versus):
    browser = kaflo_web.start_browser(os.path.join(work, "profile"))
    try:
        for name in [n for n, _ in DESIGNS] + [n for n, _ in versus]:
            if name in files and name not in ("strip-probe", "once", "segments"):
                wrong = check(browser, server, parsed[""], name, files)
                print(f"   {name}: {'the same pictures' if not wrong else f'differs at {wrong}'}")
    finally:
        browser.quit()


def report(work, files, results, rounds):
    print(f"   chromium's CPU a second, medians of {rounds} rounds from /proc then traced, "
          f"the largest RSS; the traced steps of the last round (load "
          f"{os.getloadavg()[0]:.1f} at the end):")
    for name, measured in results.items():
        path = os.path.join(work, files[name])
        proc = statistics.median(r[0] for r in measured)
        traced = statistics.median(r[2] for r in measured)
        rss = max(r[1] for r in measured) >> 20
        print(f"      {name}: {os.path.getsize(path)} B, gzip'd {gzipped(path)}; "
              f"/proc {proc:.3f}, traced {traced:.3f}, RSS {rss} MiB")
        if measured[-1][3]:
            print(f"         {chromium_cpu.describe_steps(measured[-1][3])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--play-seconds", type=float, default=10)
    parser.add_argument("--versus", action="append", default=[], metavar="NAME=PATH",
                        type=lambda a: tuple(a.split("=", 1)),
                        help="the SVG another kaflo-render writes, checked and measured too")
    parser.add_argument("--designs", nargs="*", default=[name for name, _ in DESIGNS],
                        help="the rewrites measured (all by default)")
    parser.add_argument("--animation", default=os.path.join(HERE, "..", "examples",
                                                            "caribou.txt"))
    parser.add_argument("--height", default="20")
    parser.add_argument("--rate", default="5")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kaflo-svg-designs-") as work:
        files, parsed = render_all(args, work)
        server = formats.Server(work)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            print(f"SVG designs: {args.animation} {args.height} {args.rate} "
                  f"(load {os.getloadavg()[0]:.1f} at the start)")
            check_all(server, work, parsed, files, args.versus)
            pages = {name: chromium_cpu.write_page(
                work, f"{name.replace(' ', '')}.html", f"<img src='{file}'>")
                     for name, file in files.items()}
            results = {name: [] for name in pages}
            for _ in range(args.rounds):
                for name, html in pages.items():
                    proc, rss, cpu, steps = chromium_cpu.measure_page(
                        kaflo_web.start_browser, work, f"{server.url}/{html}",
                        args.play_seconds, settle=2)
                    results[name].append((proc, rss, sum(cpu.values()), steps))
            report(work, files, results, args.rounds)
        finally:
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    main()

"""What headless chromium spends while it shows a page, measured two ways
over the same kind of window:

- from /proc: the user and system time of every process under chromedriver
  (the browser, the renderer, the GPU's and the utilities'), and the largest
  resident set among them;
- from chromium's own tracing (the DevTools protocol's Tracing.start and
  Tracing.end on the browser's target, every process): the thread time of
  the outermost tasks of each thread, summed by process (but for the
  tracing service's, which is the measure's own); and the count and
  mean thread time of the steps of drawing a page (style, layout, pre-paint,
  paint, raster) that tell a cost paid every frame from one paid when the
  picture changes.

Tracing costs some CPU itself, so the two windows follow each other rather
than overlap. The DevTools protocol is spoken over the browser's websocket
with python3-trio-websocket, which Debian's python3-selenium depends on.
"""

import collections
import json
import os
import tempfile
import time
import urllib.request

import trio
import trio_websocket

CATEGORIES = ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline"]
TRACING_SERVICE = "Service: tracing.mojom.TracingService"
# The steps of drawing whose counts and times are reported.
STEPS = ("UpdateLayoutTree", "Layout", "PrePaint", "Paint", "RasterTask")


def proc_figures(driver_pid):
    """CPU seconds of every process under driver_pid, and the largest RSS
    among them in bytes."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(pid), fields))
    total, largest, todo = 0, 0, [driver_pid]
    page = os.sysconf("SC_PAGE_SIZE")
    while todo:
        for pid, fields in children.get(todo.pop(), []):
            total += int(fields[11]) + int(fields[12])  # utime, stime
            largest = max(largest, int(fields[21]) * page)  # rss
            todo.append(pid)
    return total / os.sysconf("SC_CLK_TCK"), largest


async def _trace(ws_url, seconds):
    events = []
    async with trio_websocket.open_websocket_url(ws_url, max_message_size=1 << 30) as ws:
        start = {"traceConfig": {"includedCategories": CATEGORIES,
                                 "recordMode": "recordAsMuchAsPossible"},
                 "transferMode": "ReportEvents"}
        await ws.send_message(json.dumps({"id": 0, "method": "Tracing.start", "params": start}))
        await trio.sleep(seconds)
        await ws.send_message(json.dumps({"id": 1, "method": "Tracing.end", "params": {}}))
        while True:
            message = json.loads(await ws.get_message())
            if message.get("method") == "Tracing.dataCollected":
                events += message["params"]["value"]
            elif message.get("method") == "Tracing.tracingComplete":
                return events


def summarize(events, seconds):
    """From trace events: CPU seconds a second by process name (the
    outermost toplevel tasks of each thread, nested ones not counted again),
    and for each step of drawing (times a second, mean ms of thread time)."""
    names = {e["pid"]: e["args"]["name"] for e in events
             if e.get("ph") == "M" and e.get("name") == "process_name"}
    tasks = collections.defaultdict(list)
    steps = collections.defaultdict(list)
    for e in events:
        if e.get("ph") != "X":
            continue
        if e.get("cat") == "toplevel" and "tdur" in e:
            tasks[(e["pid"], e["tid"])].append(e)
        if e.get("name") in STEPS:
            steps[e["name"]].append(e.get("tdur", e.get("dur", 0)))
    cpu = collections.Counter()
    for (pid, _), thread_tasks in tasks.items():
        if names.get(pid) == TRACING_SERVICE:
            continue
        thread_tasks.sort(key=lambda e: e["ts"])
        end = -1
        for e in thread_tasks:
            if e["ts"] >= end:
                cpu[names.get(pid, "?")] += e["tdur"] / 1e6 / seconds
                end = e["ts"] + e.get("dur", 0)
    return dict(cpu), {name: (len(times) / seconds, sum(times) / 1e3 / len(times))
                       for name, times in steps.items()}


class Meter:
    """Both figures for the pages a browser started by kaflo_web shows."""

    def __init__(self, browser):
        self.driver_pid = browser.service.process.pid
        address = browser.capabilities["goog:chromeOptions"]["debuggerAddress"]
        with urllib.request.urlopen(f"http://{address}/json/version", timeout=10) as answer:
            self.ws_url = json.load(answer)["webSocketDebuggerUrl"]

    def proc(self, seconds):
        """(CPU seconds a second, largest RSS) over the next seconds."""
        before, _ = proc_figures(self.driver_pid)
        time.sleep(seconds)
        after, rss = proc_figures(self.driver_pid)
        return (after - before) / seconds, rss

    def trace(self, seconds):
        """summarize() of a trace of the next seconds."""
        return summarize(trio.run(_trace, self.ws_url, seconds), seconds)


def write_page(folder, name, body):
    """A page named name in folder holding body alone, at its top left, that
    fetches no icon; returns its name."""
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><head><link rel='icon' href='data:,'></head>"
                f"<body style='margin:0'>{body}</body></html>")
    return name


def measure_page(start_browser, work, url, seconds, settle):
    """Meter's figures for url (/proc's CPU and largest RSS, then the traced
    CPU by process and the steps of drawing), settle seconds after it is
    opened, in a browser of its own (start_browser(profile folder)), so that
    nothing of an earlier page (its memory, its tasks) is left in it."""
    browser = start_browser(tempfile.mkdtemp(prefix="profile-", dir=work))
    try:
        meter = Meter(browser)
        browser.get(url)
        time.sleep(settle)
        proc, rss = meter.proc(seconds)
        cpu, steps = meter.trace(seconds)
        return proc, rss, cpu, steps
    finally:
        browser.quit()


def describe_steps(steps):
    return ", ".join(f"{name} {rate:.0f}/s x {ms:.2f} ms" for name, (rate, ms)
                     in sorted(steps.items(), key=lambda s: STEPS.index(s[0])))

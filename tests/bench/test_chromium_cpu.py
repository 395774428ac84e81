"""bench/chromium_cpu.py's reading of a trace: each thread's outermost
tasks counted once, by process, the tracing service's own left out, and the
steps of drawing counted with their mean thread time."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import chromium_cpu  # noqa: E402 - the helper under test


def process(pid, name):
    return {"ph": "M", "name": "process_name", "pid": pid, "args": {"name": name}}


def task(pid, tid, ts, dur, tdur, name="ThreadControllerImpl::RunTask"):
    return {"ph": "X", "cat": "toplevel", "name": name, "pid": pid, "tid": tid, "ts": ts,
            "dur": dur, "tdur": tdur}


def step(name, pid=1, **times):
    return {"ph": "X", "cat": "devtools.timeline", "name": name, "pid": pid, "tid": 1, "ts": 0,
            **times}


NAMES = [process(1, "Renderer"), process(2, "Browser"),
         process(3, chromium_cpu.TRACING_SERVICE)]


class Summarize(unittest.TestCase):
    def test_cpu_by_process(self):
        # (what, events, seconds, CPU seconds a second by process)
        cases = [
            ("a task inside another is in its time", [
                task(1, 10, 0, 100, 50), task(1, 10, 10, 20, 10), task(1, 10, 200, 30, 30)],
             2, {"Renderer": 40e-6}),
            ("a task starting as the one before ends is counted", [
                task(1, 10, 0, 100, 60), task(1, 10, 100, 10, 10)], 1, {"Renderer": 70e-6}),
            ("the threads of a process add up, each on its own", [
                task(1, 10, 0, 100, 50), task(1, 11, 10, 20, 20), task(2, 5, 0, 8, 8)],
             1, {"Renderer": 70e-6, "Browser": 8e-6}),
            ("the tracing service is the measure's own", [
                task(3, 1, 0, 1000, 900), task(2, 5, 0, 8, 8)], 1, {"Browser": 8e-6}),
            ("tasks with no thread time, and other categories, are not counted", [
                {**task(1, 10, 0, 5, 5), "cat": "devtools.timeline"},
                {k: v for k, v in task(1, 10, 10, 5, 5).items() if k != "tdur"}], 1, {}),
        ]
        for what, events, seconds, expected in cases:
            with self.subTest(what):
                cpu, _ = chromium_cpu.summarize(NAMES + events, seconds)
                self.assertEqual(cpu.keys(), expected.keys())
                for name, value in expected.items():
                    self.assertAlmostEqual(cpu[name], value, places=12, msg=name)

    def test_steps_counted_with_their_mean_thread_time(self):
        events = NAMES + [step("Paint", tdur=2000, dur=9000), step("Paint", tdur=4000),
                          step("Layout", dur=1500), step("Paint", pid=2, tdur=6000),
                          step("NotAStep", tdur=100)]
        _, steps = chromium_cpu.summarize(events, 2)
        self.assertEqual(steps.keys(), {"Paint", "Layout"})
        self.assertEqual(steps["Paint"], (1.5, 4.0))  # every process's: 3 in 2 s, 4 ms
        self.assertEqual(steps["Layout"], (0.5, 1.5))  # no thread time: its wall time


if __name__ == "__main__":
    unittest.main()

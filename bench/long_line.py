"""A tab waits on a huge unfinished line, then the line ends: how much processor time and memory
the wait costs, how long the window stops answering once the line is shown whole (probed through
the accessibility bus every half second) and the longest main-loop iteration meanwhile (the
program's own report).

Settings (environment): LONG_LINE_MB (50) size of the line, LONG_LINE_LIMIT (600) seconds to
wait for the window to answer again. Run through bench/soak.sh long-line.
"""

import os
import random
import re
import time

import pyatspi

from corvane_e2e import Corvane, WORK_DIR, run_tests, write_file

SIZE_MB = int(os.environ.get("LONG_LINE_MB", "50"))
LIMIT = float(os.environ.get("LONG_LINE_LIMIT", "600"))
MB = 1_000_000

# A probe that has no answer within 2 s counts as "not answering".
pyatspi.setTimeout(2000, 30000)


def mb(kb):
    return f"{kb / 1000:.0f} MB"


def test_huge_line_ends():
    small = write_file("small.log", "a small log\n")
    path = WORK_DIR / "files" / "one-line.log"
    block = bytes(random.Random(1).choice(b"abcdefghij klmnopqrstuvwxyz") for _ in range(MB))
    with open(path, "wb") as out:
        for _ in range(SIZE_MB):
            out.write(block)
    with Corvane(small, env={"CORVANE_REPORT_STALLS": "50"}) as app:
        app.wait_for_tabs(["small.log"])
        time.sleep(2)
        before = app.usage()
        app.launch_again(path)
        app.wait_for_tabs(["small.log", "one-line.log"])
        time.sleep(3)
        waiting = app.usage()
        time.sleep(10)
        waited = app.usage()
        print(f"long-line: RESULT waiting on {SIZE_MB} MB without a line feed: "
              f"{waited['cpu'] - waiting['cpu']:.2f} s of processor time in 10 s; resident "
              f"{mb(before['rss_kb'])} before, peak {mb(waited['hwm_kb'])}, then "
              f"{mb(waited['rss_kb'])}", flush=True)

        stalls_before = len(app.stderr())
        with open(path, "ab") as out:
            out.write(b"\nthe line after\n")
        ended = time.monotonic()
        silent = 0.0  # the longest time without an answer
        last_answer = ended
        peak = 0
        while time.monotonic() - ended < LIMIT:
            try:
                count = app.log_view("one-line.log").queryText().characterCount
            except Exception:  # noqa: BLE001 - no answer in time
                count = None
            now = time.monotonic()
            peak = max(peak, app.usage()["rss_kb"])
            if count is not None:
                silent = max(silent, now - last_answer)
                last_answer = now
                if count == SIZE_MB * MB + len("\nthe line after\n"):
                    break
            time.sleep(0.5)
        done = time.monotonic() - ended
        silent = max(silent, time.monotonic() - last_answer)  # still silent at the limit
        time.sleep(2)  # what the accessibility bridge still has to tell
        stalls = [int(ms) for ms in re.findall(r"main loop busy for (\d+) ms", app.stderr()[stalls_before:])]
        print(f"long-line: RESULT after the line feed: shown whole after {done:.1f} s; the "
              f"window did not answer for up to {silent:.1f} s; main-loop iterations over 50 ms: "
              f"{len(stalls)}, the longest {max(stalls, default=0)} ms; resident peak {mb(peak)}, "
              f"then {mb(app.usage()['rss_kb'])}", flush=True)


if __name__ == "__main__":
    run_tests()

"""Soak: one tab follows a log that grows steadily; the program's resident memory is sampled
every SOAK_SAMPLE seconds against the amount of text the tab shows. Memory may grow with the
text shown and must not grow otherwise: the figures are the fitted slope (MB of memory per MB
shown), what the tab lags behind the writer, and the drift while the file then stays still.

Run through bench/soak.sh (real binary, Xvfb, accessibility bus). Settings (environment):
  SOAK_SECONDS (600)    how long the file grows
  SOAK_RATE (1000000)   bytes appended per second
  SOAK_IDLE (60)        seconds of sampling after the writer stops
  SOAK_SAMPLE (10)      seconds between samples
  SOAK_FOLLOW (0)       1: the tab's follow toggle is on (the view keeps the end in sight)
"""

import os
import subprocess
import sys
import threading
import time

import pyatspi

from corvane_e2e import Corvane, SOURCE_DIR, WORK_DIR, decoded_lines, run_tests

SECONDS = float(os.environ.get("SOAK_SECONDS", "600"))
RATE = int(os.environ.get("SOAK_RATE", "1000000"))
IDLE = float(os.environ.get("SOAK_IDLE", "60"))
SAMPLE = float(os.environ.get("SOAK_SAMPLE", "10"))
FOLLOW = os.environ.get("SOAK_FOLLOW", "0") == "1"
MB = 1_000_000

# A busy program answers the accessibility bus late; a sample may wait for it.
pyatspi.setTimeout(60000, 60000)


def fit(xs, ys):
    """Least-squares slope and intercept of ys over xs."""
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0.0
    return slope, my - slope * mx


def source_lines():
    """Lines of a generated application log (bench/gen_log.py), each with its shown size in
    characters; the writer cycles through them."""
    path = WORK_DIR / "soak-source.log"
    subprocess.run([sys.executable, str(SOURCE_DIR / "bench" / "gen_log.py"), "16", str(path)],
                   check=True)
    lines = path.read_bytes().splitlines(keepends=True)
    return [(line, sum(len(s) + 1 for s in decoded_lines(line))) for line in lines]


class Writer(threading.Thread):
    """Appends the source lines cyclically at RATE for SECONDS, in 50 ms batches, on its own
    thread so that a sample waiting for a busy program does not hold the writing back."""

    def __init__(self, path, lines):
        super().__init__(daemon=True)
        self.path, self.lines = path, lines
        self.written = self.chars = 0
        self.started = time.monotonic()

    def run(self):
        self.started = time.monotonic()
        i = 0
        with open(self.path, "ab", buffering=0) as out:
            while True:
                now = time.monotonic() - self.started
                if now >= SECONDS:
                    return
                batch, size, chars = [], self.written, self.chars
                while size < RATE * (now + 0.05):
                    line, n = self.lines[i % len(self.lines)]
                    i += 1
                    batch.append(line)
                    size += len(line)
                    chars += n
                out.write(b"".join(batch))
                self.written, self.chars = size, chars
                time.sleep(0.05)


def test_memory_follows_the_text_shown():
    lines = source_lines()
    path = WORK_DIR / "files" / "growing.log"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"")
    with Corvane(path) as app:
        app.wait_for_tabs(["growing.log"])
        view = app.log_view()
        if FOLLOW:
            toggle = [b for b in app.find_all(app.window, roleName="toggle button")][0]
            toggle.doActionNamed("click")
        time.sleep(2)
        writer = Writer(path, lines)
        samples = []  # (seconds, MB written, M characters expected, M characters shown, usage)
        writer.start()
        next_sample = 0.0
        while True:
            now = time.monotonic() - writer.started
            if now < next_sample:
                time.sleep(min(0.2, next_sample - now))
                continue
            written, chars = writer.written, writer.chars
            shown = view.queryText().characterCount
            usage = app.usage()
            samples.append((now, written / MB, chars / MB, shown / MB, usage))
            print(f"soak: {now:6.0f} s written {written / MB:7.1f} MB shown {shown / MB:7.1f} "
                  f"M chars (of {chars / MB:7.1f}) rss {usage['rss_kb'] / 1000:7.1f} MB cpu "
                  f"{usage['cpu']:7.1f} s fds {usage['fds']} threads {usage['threads']}",
                  flush=True)
            next_sample += SAMPLE
            if now >= SECONDS + IDLE:
                break
        writer.join()

    warm = min(60.0, SECONDS / 4)  # the first text and the toolkit's first allocations
    growing = [s for s in samples if warm <= s[0] <= SECONDS]
    idle = [s for s in samples if s[0] > SECONDS + 20]
    rss = lambda s: s[4]["rss_kb"] / 1000  # noqa: E731
    slope, intercept = fit([s[3] for s in growing], [rss(s) for s in growing])
    lag = max(s[2] - s[3] for s in growing)
    print(f"soak: RESULT follow={int(FOLLOW)} rate={RATE / MB:.2f} MB/s for {SECONDS:.0f} s: "
          f"memory slope {slope:.2f} MB per M characters shown (fit from {warm:.0f} s on, "
          f"intercept {intercept:.0f} MB); shown {samples[-1][3]:.1f} of {samples[-1][2]:.1f} M "
          f"characters at the end; largest lag {lag:.1f} M characters", flush=True)
    if len(idle) > 1:
        drift = rss(idle[-1]) - rss(idle[0])
        print(f"soak: RESULT idle drift {drift:+.1f} MB over {idle[-1][0] - idle[0][0]:.0f} s "
              f"with nothing written", flush=True)


if __name__ == "__main__":
    run_tests()

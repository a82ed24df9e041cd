"""A followed file written fast with hostile lines while it is truncated in place and rotated:
once the writer stops, the tab shows exactly the lines written since the file last started
over, decoded and normalised independently here, in order, nothing lost, doubled or garbled."""

import math
import os
import random
import time

import pyatspi

from corvane_e2e import Corvane, E2EError, WORK_DIR, decoded_lines, run_tests

# Reading megabytes of text from a busy program takes longer than the bus's default 0.8 s.
pyatspi.setTimeout(30000, 30000)

SEED = int(os.environ.get("CORVANE_E2E_SEED", "1414"))
RATE = 1_000_000  # bytes per second
MAX_LINE = 64 * 1024  # bytes, line end included
# Seconds from the writer's start: what happens to the file then. The last truncation comes
# a second after a rotation, once the tab has read into the new file, and the writer then
# writes more than there was at once: by the tab's next look the file is longer than what the
# tab has read, so only its content tells that it started over. Being the last, a mistake
# there stays in the text that is compared.
SCHEDULE = [(2.0, "truncate"), (5.0, "rotate"), (8.0, "rotate"), (9.2, "truncate_and_refill"),
            (13.0, "stop")]

MULTIBYTE = ["é", "ß", "Ω", "€", "日本語", "한국어", "עברית", "😀", "🧪", "e\u0301", "\u00a0",
             "\u200b", "\u2028", "\u2029", "ﬁ"]
INVALID = [b"\x80", b"\xbf", b"\xff", b"\xfe", b"\xc0\xaf", b"\xe2\x82", b"\xed\xa0\x80",
           b"\xf4\x90\x80\x80", b"\xf0\x9f\x98", b"\xc3"]
PRINTABLE = bytes(range(0x20, 0x7f)) + b"\t"


class Writer:
    """Appends random hostile lines to the file at `path` and remembers what it wrote since the
    file last started over."""

    def __init__(self, path, seed):
        self.path = path
        self.rng = random.Random(seed)
        pool = random.Random(seed + 1)
        self.ascii = bytes(pool.choice(PRINTABLE) for _ in range(1 << 16))
        self.fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        self.since_reset = []
        self.written = 0
        self.lines = 0

    def line(self):
        rng = self.rng
        # Lengths spread evenly over the orders of magnitude: mostly short lines, some long.
        size = min(MAX_LINE, int(math.exp(rng.uniform(0, math.log(MAX_LINE + 1)))))
        if rng.random() < 0.01:
            size = MAX_LINE
        end = b"\r\n" if size > 1 and rng.random() < 0.2 else b"\n"
        body = bytearray()
        target = size - len(end)
        while len(body) < target:
            kind = rng.random()
            if kind < 0.70:
                start = rng.randrange(len(self.ascii) - 1)
                body += self.ascii[start:start + rng.randint(1, max(40, target // 40))]
            elif kind < 0.85:
                body += rng.choice(MULTIBYTE).encode()
            elif kind < 0.91:
                body += rng.choice(INVALID)
            elif kind < 0.94:
                body += b"\0"
            elif kind < 0.97:
                body += b"\x1b[%dm" % rng.choice([0, 1, 31, 32])
            else:
                body += b"\r"
        # Cutting may split a character: one more invalid sequence, as a crashed writer leaves.
        return bytes(body[:target]) + end

    def write_for(self, seconds, started):
        """Writes at RATE until `seconds` after `started`."""
        while True:
            now = time.monotonic() - started
            if now >= seconds:
                return
            if self.written > RATE * now:
                time.sleep(0.005)
                continue
            data = self.line()
            os.write(self.fd, data)
            self.since_reset.append(data)
            self.written += len(data)
            self.lines += 1

    def truncate(self):
        os.ftruncate(self.fd, 0)  # appends go on at the new end
        self.since_reset = []

    def truncate_and_refill(self):
        before = sum(len(d) for d in self.since_reset)
        self.truncate()
        refill = 0
        while refill < before + 64 * 1024:
            data = self.line()
            os.write(self.fd, data)
            self.since_reset.append(data)
            refill += len(data)
        self.written += refill
        self.lines += len(self.since_reset)

    def rotate(self):
        os.close(self.fd)
        os.replace(self.path, f"{self.path}.1")
        self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_EXCL, 0o644)
        self.since_reset = []

    def close(self):
        os.close(self.fd)


def first_difference(shown, expected):
    for i, (a, b) in enumerate(zip(shown, expected)):
        if a != b:
            return f"line {i} differs: shown {a[:120]!r}… expected {b[:120]!r}…"
    return f"{len(shown)} lines shown, {len(expected)} expected; first extra: " + repr(
        (shown[len(expected):] or expected[len(shown):])[0][:120])


def test_hostile_lines_written_fast_through_truncations_and_rotations_arrive_intact():
    path = WORK_DIR / "files" / "busy.log"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"first line before the writer starts\n")
    with Corvane(path) as app:
        app.wait_for_tabs(["busy.log"])
        app.wait(lambda: app.view_text() == "first line before the writer starts\n",
                 "the first line")
        writer = Writer(path, SEED)
        started = time.monotonic()
        try:
            for at, action in SCHEDULE:
                writer.write_for(at, started)
                if action != "stop":
                    getattr(writer, action)()
        finally:
            writer.close()
        print(f"e2e: wrote {writer.lines} lines, {writer.written} bytes in "
              f"{time.monotonic() - started:.1f} s (seed {SEED})", flush=True)

        expected = decoded_lines(b"".join(writer.since_reset))
        expected_text = "".join(line + "\n" for line in expected)
        assert len(expected) > 100, len(expected)
        view = app.log_view()
        counts = []

        def caught_up():
            counts.append(view.queryText().characterCount)
            return counts[-1] == len(expected_text)
        try:
            app.wait(caught_up, "the tab to show as many characters as were written", 90)
        except E2EError as e:
            print(f"e2e: {e}; counts seen last: {counts[-5:]}", flush=True)
        shown = app.view_text()
        if shown != expected_text:
            lines = shown.split("\n")[:-1] if shown.endswith("\n") else shown.split("\n")
            raise AssertionError(f"the tab shows {len(shown)} characters, {len(expected_text)} "
                                 f"expected; {first_difference(lines, expected)}")
        # Nothing more comes later (a line read twice, a stale chunk).
        time.sleep(1.5)
        assert app.view_text() == expected_text, "the text changed after the writer stopped"


if __name__ == "__main__":
    run_tests()

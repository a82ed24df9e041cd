"""Compressed logs in the real program: a .gz file dragged from another application onto the
window opens in a tab and shows its lines; a truncated one shows what could be decompressed and
says why the rest is missing. Read through the accessibility tree."""

import gzip
import lzma
import subprocess
import sys
import time
from pathlib import Path

from corvane_e2e import Corvane, E2EError, run_tests, wait_until, write_file, xdotool

HERE = Path(__file__).resolve().parent


def geometry(window_id):
    """(x, y, width, height) of an X window."""
    rc, out = xdotool("getwindowgeometry", "--shell", window_id)
    if rc != 0:
        raise E2EError(f"xdotool getwindowgeometry failed: {out}")
    values = dict(line.split("=", 1) for line in out.splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def drag_files(app, paths):
    """Drags `paths` from a drag source window onto the middle of the program's window, with
    the pointer, as a person does from a file manager."""
    screen_width, screen_height = map(int, xdotool("getdisplaygeometry")[1].split())
    uris = [Path(p).resolve().as_uri() for p in paths]
    source = subprocess.Popen(["/usr/bin/python3", str(HERE / "drag_source.py"),
                               str(screen_width - 140), str(screen_height - 140), *uris],
                              stdout=subprocess.PIPE, text=True)
    try:
        if source.stdout.readline().strip() != "ready":
            raise E2EError("the drag source did not start")
        rc, out = xdotool("search", "--sync", "--onlyvisible", "--name", "^Drag source$")
        sx, sy, sw, sh = geometry(int(out.split()[0]))
        tx, ty, tw, th = geometry(app.window_id())
        start = (sx + sw // 2, sy + sh // 2)
        end = (tx + tw // 2, ty + th // 2)
        xdotool("mousemove", *start)
        xdotool("mousedown", "1")
        # Past the drag threshold first, then over the target in steps, so that both sides see
        # the motion the drag protocol needs.
        for i in range(1, 11):
            xdotool("mousemove", start[0] + (end[0] - start[0]) * i // 10,
                    start[1] + (end[1] - start[1]) * i // 10)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mousemove", end[0] + 2, end[1] + 2)
        time.sleep(0.3)
        xdotool("mouseup", "1")
        time.sleep(0.5)
    finally:
        source.terminate()
        source.wait(timeout=10)


def test_dropped_gz_file_shows_its_lines():
    lines = [f"2024-05-01 12:00:{i:02d} INFO request {i} served" for i in range(40)]
    path = write_file("app.log.2.gz", gzip.compress(("\n".join(lines) + "\n").encode()))
    with Corvane() as app:
        drag_files(app, [path])
        app.wait_for_tabs(["app.log.2.gz"])
        wait_until(lambda: (app.view_text("app.log.2.gz") or "").splitlines() == lines,
                   "the decompressed lines in the tab")



def test_truncated_xz_file_shows_its_first_lines_and_the_reason():
    lines = [f"2024-05-01 12:{i // 60:02d}:{i % 60:02d} INFO event {i} " + "x" * (i % 50) for i in range(20000)]
    data = lzma.compress(("\n".join(lines) + "\n").encode())
    path = write_file("journal.xz", data[:len(data) // 2])
    with Corvane(path) as app:
        app.wait_for_tabs(["journal.xz"])
        label = app.find(app.window, roleName="label",
                         name=f"Could not read {path}: the compressed data ends early (the file is truncated)")
        # The bar's label is there before the bar is shown.
        wait_until(lambda: label.showing, "the message bar shown")
        shown = wait_until(lambda: app.view_text("journal.xz"), "the decompressed lines in the tab").splitlines()
        assert 1000 < len(shown) < len(lines)
        # Every line but the last, which the cut may have shortened, is the file's.
        assert shown[:-1] == lines[:len(shown) - 1]
        assert lines[len(shown) - 1].startswith(shown[-1])


if __name__ == "__main__":
    run_tests()

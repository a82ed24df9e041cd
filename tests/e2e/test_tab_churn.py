"""Tabs opened and closed one after another leave nothing behind in the real program: no file
descriptor, socket or thread, and every tab's reading task ends: the runtime's count of live
tasks is back at zero. (bench/tab_churn.sh does the
same with hundreds of tabs.)"""

import os
import re

import pyatspi

from corvane_e2e import Corvane, logging_cwd, run_tests, write_file, xdotool

TABS = int(os.environ.get("CORVANE_CHURN_TABS", "12"))
TASK_ENDED = re.compile(r"\] corvane::log_text_view: File watcher stopped$", re.M)
LIVE_TASKS = re.compile(r"\] corvane: Task (started|ended): .* \((\d+) live\)$", re.M)
# The example configuration, with the runtime's task records (debug, under "corvane") added.
LOGGING = """pattern: "[%Y-%m-%d %H:%M:%S.%e] [%l] %n: %v"
level: info
targets:
  corvane: debug
  corvane::util: info
  corvane::log_text_view: info
  corvane::log_file_reader: info
  corvane::kubernetes_log_reader: info
  corvane::pod_selector: info
  corvane::highlighters: info
outputs:
  - stderr
"""


def held(usage):
    """Descriptors, sockets and threads, less GLib's shared worker threads ("pool-…"), which
    the toolkit starts for its own asynchronous calls and ends after a few idle seconds."""
    threads = [name for name in usage["thread_names"] if not name.startswith("pool-")]
    return {"fds": usage["fds"], "sockets": usage["sockets"], "threads": threads}


def open_and_close(app, path, how):
    """Opens `path` as a second start would, waits for its text, closes its tab."""
    assert app.launch_again(path) == 0
    app.wait_for_tabs([path.name])
    text = path.read_text()
    app.wait(lambda: app.view_text() == text, f"the text of {path.name}")
    if how == "key":
        app.press("ctrl+w")
    else:
        # The tab's close button, clicked with the mouse: the toolkit gives a tab label's
        # widgets no accessible nodes, and the tab's node covers the title only; the button
        # (a 16-pixel icon with padding) follows it.
        tab = app.find(app.window, roleName="page tab", name=path.name)
        x, y, w, h = tab.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        app.focus()
        rc, out = xdotool("mousemove", x + w + 12, y + h // 2, "click", "1")
        assert rc == 0, out
    app.wait_for_tabs([])


def wait_tasks_ended(app, count):
    app.wait(lambda: len(TASK_ENDED.findall(app.stderr())) == count,
             f"{count} reading tasks ended")


def test_opening_and_closing_tabs_leaves_no_descriptor_socket_or_thread_behind():
    files = [write_file(f"churn-{i}.log", f"line of tab {i}\n") for i in range(TABS)]
    with Corvane(cwd=logging_cwd(LOGGING)) as app:
        # The first tabs load what every tab shares (styles, fonts, the accessibility of the
        # view) and start the toolkit's helper threads.
        for path in files[:2]:
            open_and_close(app, path, "key")
        wait_tasks_ended(app, 2)
        before = held(app.usage())
        for i, path in enumerate(files[2:]):
            open_and_close(app, path, "key" if i % 2 else "button")
        wait_tasks_ended(app, TABS)
        after = held(app.usage())
        print(f"e2e: {TABS - 2} tabs opened and closed: before {before}, after {after}",
              flush=True)
        assert after == before
        records = LIVE_TASKS.findall(app.stderr())
        started = sum(1 for kind, _ in records if kind == "started")
        assert started == TABS, records
        assert len(records) == 2 * TABS and records[-1] == ("ended", "0"), records
        app.close_window()
        assert app.wait_exit() == 0, app.stderr()[-3000:]


if __name__ == "__main__":
    run_tests()

"""Screenshots of the main journeys for the README and the AppStream metadata, taken from the
real program: a file tab with coloured matches, counts and the minimap; a tab's Rules window;
the pod selector on the fake cluster. Run through scripts/screenshots, which writes them to
docs/screenshots/ (run_e2e.sh gives this script its display, session and HOME).

Each journey is an ordinary e2e step list that waits for what it shows before the picture is
taken. The pod selector's picture is skipped with a message when the "Pods" dialog does not
appear."""

import os
import subprocess
import sys
from pathlib import Path

import pyatspi

from corvane_e2e import (MAIN_WINDOW_TITLE, SOURCE_DIR, Corvane, E2EError, FakeKubeApi,
                         run_tests, write_file, xdotool)

DEST = Path(os.environ.get("CORVANE_SCREENSHOTS", SOURCE_DIR / "docs" / "screenshots"))
SAMPLE = SOURCE_DIR / "data" / "sample.log"


def x_window(app, title):
    """The X window id of the program's visible window with that title (--all: the pid and
    the title both have to match)."""
    def find():
        rc, out = xdotool("search", "--all", "--onlyvisible", "--pid", app.proc.pid,
                          "--name", f"^{title}$")
        return int(out.split()[0]) if rc == 0 and out else None
    return app.wait(find, f"the X window '{title}'")


def focus(app, title):
    rc, out = xdotool("windowfocus", "--sync", x_window(app, title))
    if rc != 0:
        raise E2EError(f"xdotool windowfocus failed: {out}")


def click(app, node, title):
    """Clicks the middle of a node with the mouse, its window focused."""
    focus(app, title)
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    rc, out = xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")
    if rc != 0:
        raise E2EError(f"xdotool click failed: {out}")


def type_into(app, entry, text, title):
    click(app, entry, title)
    app.wait(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED), f"{entry.name} focused")
    rc, out = xdotool("type", "--delay", "20", text)
    if rc != 0:
        raise E2EError(f"xdotool type failed: {out}")
    app.wait(lambda: entry.queryText().getText(0, -1) == text, f"{text!r} typed")


def window_rect(app, title):
    """(x, y, width, height) of the program's X window with that title."""
    rc, out = xdotool("getwindowgeometry", "--shell", x_window(app, title))
    if rc != 0:
        raise E2EError(f"xdotool getwindowgeometry failed: {out}")
    geometry = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return tuple(int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def union(*rects):
    x0 = min(r[0] for r in rects)
    y0 = min(r[1] for r in rects)
    x1 = max(r[0] + r[2] for r in rects)
    y1 = max(r[1] + r[3] for r in rects)
    return x0, y0, x1 - x0, y1 - y0


def capture(name, rect):
    """Saves that part of the screen (so that pop-ups over the window are in the picture) as
    DEST/name.png, in 256 colours to keep the file small."""
    DEST.mkdir(parents=True, exist_ok=True)
    x, y, w, h = rect
    path = DEST / f"{name}.png"
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    "-strip", "-dither", "None", "-colors", "256",
                    "-define", "png:exclude-chunks=date,time", f"PNG8:{path}"],
                   check=True, timeout=60, capture_output=True)
    print(f"screenshots: wrote {path}", flush=True)


def settle():
    """Gives the program time to draw what it was just told to show (the accessibility tree
    is updated before the window is painted)."""
    subprocess.run(["xdotool", "sleep", "0.5"], check=True, timeout=10)


def shown_text(app):
    views = [t for t in app.find_all(app.window, roleName="text")
             if t.getState().contains(pyatspi.STATE_MULTI_LINE)]
    return views[0].queryText().getText(0, -1) if views else ""


def combo(app):
    return app.find(app.window, roleName="combo box")


def combo_labels(app):
    return [item.name for item in combo(app).children[0].children]


def open_sample(app):
    """Waits until the sample log is shown whole and counted."""
    lines = [line for line in SAMPLE.read_text(encoding="utf-8").split("\n") if line]
    app.wait_for_tabs([SAMPLE.name])
    app.wait(lambda: shown_text(app).count("\n") == len(lines), "the whole sample log shown")
    app.wait(lambda: all("(" in label for label in combo_labels(app)[1:]),
             "the Error and Warning rules counted")


def test_log_tab():
    with Corvane(SAMPLE, name="log-tab") as app:
        open_sample(app)
        # A search, counted like every rule.
        app.press("ctrl+f")
        search = app.find(app.window, roleName="text", name="Search")
        app.wait(lambda: search.getState().contains(pyatspi.STATE_FOCUSED), "the search entry")
        app.type_text("pool")
        app.press("Return")
        app.wait(lambda: combo_labels(app)[0].startswith("Search ("), "the search counted")
        # A bookmark on a clicked line shows the line marks.
        view = [t for t in app.find_all(app.window, roleName="text")
                if t.getState().contains(pyatspi.STATE_MULTI_LINE)][0]
        click(app, view, MAIN_WINDOW_TITLE)
        app.wait(lambda: view.getState().contains(pyatspi.STATE_FOCUSED), "the text focused")
        app.press("ctrl+3")
        # The next error after the clicked line, selected and centred.
        rules = combo(app)
        rules.doActionNamed("press")
        error = app.find(rules, roleName="menu item", name=combo_labels(app)[1])
        app.wait(lambda: error.getState().contains(pyatspi.STATE_SHOWING), "the rule list open")
        error.doActionNamed("click")
        app.wait(lambda: not error.getState().contains(pyatspi.STATE_SHOWING), "Error chosen")
        scrollbar = [b for b in app.find_all(app.window, roleName="scroll bar")
                     if b.queryValue().maximumValue > 0 and
                     b.queryComponent().getSize()[1] > b.queryComponent().getSize()[0]][0]
        before = scrollbar.queryValue().currentValue
        app.press("ctrl+n")
        app.wait(lambda: scrollbar.queryValue().currentValue != before,
                 "the view scrolled to the selected error")
        # The rule list with every count, open over the toolbar.
        rules.doActionNamed("press")
        app.wait(lambda: error.getState().contains(pyatspi.STATE_SHOWING), "the rule list open")
        settle()
        capture("log-tab", window_rect(app, MAIN_WINDOW_TITLE))


def test_matches_pane():
    with Corvane(SAMPLE, name="matches-pane") as app:
        open_sample(app)
        # The Error rule chosen in the toolbar, then its lines listed under the text.
        rules = combo(app)
        rules.doActionNamed("press")
        error = app.find(rules, roleName="menu item", name=combo_labels(app)[1])
        app.wait(lambda: error.getState().contains(pyatspi.STATE_SHOWING), "the rule list open")
        error.doActionNamed("click")
        app.wait(lambda: not error.getState().contains(pyatspi.STATE_SHOWING), "Error chosen")
        app.press("ctrl+m")
        pane = app.find(app.window, roleName="text", name="Matching lines")
        app.wait(lambda: pane.queryText().characterCount > 0, "the error lines listed in the pane")
        settle()
        capture("matches-pane", window_rect(app, MAIN_WINDOW_TITLE))


def test_rules_window():
    with Corvane(SAMPLE, name="rules") as app:
        open_sample(app)
        app.find(app.window, roleName="push button", name="Rules").doActionNamed("click")
        dialog = app.find(roleName="dialog", name="Rules", recursive=False)
        app.wait(lambda: dialog.getState().contains(pyatspi.STATE_SHOWING), "the Rules window")
        app.find(dialog, roleName="push button", name="Add Rule").doActionNamed("click")
        rows = lambda: app.find(dialog, roleName="list box").children  # noqa: E731
        app.wait(lambda: len(rows()) == 4, "a fourth rule")
        type_into(app, app.find(rows()[3], roleName="text", name="Rule name"), "Health checks",
                  "Rules")
        type_into(app, app.find(rows()[3], roleName="text", name="Rule pattern"),
                  "health check ok", "Rules")
        kind = app.find(rows()[3], roleName="combo box", name="Rule type")
        kind.doActionNamed("press")
        app.find(kind, roleName="menu item", name="Exclude").doActionNamed("click")

        def chosen():
            selection = kind.querySelection()
            return selection.nSelectedChildren and selection.getSelectedChild(0).name
        app.wait(lambda: chosen() == "Exclude", "the new rule made an exclude rule")
        # Without a window manager the window opens in the corner: centre it on the main window
        # as a desktop would.
        main, rules = window_rect(app, MAIN_WINDOW_TITLE), window_rect(app, "Rules")
        xdotool("windowmove", "--sync", x_window(app, "Rules"),
                main[0] + (main[2] - rules[2]) // 2, main[1] + (main[3] - rules[3]) // 2)
        settle()
        capture("rules", union(main, window_rect(app, "Rules")))


def test_coloured_and_json_logs():
    """A test runner's coloured output, then an application's JSON records shown structured."""
    coloured = write_file("test-run.log", "".join(line + "\n" for line in [
        "\x1b[1m============================= test session starts ==============================\x1b[0m",
        "collected 6 items",
        "",
        "tests/test_orders.py::test_create \x1b[32mPASSED\x1b[0m                              [ 16%]",
        "tests/test_orders.py::test_cancel \x1b[32mPASSED\x1b[0m                              [ 33%]",
        "tests/test_orders.py::test_refund \x1b[31mFAILED\x1b[0m                              [ 50%]",
        "tests/test_users.py::test_login \x1b[32mPASSED\x1b[0m                                [ 66%]",
        "tests/test_users.py::test_logout \x1b[33mSKIPPED\x1b[0m (no session store)           [ 83%]",
        "tests/test_users.py::test_rename \x1b[32mPASSED\x1b[0m                               [100%]",
        "",
        "\x1b[31m\x1b[1m=================================== FAILURES ===================================\x1b[0m",
        "\x1b[1m\x1b[31mE       AssertionError: refund total 0.00 != 12.50\x1b[0m",
        "\x1b[31m==================== \x1b[1m1 failed\x1b[0m, \x1b[32m4 passed\x1b[0m, \x1b[33m1 skipped\x1b[0m \x1b[31min 0.42s\x1b[0m =====================\x1b[0m",
    ]))
    with Corvane(coloured, name="colours") as app:
        app.wait_for_tabs([coloured.name])
        app.wait(lambda: "1 failed, 4 passed" in shown_text(app), "the test run shown")
        settle()
        capture("colours", window_rect(app, MAIN_WINDOW_TITLE))

    records = write_file("orders.json", "".join(line + "\n" for line in [
        '{"ts":"2024-05-01T10:00:00.120Z","level":"info","msg":"order created","order":"9f1c","user":42}',
        '{"ts":"2024-05-01T10:00:00.348Z","level":"debug","msg":"cache miss","key":"orders:9f1c"}',
        '{"ts":"2024-05-01T10:00:01.002Z","level":"warn","msg":"payment slow","elapsed_ms":1840}',
        '{"ts":"2024-05-01T10:00:01.517Z","level":"error","msg":"payment failed","order":"9f1c",'
        '"error":{"code":"card_declined","retry":false}}',
        '{"ts":"2024-05-01T10:00:02.230Z","level":"info","msg":"order cancelled","order":"9f1c","user":42}',
        '{"ts":"2024-05-01T10:00:03.771Z","level":"info","msg":"GET /healthz","status":200}',
    ]))
    with Corvane(records, name="json-view") as app:
        app.wait_for_tabs([records.name])
        app.find(app.window, roleName="push button", name="Show structured").doActionNamed("click")
        app.wait(lambda: "info  order created" in shown_text(app), "the records shown structured")
        settle()
        capture("json-view", window_rect(app, MAIN_WINDOW_TITLE))


def test_pod_selector():
    with FakeKubeApi() as cluster:
        for pod, container in (("shop-cart-7d9f", "cart"), ("shop-cart-x2k4", "cart"),
                               ("shop-pay-5c8b", "pay"), ("shop-web-9f2a", "web"),
                               ("shop-web-k7m1", "web")):
            cluster.command(f"pod add default {pod} ready {container}")
        for namespace in ("monitoring", "staging"):
            cluster.command(f"ns add {namespace}")
        cluster.write_kube_config("staging-cluster")
        with Corvane(name="pod-selector") as app:
            app.press("ctrl+k")
            try:
                dialog = app.find(roleName="dialog", name="Pods", recursive=False, timeout=15)
                app.wait(lambda: dialog.getState().contains(pyatspi.STATE_SHOWING),
                         "the Pods dialog", timeout=15)
            except E2EError as e:
                print(f"screenshots: SKIPPED pod-selector: the Pods dialog did not appear ({e})",
                      flush=True)
                return
            table = app.find(dialog, roleName="tree table")
            app.wait(lambda: len([c for c in table.children if c.roleName == "table cell"]) >= 6,
                     "the pod rows")
            cells = [c for c in table.children if c.roleName == "table cell"]
            # Check the first row ("cart": both cart pods, replicas included).
            click(app, cells[0], "Pods")
            app.wait(lambda: cells[0].getState().contains(pyatspi.STATE_CHECKED), "a pod checked")
            settle()
            capture("pod-selector", window_rect(app, "Pods"))


if __name__ == "__main__":
    run_tests(sys.argv[1:] or None)

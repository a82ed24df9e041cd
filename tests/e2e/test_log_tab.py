"""The log tab of the real program: a generated log opened from the command line, the rule
counters checked against an independent count, match navigation and bookmarks by keyboard."""

import bisect
import re
import time
import subprocess

import pyatspi

from corvane_e2e import Corvane, SOURCE_DIR, WORK_DIR, run_tests, screenshot

# The default rules' patterns with RE2's ASCII \s spelled out.
WS = "[\t\n\f\r ]"
ERROR = re.compile(f".*{WS}(?i:error|fatal|failed){WS}.*")
WARNING = re.compile(f".*{WS}(?i:warn){WS}.*")


def generated_log(size_mb=1):
    path = WORK_DIR / "files" / "generated.log"
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["python3", str(SOURCE_DIR / "bench" / "gen_log.py"),
                    str(size_mb), str(path)], check=True)
    return path


def shown_lines(path):
    """The lines the tab shows: line ends normalised, NUL and ESC removed, empty lines dropped."""
    text = path.read_bytes().decode("utf-8", errors="ignore")
    text = text.replace("\0", "").replace("\n\r", "\n").replace("\r\n", "\n").replace("\r", "\n")
    text = text.replace("\x1b", "")
    return [line for line in text.split("\n") if line]


def combo_labels(app):
    combo = app.find(app.window, roleName="combo box")
    menu = combo.children[0]
    return combo, [item.name for item in menu.children]


def test_generated_log_counts_navigation_and_bookmarks():
    log = generated_log()
    lines = shown_lines(log)
    errors = [i for i, line in enumerate(lines) if ERROR.match(line)]
    warnings = [i for i, line in enumerate(lines) if WARNING.match(line)]
    assert len(errors) > 2 and warnings and errors[1] - errors[0] > 3
    chars = sum(len(line) + 1 for line in lines)

    with Corvane(log) as app:
        app.wait_for_tabs(["generated.log"])
        # The log's view (the search entry is a text node as well; the minimap shows the
        # same buffer, so either view reads the same).
        app.find(app.window, roleName="text")
        text = [t for t in app.find_all(app.window, roleName="text")
                if t.getState().contains(pyatspi.STATE_MULTI_LINE)][0]
        seen = []

        def loaded():
            seen.append(text.queryText().characterCount)
            return seen[-1] == chars
        try:
            app.wait(loaded, "the whole log in the view", 60)
        except AssertionError:
            raise AssertionError(f"{seen[-1]} characters shown, {chars} expected") from None

        def counted():
            _, labels = combo_labels(app)
            return labels == ["Search", f"Error ({len(errors)})", f"Warning ({len(warnings)})"]
        app.wait(counted, "the rule counters", 30)

        # Navigate the Error rule's matches: the second Ctrl+N selects the second error line.
        # Ctrl+F focuses the search entry; the Regular expression toggle, Search, Prev, then the
        # combo; Down picks Error.
        app.press("ctrl+f", "Tab", "Tab", "Tab", "Tab", "Down")
        # The combo's change and the two Next presses reach the tab in this order.
        app.press("ctrl+n")
        time.sleep(0.5)  # a key-activated button clicks after its short press animation
        app.press("ctrl+n")
        # The selected match is centred in the view: the line at the view's middle.
        starts = [0]
        for line in lines:
            starts.append(starts[-1] + len(line) + 1)

        def centre_line():
            x, y, w, h = text.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            offset = text.queryText().getOffsetAtPoint(x + 40, y + h // 2, pyatspi.DESKTOP_COORDS)
            return bisect.bisect_right(starts, offset) - 1
        try:
            app.wait(lambda: abs(centre_line() - errors[1]) <= 1, "the second error line in the middle")
        except AssertionError:
            raise AssertionError(f"line {centre_line()} in the middle, the second error line is "
                                 f"{errors[1]}") from None
        screenshot("test_log_tab-navigation")

        # A bookmark on line 6, then to the end of the text and back with Alt+3.
        text.grabFocus()
        app.press("ctrl+Home", *["Down"] * 5, "ctrl+3", "ctrl+End")
        scrollbar = [s for s in app.find_all(app.window, roleName="scroll bar")
                     if s.queryValue().maximumValue > 0 and
                     s.queryComponent().getSize()[1] > s.queryComponent().getSize()[0]][0]
        value = scrollbar.queryValue()
        app.wait(lambda: value.currentValue > 0, "the view scrolled to the end")
        app.press("alt+3")
        app.wait(lambda: value.currentValue == 0, "the view back at the bookmarked line")
        screenshot("test_log_tab")


if __name__ == "__main__":
    run_tests()

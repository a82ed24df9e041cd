"""The log tab of the real program: a generated log opened from the command line, the rule
counters checked against an independent count, match navigation and bookmarks by keyboard."""

import re
import subprocess

from corvane_e2e import Corvane, SOURCE_DIR, WORK_DIR, run_tests, screenshot

# The default rules' patterns with RE2's ASCII \s spelled out.
WS = "[\t\n\f\r ]"
ERROR = re.compile(f".*{WS}(?i:error|fatal|failed){WS}.*")
WARNING = re.compile(f".*{WS}(?i:warn){WS}.*")
CURSOR_RGB = (114, 159, 207)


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


def bg_at(text_node, offset):
    """The background colour (r, g, b in 0..255) of the text at a character offset, if any."""
    attrs, _, _ = text_node.queryText().getAttributeRun(offset, False)
    for attr in attrs:
        name, _, value = attr.partition(":")
        if name.strip() == "bg-color":
            parts = [int(p) for p in value.strip().split(",")]
            return tuple(p // 257 if max(parts) > 255 else p for p in parts)
    return None


def test_generated_log_counts_navigation_and_bookmarks():
    log = generated_log()
    lines = shown_lines(log)
    errors = [i for i, line in enumerate(lines) if ERROR.match(line)]
    warnings = [i for i, line in enumerate(lines) if WARNING.match(line)]
    assert len(errors) > 2 and warnings
    chars = sum(len(line) + 1 for line in lines)

    with Corvane(log) as app:
        app.wait_for_tabs(["generated.log"])
        text = app.find(app.window, roleName="text")
        app.wait(lambda: text.queryText().characterCount == chars, "the whole log in the view", 60)

        def counted():
            _, labels = combo_labels(app)
            return labels == ["Search", f"Error ({len(errors)})", f"Warning ({len(warnings)})"]
        app.wait(counted, "the rule counters", 30)

        # Navigate the Error rule's matches: the second Ctrl+N selects the second error line.
        combo, _ = combo_labels(app)
        error_item = [i for i in combo.children[0].children if i.name.startswith("Error")][0]
        error_item.doActionNamed("click")
        app.wait(lambda: combo.name.startswith("Error"), "Error chosen in the rule combo")
        app.press("ctrl+n", "ctrl+n")
        second = sum(len(line) + 1 for line in lines[:errors[1]])
        first = sum(len(line) + 1 for line in lines[:errors[0]])
        app.wait(lambda: bg_at(text, second) == CURSOR_RGB, "the second error line highlighted")
        assert bg_at(text, first) != CURSOR_RGB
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

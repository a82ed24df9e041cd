"""Rules that stay, in the real program: the Rules window's "Use for New Tabs" and its Rule Sets
menu's built-in "Log levels" set make the next tab (also after a restart) start with those rules,
kept in rules.yaml under XDG_CONFIG_HOME; a broken rules.yaml is renamed and the first tab says
so. Counts are checked against what this script computes from the log itself."""

import os
import re
from pathlib import Path

import pyatspi

from corvane_e2e import Corvane, run_tests, screenshot, write_file

CONFIG_DIR = Path(os.environ["XDG_CONFIG_HOME"]) / "corvane"
RULES_FILE = CONFIG_DIR / "rules.yaml"

# The Log levels patterns, with RE2's ASCII \b and \d.
LEVEL_ERROR = re.compile(r"(?:\b(?:error|err|fatal|crit|critical|panic|emerg|emergency)\b"
                         r"|\b[EF]\d{4} \d\d:\d\d:\d\d\.\d+\b)", re.IGNORECASE | re.ASCII)
LEVEL_WARNING = re.compile(r"(?:\b(?:warn|warning)\b|\bW\d{4} \d\d:\d\d:\d\d\.\d+\b)",
                           re.IGNORECASE | re.ASCII)

LOG = "".join(line + "\n" for line in [
    "2024-04-12 12:00:00 ERROR: disk full",
    "2024-04-12 12:00:01 [error] upstream timed out",
    'ts=2024-04-12 level=error msg="cannot bind"',
    '{"level":"warning","msg":"retrying"}',
    "E0412 12:00:02.123456    1234 controller.go:42] sync failed",
    "W0412 12:00:03.123456    1234 reflector.go:9] watch closed",
    "I0412 12:00:04.123456    1234 server.go:1] listening",
    "0 errors, 2 warnings",
    "a terror",
    "job Failed twice",
])


def combo_labels(app):
    combo = app.find(app.window, roleName="combo box")
    return [item.name for item in combo.children[0].children]


def expected_labels(lines):
    errors = sum(1 for line in lines if LEVEL_ERROR.search(line))
    warnings = sum(1 for line in lines if LEVEL_WARNING.search(line))
    assert errors == 4 and warnings == 2, (errors, warnings)
    return sorted(["Search", f"Error ({errors})", f"Warning ({warnings})"])


def wait_for_labels(app, expected, what):
    app.wait(lambda: sorted(combo_labels(app)) == expected, what)


def open_rules(app):
    app.find(app.window, roleName="push button", name="Rules").doActionNamed("click")
    dialog = app.find(roleName="dialog", name="Rules", recursive=False)
    app.wait(lambda: dialog.getState().contains(pyatspi.STATE_SHOWING), "the Rules window shown")
    return dialog


def close_rules(app, dialog):
    app.find(dialog, roleName="push button", name="Close").doActionNamed("click")
    app.wait(lambda: dialog.dead or not dialog.getState().contains(pyatspi.STATE_SHOWING),
             "the Rules window to close")


def rule_patterns(app, dialog):
    box = app.find(dialog, roleName="list box")
    patterns = []
    for row in box.children:
        entry = app.find(row, roleName="text", name="Rule pattern", timeout=5)
        patterns.append(entry.queryText().getText(0, -1))
    return patterns


def test_log_levels_used_for_new_tabs_stays_for_the_next_tab_and_the_next_start():
    log = write_file("levels.log", LOG)
    other = write_file("other.log", LOG)
    lines = LOG.splitlines()
    with Corvane(log) as app:
        app.wait_for_tabs(["levels.log"])
        dialog = open_rules(app)
        app.find(dialog, roleName="toggle button", name="Rule Sets").doActionNamed("click")
        item = app.find(name="Log levels", roleName="push button")
        item.doActionNamed("click")
        app.wait(lambda: len(rule_patterns(app, dialog)) == 3 and
                 rule_patterns(app, dialog)[1].startswith("(?i).*(?:"), "the Log levels rules in the window")
        app.find(dialog, roleName="push button", name="Use for New Tabs").doActionNamed("click")
        app.wait(RULES_FILE.exists, "rules.yaml written")
        screenshot("test_rule_sets-window")
        close_rules(app, dialog)
        wait_for_labels(app, expected_labels(lines), "the Log levels rules counted")

        # A second tab starts with them.
        assert app.launch_again(other) == 0
        app.wait_for_tabs(["levels.log", "other.log"], selected="other.log")
        wait_for_labels(app, expected_labels(lines), "the new tab's rules counted")
    text = RULES_FILE.read_text(encoding="utf-8")
    assert "version: 1\ndefaults:\n" in text and "name: Error" in text, text

    # And so does the first tab after a restart.
    with Corvane(log) as app:
        app.wait_for_tabs(["levels.log"])
        wait_for_labels(app, expected_labels(lines), "the kept rules counted after a restart")


def test_a_broken_rules_file_is_renamed_and_the_first_tab_says_so():
    CONFIG_DIR.mkdir(parents=True, exist_ok=True)
    RULES_FILE.write_text("defaults: [\n", encoding="utf-8")
    log = write_file("broken.log", LOG)
    with Corvane(log) as app:
        app.wait_for_tabs(["broken.log"])
        def notice():
            for label in app.find_all(app.window, roleName="label"):
                if label.name.startswith("The rules file "):
                    return label.name
            return None
        text = app.wait(notice, "the notice in the tab's message bar")
        assert re.search(r"renamed to rules\.yaml\.broken-\d{8}-\d{6}; new tabs start with the "
                         r"built-in rules\.$", text), text
        # The built-in pair: "ERROR: disk full" is not one of its lines.
        wait_for_labels(app, sorted(["Search", "Error (1)", "Warning"]), "the built-in rules counted")
    names = sorted(p.name for p in CONFIG_DIR.iterdir())
    assert len(names) == 1 and re.fullmatch(r"rules\.yaml\.broken-\d{8}-\d{6}", names[0]), names
    (CONFIG_DIR / names[0]).unlink()


if __name__ == "__main__":
    run_tests()

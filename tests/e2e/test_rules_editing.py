"""Editing a tab's rules in the real program: a search from the search entry, a rule added in
the Rules window, and the Error rule turned into an exclude rule that hides the lines it matches. Counts
and the shown text are checked against what this script computes from the log itself."""

import random
import re

import pyatspi

from corvane_e2e import (MAIN_WINDOW_TITLE, Corvane, E2EError, run_tests, screenshot,
                         send_wm_delete, write_file, xdotool)

# The default rules' patterns with RE2's ASCII \s spelled out.
WS = "[\t\n\f\r ]"
ERROR = re.compile(f".*{WS}(?i:error|fatal|failed){WS}.*")
WARNING = re.compile(f".*{WS}(?i:warn){WS}.*")

WORD = "quokka"
# What the test types in the search entry: the search ignores case.
TYPED_WORD = "QuoKKa"
RULE_NAME = "Orders"
RULE_PATTERN = "order-[0-9]+"
ORDER = re.compile(RULE_PATTERN)


def generated_log(name, lines=400, seed=6):
    """A log with the word in several spellings (some lines twice, some inside longer words),
    order numbers (some lines several, some near misses), error and warning lines and a few
    empty lines."""
    rng = random.Random(seed)
    spellings = [WORD, WORD.upper(), WORD.capitalize(), "qUoKkA", WORD + "s", "x" + WORD.upper()]
    levels = ["INFO", "DEBUG", "INFO", "INFO", "TRACE"]
    out = []
    for i in range(lines):
        if i % 37 == 5:
            out.append("")
            continue
        words = rng.choices(["request", "handled", "cache", "session", "batch", "pool", "idle",
                             "token", "rows", "job"], k=rng.randint(3, 8))
        kind = rng.random()
        if kind < 0.15:
            words.insert(rng.randint(0, len(words)), rng.choice(spellings))
        if kind < 0.03:
            words.append(WORD)
        if 0.1 < kind < 0.3:
            for _ in range(rng.randint(1, 3)):
                words.insert(rng.randint(0, len(words)), f"order-{rng.randint(1, 9999)}")
        if 0.3 <= kind < 0.33:
            words.append(rng.choice(["order-", "ORDER-77", "order-x1"]))
        level = rng.choice(levels)
        if 0.5 < kind < 0.56:
            words.insert(rng.randint(0, len(words)), rng.choice(["error", "FATAL", "Failed"]))
        elif 0.6 < kind < 0.64:
            words.insert(rng.randint(0, len(words)), rng.choice(["warn", "WARN"]))
        out.append(f"2024-03-01T10:{i // 60:02d}:{i % 60:02d}Z {level} [worker-{i % 4}] "
                   + " ".join(words))
    return write_file(name, "\n".join(out) + "\n")


def shown_lines(text):
    """The lines a tab shows for this (plain ASCII, LF-only) text: empty lines are dropped."""
    return [line for line in text.split("\n") if line]


def log_view(app):
    """The tab's log view (the search entry is a text node as well; the minimap shows the same
    buffer, so either view reads the same)."""
    views = [t for t in app.find_all(app.window, roleName="text")
             if t.getState().contains(pyatspi.STATE_MULTI_LINE)]
    return views[0] if views else None


def view_text(app):
    """The text of the tab's log view, read through its accessible Text interface."""
    view = log_view(app)
    return view.queryText().getText(0, -1) if view else None


def wait_for_text(app, expected, what, timeout=30):
    seen = [None]

    def shown():
        seen[0] = view_text(app)
        return seen[0] == expected
    try:
        app.wait(shown, what, timeout)
    except E2EError:
        got = (seen[0] or "").split("\n")
        want = expected.split("\n")
        missing = [line for line in want if line not in got][:5]
        extra = [line for line in got if line not in want][:5]
        raise E2EError(f"timed out waiting for {what}: {len(got) - 1} lines shown, "
                       f"{len(want) - 1} expected; missing {missing}, unexpected {extra}") \
            from None


def combo_labels(app):
    """The labels of the rule combo's entries, in order."""
    combo = app.find(app.window, roleName="combo box")
    return [item.name for item in combo.children[0].children]


def wait_for_labels(app, expected, what):
    seen = [None]

    def ok():
        seen[0] = combo_labels(app)
        return seen[0] == expected
    try:
        app.wait(ok, what)
    except E2EError:
        raise E2EError(f"timed out waiting for {what}: the rule combo shows {seen[0]}, "
                       f"{expected} expected") from None


def x_window(app, title):
    """The X window id of the program's visible window with that title. (xdotool's search
    matches any of its conditions unless told to match all of them.)"""
    def find():
        rc, out = xdotool("search", "--all", "--onlyvisible", "--pid", app.proc.pid,
                          "--name", f"^{title}$")
        return int(out.split()[0]) if rc == 0 and out else None
    return app.wait(find, f"the X window '{title}'")


def focus(app, window):
    """Gives the program's window with that title the keyboard focus (there is no window
    manager to do it)."""
    rc, out = xdotool("windowfocus", "--sync", x_window(app, window))
    if rc != 0:
        raise E2EError(f"xdotool windowfocus failed: {out}")


def click(app, node, window):
    """Clicks the middle of a node with the mouse, the node's window focused."""
    focus(app, window)
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    rc, out = xdotool("mousemove", "--sync", x + w // 2, y + h // 2, "click", "1")
    if rc != 0:
        raise E2EError(f"xdotool click failed: {out}")


def type_keys(app, text, window):
    """Types text into the focused widget of the program's window with that title."""
    focus(app, window)
    rc, out = xdotool("type", "--delay", "20", text)
    if rc != 0:
        raise E2EError(f"xdotool type failed: {out}")


def type_into(app, entry, text, window):
    """Clicks an entry, types text there and waits until the entry holds it."""
    click(app, entry, window)
    app.wait(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED), f"{entry.name} focused")
    type_keys(app, text, window)
    app.wait(lambda: entry.queryText().getText(0, -1) == text, f"{text!r} in {entry.name}")


def entry_text(node):
    return node.queryText().getText(0, -1)


def open_rules(app):
    """Opens the tab's Rules window with its toolbar button; returns the window's node."""
    app.find(app.window, roleName="push button", name="Rules").doActionNamed("click")
    dialog = app.find(roleName="dialog", name="Rules", recursive=False)
    app.wait(lambda: dialog.getState().contains(pyatspi.STATE_SHOWING), "the Rules window shown")
    assert dialog.getState().contains(pyatspi.STATE_MODAL), "the Rules window is not modal"
    return dialog


def wait_closed(app, dialog):
    app.wait(lambda: dialog.dead or not dialog.getState().contains(pyatspi.STATE_SHOWING),
             "the Rules window to close")


def rule_rows(app, dialog):
    """The editor's rows, as (row node, name entry, pattern entry, type combo) in list order."""
    box = app.find(dialog, roleName="list box")
    rows = []
    for row in box.children:
        def part(role, name):
            return app.find(row, roleName=role, name=name, timeout=5)
        rows.append((row, part("text", "Rule name"), part("text", "Rule pattern"),
                     part("combo box", "Rule type")))
    return rows


def selected_type(combo):
    """The label of the type selector's chosen entry."""
    selection = combo.querySelection()
    return selection.getSelectedChild(0).name if selection.nSelectedChildren else None


def open_log(app, log):
    """Waits until the whole log is shown; returns the shown lines."""
    lines = shown_lines(log.read_text(encoding="utf-8"))
    app.wait_for_tabs([log.name])
    wait_for_text(app, "".join(line + "\n" for line in lines), "the whole log in the view")
    return lines


def test_search_and_added_rule_are_counted():
    log = generated_log("search.log")
    with Corvane(log) as app:
        lines = open_log(app, log)
        hits = sum(1 for line in lines if WORD in line.lower())
        errors = sum(1 for line in lines if ERROR.match(line))
        warnings = sum(1 for line in lines if WARNING.match(line))
        orders = sum(len(ORDER.findall(line)) for line in lines)
        assert hits > 10 and errors and warnings and orders > hits // 2
        # Some lines hold the word twice, some several order numbers.
        assert any(line.lower().count(WORD) > 1 for line in lines)
        assert any(len(ORDER.findall(line)) > 1 for line in lines)
        wait_for_labels(app, ["Search", f"Error ({errors})", f"Warning ({warnings})"],
                        "the default rules counted")

        # Ctrl+F puts the keyboard in the search entry.
        app.press("ctrl+f")
        search = app.find(app.window, roleName="text", name="Search")
        app.wait(lambda: search.getState().contains(pyatspi.STATE_FOCUSED),
                 "the search entry focused")
        type_keys(app, TYPED_WORD, MAIN_WINDOW_TITLE)
        app.wait(lambda: entry_text(search) == TYPED_WORD, "the typed word in the search entry")
        app.press("Return")
        # Each line with the word is one match, whatever its spelling and however often it
        # holds it.
        wait_for_labels(app, [f"Search ({hits})", f"Error ({errors})", f"Warning ({warnings})"],
                        "the search counted")

        dialog = open_rules(app)
        rows = rule_rows(app, dialog)
        assert [entry_text(name) for _, name, _, _ in rows] == ["Search", "Error", "Warning"]
        assert entry_text(rows[0][2]) == f"(?i).*{TYPED_WORD}.*"

        app.find(dialog, roleName="push button", name="Add Rule").doActionNamed("click")
        app.wait(lambda: len(rule_rows(app, dialog)) == 4, "a fourth row in the Rules window")
        _, name, pattern, kind = rule_rows(app, dialog)[3]
        assert entry_text(name) == "" and entry_text(pattern) == ""
        assert selected_type(kind) == "Highlight"
        type_into(app, name, RULE_NAME, "Rules")
        type_into(app, pattern, RULE_PATTERN, "Rules")
        screenshot("test_rules_editing-new-rule")

        # The header bar's close button closes the window through its delete event, which
        # applies the edited rules.
        app.find(dialog, roleName="push button", name="Close").doActionNamed("click")
        wait_closed(app, dialog)
        # A new rule re-searches the whole text: every counter starts again and comes back.
        wait_for_labels(app, [f"Search ({hits})", f"Error ({errors})", f"Warning ({warnings})",
                              f"{RULE_NAME} ({orders})"],
                        "the new rule counted")
        screenshot("test_rules_editing")


def test_exclude_rule_hides_matching_lines_shown_and_read_afterwards():
    log = generated_log("exclude.log")
    with Corvane(log) as app:
        lines = open_log(app, log)
        errors = sum(1 for line in lines if ERROR.match(line))
        warnings = sum(1 for line in lines if WARNING.match(line))
        assert errors and warnings
        wait_for_labels(app, ["Search", f"Error ({errors})", f"Warning ({warnings})"],
                        "the default rules counted")

        dialog = open_rules(app)
        rows = rule_rows(app, dialog)
        assert [entry_text(name) for _, name, _, _ in rows] == ["Search", "Error", "Warning"]
        kind = rows[1][3]
        assert selected_type(kind) == "Highlight"
        click(app, kind, "Rules")
        exclude = app.find(kind, roleName="menu item", name="Exclude")
        app.wait(lambda: exclude.getState().contains(pyatspi.STATE_SHOWING),
                 "the type selector's menu shown")
        click(app, exclude, "Rules")
        app.wait(lambda: selected_type(kind) == "Exclude", "Exclude chosen for the Error rule")
        screenshot("test_rules_editing-exclude")

        # Closed as a window manager would: the delete event applies the rules here as well.
        send_wm_delete(x_window(app, "Rules"))
        wait_closed(app, dialog)
        # The lines it matches are hidden at once, and counters count the lines shown; only
        # highlight rules have a counter.
        shown = [line for line in lines if not ERROR.match(line)]
        assert len(shown) < len(lines)
        wait_for_text(app, "".join(line + "\n" for line in shown), "the lines the Error rule matches hidden")
        warnings = sum(1 for line in shown if WARNING.match(line))
        wait_for_labels(app, ["Search", f"Warning ({warnings})"], "the Error rule's counter gone")

        new_lines = [
            "2024-03-01T11:00:00Z INFO [worker-1] plain line after the change",
            "2024-03-01T11:00:01Z ERROR [worker-2] Error while writing block",
            "2024-03-01T11:00:02Z INFO [worker-3] job 7 FAILED after retries",
            "2024-03-01T11:00:03Z INFO [worker-0] a\tfatal\tsignal with tabs around the word",
            "2024-03-01T11:00:04Z INFO [worker-1] errors in the plural stay",
            "2024-03-01T11:00:05Z WARN [worker-2] pool nearly exhausted, warn threshold",
            "2024-03-01T11:00:06Z INFO [worker-3] the word at the very end stays: error",
            "2024-03-01T11:00:07Z INFO [worker-0] request failed with status 500",
            "2024-03-01T11:00:08Z INFO [worker-1] nonfatal: something unfailed",
            "2024-03-01T11:00:09Z INFO [worker-2] last line, which stays",
        ]
        kept = [line for line in new_lines if not ERROR.match(line)]
        dropped = [line for line in new_lines if ERROR.match(line)]
        assert len(dropped) == 4 and len(kept) == 6 and kept[-1] == new_lines[-1]
        with open(log, "a", encoding="utf-8") as f:
            f.write("\n".join(new_lines) + "\n")

        # The lines arrive together or in order: once the last one is shown, every one was read.
        wait_for_text(app, "".join(line + "\n" for line in shown + kept),
                      "the appended lines without those the Error rule matches")
        new_warnings = sum(1 for line in kept if WARNING.match(line))
        assert new_warnings == 1
        wait_for_labels(app, ["Search", f"Warning ({warnings + new_warnings})"],
                        "the new warning counted")

        # Following the end of the log shows the new lines for the screenshot.
        app.find(app.window, roleName="toggle button", name="Follow").doActionNamed("click")
        scrollbar = [s for s in app.find_all(app.window, roleName="scroll bar")
                     if s.queryValue().maximumValue > 0 and
                     s.queryComponent().getSize()[1] > s.queryComponent().getSize()[0]][0]
        value = scrollbar.queryValue()
        app.wait(lambda: value.currentValue > 0, "the view scrolled to the end")
        screenshot("test_rules_editing-excluded")


def test_matches_pane_lists_the_searched_lines_while_the_file_grows():
    log = generated_log("pane.log", seed=9)
    with Corvane(log) as app:
        lines = open_log(app, log)
        # Ctrl+M shows the pane; it lists what the toolbar's rule (Search at first) matches.
        app.press("ctrl+m")
        pane = app.find(app.window, roleName="text", name="Matching lines")
        app.wait(lambda: pane.getState().contains(pyatspi.STATE_SHOWING), "the matches pane shown")
        app.press("ctrl+f")
        search = app.find(app.window, roleName="text", name="Search")
        app.wait(lambda: search.getState().contains(pyatspi.STATE_FOCUSED), "the search entry focused")
        type_keys(app, TYPED_WORD, MAIN_WINDOW_TITLE)
        app.wait(lambda: entry_text(search) == TYPED_WORD, "the typed word in the search entry")
        app.press("Return")
        found = [line for line in lines if WORD in line.lower()]
        assert len(found) > 10

        def pane_shows(expected):
            return lambda: pane.queryText().getText(0, -1) == "".join(line + "\n" for line in expected)
        app.wait(pane_shows(found), "the lines with the word listed in the pane")

        new_lines = [f"2024-03-01T12:00:{i:02d}Z INFO [worker-9] " + (f"late {WORD} {i}" if i % 3 == 0 else f"plain {i}")
                     for i in range(30)]
        with open(log, "a", encoding="utf-8") as f:
            f.write("\n".join(new_lines) + "\n")
        app.wait(pane_shows(found + [line for line in new_lines if WORD in line]),
                 "the appended lines with the word listed as they arrive")
        screenshot("test_rules_editing-pane")


if __name__ == "__main__":
    run_tests()

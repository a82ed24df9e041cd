"""The session of the real program: the tabs of one run, with a search and a bookmark, come back
when it starts again without a file."""

import pyatspi

from corvane_e2e import Corvane, run_tests, write_file


def combo_labels(app):
    combo = app.find(app.window, roleName="combo box")
    return [item.name for item in combo.children[0].children]


def log_text(app):
    return [t for t in app.find_all(app.window, roleName="text")
            if t.getState().contains(pyatspi.STATE_MULTI_LINE)][0]


def vertical_scrollbar(app):
    return [s for s in app.find_all(app.window, roleName="scroll bar")
            if s.queryValue().maximumValue > 0 and
            s.queryComponent().getSize()[1] > s.queryComponent().getSize()[0]][0]


def test_tabs_rules_and_bookmarks_come_back_after_a_quit():
    lines = [f"2024-03-01T10:{i // 60 % 60:02d}:{i % 60:02d}Z INFO request {i}" + (" quokka" if i % 9 == 0 else "")
             for i in range(2000)]
    a = write_file("a.log", "\n".join(lines) + "\n")
    b = write_file("b.log", "b\n")
    found = sum(1 for line in lines if "quokka" in line)
    with Corvane(a) as app:
        app.wait_for_tabs(["a.log"])
        app.open_file_with_dialog(b)
        app.wait_for_tabs(["a.log", "b.log"], selected="b.log")
        app.press("ctrl+shift+Tab")
        app.wait_for_tabs(["a.log", "b.log"], selected="a.log")
        text = log_text(app)
        app.wait(lambda: text.queryText().characterCount == sum(len(line) + 1 for line in lines),
                 "the whole log shown")
        app.press("ctrl+f")
        app.type_text("quokka")
        app.press("Return")
        app.wait(lambda: combo_labels(app)[0] == f"Search ({found})", "the search counted")
        # A bookmark on line 6, then the view at the end.
        text.grabFocus()
        app.press("ctrl+Home", *["Down"] * 5, "ctrl+3", "ctrl+End")
        app.choose_menu_item("Quit")
        assert app.wait_exit() == 0, app.stderr()[-3000:]

    with Corvane(keep_session=True) as app:
        app.wait_for_tabs(["a.log", "b.log"], selected="a.log")
        app.wait(lambda: combo_labels(app)[0] == f"Search ({found})", "the search counted again")
        search = app.find(app.window, roleName="text", name="Search")
        assert search.queryText().getText(0, -1) == "quokka"
        value = vertical_scrollbar(app).queryValue()
        text = log_text(app)
        text.grabFocus()
        app.press("ctrl+End")
        app.wait(lambda: value.currentValue > 0, "the view at the end")
        app.press("alt+3")
        app.wait(lambda: value.currentValue == 0, "the view back at the bookmarked line")


if __name__ == "__main__":
    run_tests()

"""A followed file that is emptied and written again between two cycles of the tab, as
copy-and-truncate log rotation does: the tab starts over and shows exactly the new lines."""

import pyatspi

from corvane_e2e import Corvane, WORK_DIR, run_tests


def tab_lines(app):
    views = [t for t in app.find_all(app.window, roleName="text")
             if t.getState().contains(pyatspi.STATE_MULTI_LINE)]
    if not views:
        return None
    text = views[0].queryText().getText(0, -1)
    return text.split("\n")[:-1] if text.endswith("\n") else None


def test_emptied_and_rewritten_file_starts_over_without_losing_lines():
    path = WORK_DIR / "files" / "app.log"
    path.parent.mkdir(parents=True, exist_ok=True)
    old = [f"INFO before rotation {i}" for i in range(1, 4)]
    path.write_text("".join(line + "\n" for line in old))
    with Corvane(path) as app:
        app.wait_for_tabs(["app.log"])
        app.wait(lambda: tab_lines(app) == old, "the first three lines")
        # Emptied and written again at once: longer than before, so only the content tells.
        new = [f"INFO quick-truncate-rewrite {i}" for i in range(1, 11)]
        with open(path, "w") as out:
            out.write("".join(line + "\n" for line in new))
        seen = []
        app.wait(lambda: seen.append(tab_lines(app)) or seen[-1] == new,
                 "exactly the ten new lines")


if __name__ == "__main__":
    run_tests()

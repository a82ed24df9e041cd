"""Tabs, menu and the Open File and Save As dialogs of the real program, driven by keys."""

from corvane_e2e import WORK_DIR, Corvane, run_tests, write_file, write_kube_config


def open_two_more(app):
    """Opens b.log and c.log with the Open File dialog next to the command-line a.log."""
    for name in ("b.log", "c.log"):
        app.open_file_with_dialog(write_file(name, f"{name}\n"))
        app.wait(lambda: app.tab_titles()[-1:] == [name], f"a tab for {name}")
    app.wait_for_tabs(["a.log", "b.log", "c.log"], selected="c.log")


def test_accelerators_move_between_and_close_tabs():
    a = write_file("a.log", "a\n")
    with Corvane(a) as app:
        app.wait_for_tabs(["a.log"])
        open_two_more(app)
        app.press("ctrl+Tab")
        app.wait_for_tabs(["a.log", "b.log", "c.log"], selected="c.log")  # no wrap-around
        app.press("ctrl+shift+Tab")
        app.wait_for_tabs(["a.log", "b.log", "c.log"], selected="b.log")
        app.press("ctrl+shift+Tab", "ctrl+shift+Tab")
        app.wait_for_tabs(["a.log", "b.log", "c.log"], selected="a.log")
        app.press("ctrl+Tab")
        app.wait_for_tabs(["a.log", "b.log", "c.log"], selected="b.log")
        app.press("ctrl+w")
        app.wait_for_tabs(["a.log", "c.log"])
        app.press("ctrl+w", "ctrl+w", "ctrl+w")
        app.wait_for_tabs([])
        assert app.running()


def test_cancelled_open_dialog_opens_nothing():
    with Corvane() as app:
        app.press("ctrl+o")
        dialog = app.find(roleName="file chooser", name="Open File")
        app.press("Escape", window="Open File")
        app.wait(lambda: dialog.dead or not dialog.showing, "the Open File dialog to close")
        app.press("ctrl+Tab")  # a round trip through the main loop
        assert app.tab_titles() == []


def test_ctrl_s_saves_the_shown_tabs_text_in_the_file_typed():
    a = write_file("a.log", "first line\nsecond line\n")
    b = write_file("b.log", "other\n")
    target = WORK_DIR / "saved" / "copy of a.log"
    target.parent.mkdir(parents=True, exist_ok=True)
    with Corvane(a) as app:
        app.wait_for_tabs(["a.log"])
        app.open_file_with_dialog(b)
        app.wait_for_tabs(["a.log", "b.log"], selected="b.log")
        app.press("ctrl+shift+Tab")
        app.wait_for_tabs(["a.log", "b.log"], selected="a.log")
        app.wait(lambda: "second line" in (app.view_text() or ""), "a.log's text shown")
        app.save_with_dialog(target)
        app.wait(lambda: target.exists() and target.read_bytes() == b"first line\nsecond line\n",
                 "a.log's text in the file typed")
        assert app.running()


def test_file_menu_without_cluster_configuration_has_open_save_as_and_quit():
    with Corvane() as app:
        assert app.menu_item_names("File") == ["Open", "Open Recent", "Save As…", "Quit"]
        app.press("ctrl+k")  # nothing bound: nothing happens
        assert app.running()
        assert not app.exists(roleName="dialog", name="Pods")


def test_file_menu_with_cluster_configuration_starts_with_kubernetes():
    write_kube_config("apiVersion: v1\nkind: Config\n")
    with Corvane() as app:
        assert app.menu_item_names("File") == ["Kubernetes", "Open", "Open Recent", "Save As…", "Quit"]


def test_quit_from_the_file_menu_closes_the_tabs_and_ends_the_program():
    a = write_file("a.log", "a\n")
    with Corvane(a) as app:
        app.wait_for_tabs(["a.log"])
        app.choose_menu_item("Quit")
        assert app.wait_exit() == 0, app.stderr()[-3000:]


if __name__ == "__main__":
    run_tests()

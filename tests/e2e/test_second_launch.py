"""A second start of the program while it runs hands its file to the running one."""

from corvane_e2e import Corvane, run_tests, write_file


def test_second_launch_opens_its_file_as_a_new_tab_of_the_running_window():
    first = write_file("first.log", "one\n")
    write_file("second.log", "two\n")
    with Corvane(first) as app:
        app.wait_for_tabs(["first.log"])
        # Relative to the second start's own working directory.
        status = app.launch_again("../files/second.log")
        assert status == 0, f"exit status {status}"
        app.wait_for_tabs(["first.log", "second.log"], selected="second.log")
        assert app.windows() == ["Log Viewer"], app.windows()
        # A start without a file (or with a path that names nothing) only brings the window
        # forward.
        assert app.launch_again() == 0
        assert app.launch_again("/nonexistent/missing.log") == 0
        app.press("ctrl+Tab")  # a round trip through the main loop
        assert app.tab_titles() == ["first.log", "second.log"], app.tab_titles()
        assert app.windows() == ["Log Viewer"], app.windows()
        app.close_window()
        assert app.wait_exit() == 0, app.stderr()[-3000:]


if __name__ == "__main__":
    run_tests()

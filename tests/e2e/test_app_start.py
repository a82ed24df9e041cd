"""Start-up and shutdown of the real program."""

import os
from pathlib import Path

from corvane_e2e import Corvane, E2EError, logging_cwd, run_tests, write_file


def test_first_argument_opens_one_tab_titled_with_the_file_name():
    log = write_file("service.log", "INFO started\nERROR failed\n")
    with Corvane(log, "second-argument-is-ignored.log") as app:
        app.wait_for_tabs(["service.log"], selected="service.log")


def test_missing_path_opens_no_tab_and_no_error():
    with Corvane("/nonexistent/missing.log") as app:
        app.window
        # The command-line tab would have been the first message handled; nothing came.
        app.press("ctrl+Tab")
        assert app.tab_titles() == [], app.tab_titles()
        assert not app.exists(roleName="alert"), "an error dialog is shown"
        assert app.running()


def test_unknown_option_is_harmless():
    log = write_file("app.log", "line\n")
    with Corvane("--weird-option", log) as app:
        # The first argument is the option, which names no file: no tab, but a normal start.
        assert app.tab_titles() == []
    with Corvane(log, "--gapplication-service", "--help") as app:
        app.wait_for_tabs(["app.log"])


def test_closing_the_window_with_open_tabs_exits_with_status_0():
    first = write_file("first.log", "a\n" * 1000)
    with Corvane(first) as app:
        app.wait_for_tabs(["first.log"])
        app.close_window()
        status = app.wait_exit()
        assert status == 0, f"exit status {status}\n{app.stderr()[-3000:]}"


def test_example_logging_configuration_records_start_first():
    log = write_file("app.log", "line\n")
    with Corvane(log, "--x", cwd=logging_cwd()) as app:
        app.wait_for_tabs(["app.log"])
        app.close_window()
        assert app.wait_exit() == 0
        lines = [l for l in app.stderr().splitlines() if "] [" in l]
        assert len(lines) >= 2, app.stderr()
        assert lines[0].endswith("] [info] corvane: Logger initialized"), lines[0]
        assert "] [info] corvane: Started with args: " in lines[1], lines[1]
        assert str(log) in lines[1] and "--x" in lines[1], lines[1]


def test_logging_configuration_in_the_users_configuration_folder_is_read_without_one_in_cwd():
    config = Path(os.environ["XDG_CONFIG_HOME"]) / "corvane" / "logging.yaml"
    config.parent.mkdir(parents=True, exist_ok=True)
    config.write_text("level: info\noutputs: [stderr]\n", encoding="utf-8")
    try:
        log = write_file("app.log", "line\n")
        with Corvane(log) as app:
            app.wait_for_tabs(["app.log"])
            app.close_window()
            assert app.wait_exit() == 0
            assert "] [info] corvane: Logger initialized" in app.stderr(), app.stderr()
    finally:
        config.unlink()


def test_without_logging_configuration_nothing_is_logged():
    log = write_file("app.log", "line\n")
    with Corvane(log) as app:
        app.wait_for_tabs(["app.log"])
        app.close_window()
        assert app.wait_exit() == 0
        assert "Logger initialized" not in app.stderr(), app.stderr()


if __name__ == "__main__":
    run_tests()

"""A coloured log in the real program: a build tool's output with colour codes, opened from the
command line, shows its text without the codes; read through the accessibility tree, its red
stretch has the red colour and is bold, a plain stretch has no colour of its own, and the
toolbar's Colours toggle turns the colours off."""

from corvane_e2e import Corvane, run_tests, wait_until, write_file


def run_attributes(view, offset):
    """The attributes of the run at `offset` as a dictionary, with the run's bounds."""
    attributes, start, end = view.queryText().getAttributeRun(offset, False)
    return dict(a.split(":", 1) for a in attributes), start, end


def test_coloured_log_reads_without_codes_and_with_its_colours():
    lines = ["\x1b[32m[ OK ]\x1b[0m compiled main.o",
             "\x1b[1;31merror:\x1b[0m undefined reference to \x1b]8;;file:///x\x07link\x1b]8;;\x07",
             "\x1b[38;5;244mnote: 3 warnings\x1b[0m"]
    path = write_file("build.log", "\n".join(lines) + "\n")
    shown = "[ OK ] compiled main.o\nerror: undefined reference to link\nnote: 3 warnings\n"
    with Corvane(path) as app:
        app.wait_for_tabs(["build.log"])
        wait_until(lambda: app.view_text("build.log") == shown, "the text without its codes")
        view = app.log_view("build.log")
        error = shown.index("error:")
        attributes, start, end = run_attributes(view, error + 2)
        assert (start, end) == (error, error + len("error:")), (start, end)
        assert attributes.get("fg-color") == "52685,0,0", attributes
        assert attributes.get("weight") == "700", attributes
        attributes, _, _ = run_attributes(view, shown.index("undefined"))
        assert "fg-color" not in attributes, attributes

        colours = app.find(app.window, roleName="toggle button", name="Colours")
        colours.doActionNamed("click")
        wait_until(lambda: "fg-color" not in run_attributes(view, error + 2)[0], "the colours turned off")


if __name__ == "__main__":
    run_tests()

"""Files no log should be, given to the real program: a huge line that never ends, a compiled
program, lines of a megabyte, a paragraph separator inside a line, and paths that are no
readable file at all (a FIFO, a directory, a file the program may not read, a socket). The
program never crashes or hangs, shows what the file holds as far as it is text, and says in its
log why it shows nothing."""

import bisect
import os
import random
import re
import shutil
import socket
import stat
import time

import pyatspi

from corvane_e2e import (Corvane, WORK_DIR, decoded_lines, logging_cwd,
                         run_tests, write_file)

# The default rules' patterns with RE2's ASCII \s spelled out.
WS = "[\t\n\f\r ]"
ERROR = re.compile(f".*{WS}(?i:error|fatal|failed){WS}.*")
WARNING = re.compile(f".*{WS}(?i:warn){WS}.*")
MB = 1000 * 1000

# Reading megabytes of text from a busy program takes longer than the bus's default 0.8 s.
pyatspi.setTimeout(30000, 30000)


def text_of(lines):
    return "".join(line + "\n" for line in lines)


def wait_for_text(app, expected, what, timeout=60):
    def ok():
        view = app.log_view()
        # The count first: reading megabytes over the accessibility bus is slow.
        if view is None or view.queryText().characterCount != len(expected):
            return False
        return app.view_text() == expected
    try:
        app.wait(ok, what, timeout)
    except AssertionError:
        view = app.log_view()
        count = view.queryText().characterCount if view else None
        raise AssertionError(f"timed out waiting for {what}: {count} characters shown, "
                             f"{len(expected)} expected") from None


def rule_labels(app):
    combo = app.find(app.window, roleName="combo box")
    return [item.name for item in combo.children[0].children]


def wait_for_labels(app, expected, what):
    seen = [None]

    def ok():
        seen[0] = rule_labels(app)
        return seen[0] == expected
    try:
        app.wait(ok, what)
    except AssertionError:
        raise AssertionError(f"timed out waiting for {what}: {seen[0]} shown, {expected} "
                             "expected") from None


def label(name, count):
    return f"{name} ({count})" if count else name


def default_labels(lines, search=None):
    errors = sum(1 for line in lines if ERROR.match(line))
    warnings = sum(1 for line in lines if WARNING.match(line))
    return [label("Search", search or 0), label("Error", errors), label("Warning", warnings)]


def cpu_while_waiting(app, seconds):
    before = app.usage()["cpu"]
    time.sleep(seconds)
    return app.usage()["cpu"] - before


def test_fifty_megabyte_line_without_line_feed_is_held_back_and_read_once():
    # (Once its line feed comes, the line is shown whole: laying out 50 MB in one line keeps
    # the toolkit busy for minutes, see bench/long_line.py; the megabyte lines below show
    # that an unfinished line is completed.)
    size = 50 * MB
    rng = random.Random(50)
    block = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 .:=") for _ in range(MB))
    small = write_file("small.log", "a small log\n")
    path = WORK_DIR / "files" / "one-line.log"
    with open(path, "wb") as out:
        for _ in range(size // MB):
            out.write(block)
    # Freed memory goes back at once, as without the address sanitizer, which otherwise holds
    # it back for a while to catch late uses.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
    with Corvane(small, env={"ASAN_OPTIONS": asan}) as app:
        app.wait_for_tabs(["small.log"])
        wait_for_text(app, "a small log\n", "the small log")
        time.sleep(2)
        before = app.usage()
        assert app.launch_again(path) == 0
        app.wait_for_tabs(["small.log", "one-line.log"], selected="one-line.log")
        view = app.log_view("one-line.log")
        # The first look reads the unfinished line once; then the tab only waits.
        time.sleep(3)
        cpu = cpu_while_waiting(app, 10)
        after = app.usage()
        assert view.queryText().characterCount == 0, "part of the unfinished line is shown"
        grown_mb = (after["hwm_kb"] - before["rss_kb"]) / 1000
        print(f"e2e: waiting on the unfinished line: {cpu:.2f} s of processor time in 10 s; "
              f"resident memory {before['rss_kb'] // 1000} MB before, peak "
              f"{after['hwm_kb'] // 1000} MB, now {after['rss_kb'] // 1000} MB", flush=True)
        # Reading the 50 MB again every half second costs seconds of processor time.
        assert cpu < 0.5, f"{cpu:.2f} s of processor time while nothing arrived"
        # What was read may be held once, plus part of a copy while the chunk grows.
        assert grown_mb < 2 * size / MB, f"resident memory grew by {grown_mb:.0f} MB"
        # Closing the waiting tab works at once.
        app.press("ctrl+w")
        app.wait_for_tabs(["small.log"])
        assert app.view_text() == "a small log\n"


def test_compiled_program_is_shown_as_its_text_and_the_tab_stays_usable():
    binary = WORK_DIR / "files" / "program"
    binary.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile("/bin/ls", binary)
    data = binary.read_bytes()
    # Bytes after the last line feed are an unfinished line, not shown.
    lines = decoded_lines(data[:data.rindex(b"\n") + 1])
    hits = [i for i, line in enumerate(lines) if "sort" in line.lower()]
    assert len(hits) > 1, "the program's text says 'sort' too seldom for this test"
    with Corvane(binary) as app:
        app.wait_for_tabs(["program"])
        wait_for_text(app, text_of(lines), "the program's text")
        wait_for_labels(app, default_labels(lines), "the default rules counted")

        app.press("ctrl+f")
        app.type_text("sort")
        app.press("Return")
        wait_for_labels(app, default_labels(lines, len(hits)), "the search counted")

        # Prev without a selection selects the last match and centres it; Next then wraps
        # around to the first.
        view = app.log_view()
        starts = [0]
        for line in lines:
            starts.append(starts[-1] + len(line) + 1)

        def centre_line():
            x, y, w, h = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            offset = view.queryText().getOffsetAtPoint(x + 40, y + h // 2, pyatspi.DESKTOP_COORDS)
            return bisect.bisect_right(starts, offset) - 1
        for key, line in (("ctrl+p", hits[-1]), ("ctrl+n", hits[0])):
            app.press(key)
            try:
                app.wait(lambda: abs(centre_line() - line) <= 1, f"line {line} in the middle")
            except AssertionError:
                raise AssertionError(f"after {key} line {centre_line()} is in the middle, not the "
                                     f"match on line {line}") from None

        app.find(app.window, roleName="push button", name="Clear").doActionNamed("click")
        app.wait(lambda: view.queryText().characterCount == 0, "the tab cleared")
        wait_for_labels(app, ["Search", "Error", "Warning"], "the counters cleared")
        app.press("ctrl+w")
        app.wait_for_tabs([])
        app.close_window()
        assert app.wait_exit() == 0, app.stderr()[-3000:]


def megabyte_line(rng, n, error):
    """A 1 MB line (line feed included) of words, some of them multi-byte, numbered n; with
    `error` one word ERROR between spaces deep inside it."""
    # Two-byte letters but no script that needs another font: laying out a megabyte line is
    # slow enough as it is (seconds of the toolkit's time).
    words = ["alpha", "beta", "gamma", "délta", "x", "=", "ok"]
    parts, size = [f"line {n}"], 6 + len(str(n))
    while size < MB - 40:
        word = rng.choice(words)
        parts.append(word)
        size += len(word.encode()) + 1
        if error and len(parts) == 30000:
            parts.append("ERROR")
            size += 6
    text = " ".join(parts)
    text += "." * (MB - 1 - len(text.encode()))
    assert len(text.encode()) == MB - 1
    return text


def test_megabyte_lines_arrive_whole_also_when_written_in_pieces():
    rng = random.Random(1)
    lines = [megabyte_line(rng, n, error=n != 1) for n in range(3)]
    path = write_file("wide.log", text_of(lines[:2]))  # below the size that opens at the end
    with Corvane(path) as app:
        app.wait_for_tabs(["wide.log"])
        wait_for_text(app, text_of(lines[:2]), "the first two lines", 120)
        with open(path, "ab") as out:
            for line in lines[2:]:
                data = (line + "\n").encode()
                # Half a line, a pause of two cycles, the rest.
                out.write(data[:len(data) // 2])
                out.flush()
                time.sleep(1.2)
                out.write(data[len(data) // 2:])
                out.flush()
        wait_for_text(app, text_of(lines), "all three lines", 180)
        wait_for_labels(app, default_labels(lines), "the default rules counted")


def coloured(view, offset):
    """Whether the character at `offset` has a rule's background (the accessible text names
    the attribute but not the colour)."""
    attributes, _, _ = view.queryText().getAttributeRun(offset, False)
    return any(a.startswith("bg-color:") for a in attributes)


def test_paragraph_separator_in_a_line_leaves_the_colours_on_their_lines():
    # The text view starts a new line at U+2029; the tab treats it as a line end, so the matches
    # found in a line colour that line.
    lines = ["first\u2029half", "second ERROR here", "third"]
    shown = ["first", "half", "second ERROR here", "third"]
    path = write_file("separator.log", text_of(lines))
    with Corvane(path) as app:
        app.wait_for_tabs(["separator.log"])
        wait_for_text(app, text_of(shown), "the four lines")
        wait_for_labels(app, default_labels(shown), "the default rules counted")
        view = app.log_view()
        error_line = len("first\nhalf\n")
        app.wait(lambda: coloured(view, error_line), "the Error line coloured", 5)
        assert not coloured(view, len("first\n")), "the line before it is coloured"


def fifo(path):
    os.mkfifo(path)
    return path


def directory(path):
    path.mkdir()
    return path


def unix_socket(path):
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(path))  # kept bound by the garbage collector's grace; the node stays
    return path


def unreadable(path):
    path.write_text("secret\n")
    path.chmod(0)
    return path


# Run as root, the program ignores file permissions unless it lacks the capabilities for it;
# without them a file with mode 000 is unreadable to it as to anyone else.
NO_DAC = (["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all"]
          if os.geteuid() == 0 else [])

# name, how it is made, the system's text for the reason (None: the wording is the program's
# own), the command the program runs under
NOT_READABLE = [
    ("pipe", fifo, None, ()),
    ("folder", directory, "Is a directory", ()),
    ("private.log", unreadable, "Permission denied", NO_DAC),
    ("socket", unix_socket, "No such device or address", ()),
]
REASON = re.compile(r"\[(error|warning)\] corvane[\w:]*: Could not [^\n]*: (?P<reason>[^\n]+)")


def test_paths_that_are_no_readable_file_give_an_empty_tab_and_a_reason_in_the_log():
    failures = []
    for name, make, reason, prefix in NOT_READABLE:
        base = WORK_DIR / "hostile" / name
        base.parent.mkdir(parents=True, exist_ok=True)
        path = make(base)
        other = write_file("after.log", "a readable log\n")
        with Corvane(path, cwd=logging_cwd(), prefix=prefix, name=f"not-readable-{name}") as app:
            try:
                record = app.wait(lambda: REASON.search(app.stderr()),
                                  f"a log record saying why {name} shows nothing")
                if reason and reason not in record.group("reason"):
                    failures.append(f"{name}: the record gives {record.group('reason')!r}, "
                                    f"not {reason!r}")
            except AssertionError as e:
                failures.append(f"{name}: {e}")
            # A tab (with nothing in it) or none at all.
            assert app.tab_titles() in ([], [name]), app.tab_titles()
            if app.tab_titles():
                assert app.view_text() in ("", None), f"{name}: {app.view_text()!r}"
            # Still answering: a second start opens another file, whose text shows.
            assert app.launch_again(other) == 0
            app.wait(lambda: app.tab_titles()[-1:] == ["after.log"], "the readable file's tab")
            app.wait(lambda: app.view_text() == "a readable log\n", "the readable file's text")
            app.close_window()
            assert app.wait_exit() == 0, app.stderr()[-3000:]
            other.unlink()
        if stat.S_ISDIR(os.lstat(path).st_mode):
            path.rmdir()
        else:
            path.unlink()
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    run_tests()

"""Helpers for corvane's end-to-end tests.

A test file is a plain script run by run_e2e.sh (fresh X display, private D-Bus session with
the accessibility bus, throw-away HOME). It defines functions named test_* and ends with
`run_tests()`:

    from corvane_e2e import Corvane, run_tests, write_file

    def test_opens_file_from_command_line():
        log = write_file("app.log", "hello\\n")
        with Corvane(log) as app:
            app.wait_for_tabs(["app.log"])

    if __name__ == "__main__":
        run_tests()

`Corvane` starts the binary, finds it in the accessibility tree (by its program name and
process id) and offers the usual moves: wait for widgets with a deadline, press keys with
xdotool, read tab labels, close the window. The program runs with G_DEBUG=fatal-criticals: a
toolkit critical ends it and so fails the test. A failing test leaves a screenshot and the
program's standard error in the test's output directory.
"""

import base64
import inspect
import os
import re
import select
import signal
import subprocess
import sys
import time
import traceback
from pathlib import Path

import x11_close

from dogtail.config import config

config.logDebugToFile = False
config.logDebugToStdOut = False
config.checkForA11y = False
config.actionDelay = 0.05
config.typingDelay = 0.02
config.defaultDelay = 0.05
config.searchBackoffDuration = 0.1
config.searchCutoffCount = 5
config.runInterval = 0.1

import pyatspi  # noqa: E402  (dogtail's config must be set first)
from dogtail import predicate, tree  # noqa: E402

BINARY = os.environ.get("CORVANE_E2E_BINARY", "")
WORK_DIR = Path(os.environ.get("CORVANE_E2E_WORK", "/tmp"))
OUTPUT_DIR = Path(os.environ.get("CORVANE_E2E_OUTPUT", "/tmp/corvane-e2e-output"))
SOURCE_DIR = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
HOME = Path(os.environ.get("HOME", str(WORK_DIR / "home")))
# The directory the program starts in unless a test names another; it has no config/, so the
# program logs nothing there.
DEFAULT_CWD = WORK_DIR / "cwd"
PROGRAM_NAME = "corvane"
MAIN_WINDOW_TITLE = "Log Viewer"
# Sanitizer builds start slowly and a fresh display loads the GL stack first.
DEFAULT_TIMEOUT = float(os.environ.get("CORVANE_E2E_TIMEOUT", "30"))


class E2EError(AssertionError):
    """A wait that ran out of time or a program that went away."""


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT, interval=0.05, check=None):
    """Calls `condition` until it returns a true value and returns that value.

    Exceptions raised by `condition` count as "not yet" (accessibility objects come and go);
    the last one is reported when the deadline passes. `check` runs before each attempt and may
    raise to give up early (used to notice a program that has exited).
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        if check:
            check()
        try:
            value = condition()
            if value:
                return value
            last_error = None
        except Exception as e:  # noqa: BLE001 - any accessibility failure means "not yet"
            last_error = e
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise E2EError(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


def write_file(name, text="", directory=None):
    """Writes a file (text or bytes) under the test's work directory and returns its path."""
    path = Path(directory) if directory else WORK_DIR / "files"
    path.mkdir(parents=True, exist_ok=True)
    path = path / name
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text, encoding="utf-8")
    return path


# An escape sequence as decoding removes it: CSI, a control string up to BEL or ESC \, or ESC with
# intermediates and a final byte; each ends early at what cannot continue it.
ESCAPE_SEQUENCE = re.compile("\x1b(?:\\[[\x20-\x3f]*[\x40-\x7e]?"
                             "|[\\]PX^_][^\x07\x1b\n\u2029]*(?:\x07|\x1b\\\\)?"
                             "|[\x20-\x2f]*[\x30-\x7e]?)")


def decoded_lines(data):
    """The lines a tab shows for these bytes, decoded independently of the program: bytes that
    are not UTF-8 dropped, NUL removed, every CR, LF and U+2029 a line end, escape sequences
    removed, empty lines dropped. (Dropping empty lines makes the order of the line-end
    replacements irrelevant.)"""
    text = data.decode("utf-8", errors="ignore").replace("\0", "")
    text = ESCAPE_SEQUENCE.sub("", text.replace("\r", "\n"))
    text = text.replace("\u2029", "\n")
    return [line for line in text.split("\n") if line]


def process_usage(pid):
    """What a process holds right now, from /proc: processor seconds used (user and system),
    resident and peak resident kB, open descriptors, sockets among them, and threads (with
    their names)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.split()
    fds = os.listdir(f"/proc/{pid}/fd")
    sockets = 0
    for fd in fds:
        try:
            sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return {"cpu": (int(fields[11]) + int(fields[12])) / ticks,  # utime, stime
            "rss_kb": int(status["VmRSS"][0]), "hwm_kb": int(status["VmHWM"][0]),
            "fds": len(fds), "sockets": sockets, "threads": len(names),
            "thread_names": sorted(names)}


def write_kube_config(text):
    """Writes ~/.kube/config of the test's HOME and returns its path."""
    return write_file("config", text, HOME / ".kube")


class FakeKubeApi:
    """The fake cluster API server of tests/fixtures (TLS on 127.0.0.1, certificates made for
    this test run), driven through its command pipe. Use as a context manager:

        with FakeKubeApi() as cluster:
            cluster.command("pod add default web-1 ready web")
            cluster.write_kube_config("e2e")
            with Corvane() as app: ...
    """

    TOKEN = "e2e-token-0123456789"

    def __init__(self, timeout=DEFAULT_TIMEOUT, tokens_file=None):
        """`tokens_file`: a file of further accepted bearer tokens, one a line, read again for
        every request."""
        self.timeout = timeout
        self.certs = WORK_DIR / "kube-certs"
        if not (self.certs / "ca.crt").exists():
            subprocess.run([str(SOURCE_DIR / "tests" / "fixtures" / "make_certs.sh"), str(self.certs)],
                           check=True, capture_output=True, timeout=120)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(SOURCE_DIR / "tests" / "fixtures" / "fake_kube_api.py"),
             "--cert", str(self.certs / "server.crt"), "--key", str(self.certs / "server.key"),
             "--client-ca", str(self.certs / "client-ca.crt"), "--token", self.TOKEN,
             *(["--tokens-file", str(tokens_file)] if tokens_file else [])],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._pending = b""
        first = self._read_line()
        if not first.startswith("PORT "):
            self.close()
            raise E2EError(f"the fake API server did not start: {first!r}")
        self.port = int(first[5:])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def url(self):
        return f"https://127.0.0.1:{self.port}"

    def _read_line(self):
        deadline = time.monotonic() + self.timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise E2EError("no reply from the fake API server")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise E2EError("the fake API server exited")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode()

    def command(self, line):
        """Sends one command (see the server's docstring) and returns its reply."""
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        reply = self._read_line()
        if reply.startswith("ERR"):
            raise E2EError(f"fake API server: {line!r} -> {reply}")
        return reply

    def write_kube_config(self, context, cert=True, token=True):
        """Writes ~/.kube/config with one context (the current one) for this server: its
        authority inline, and a client certificate and key and/or the bearer token."""
        def b64(name):
            return base64.b64encode((self.certs / name).read_bytes()).decode()
        user = ""
        if cert:
            user += f"    client-certificate-data: {b64('client.crt')}\n"
            user += f"    client-key-data: {b64('client.key')}\n"
        if token:
            user += f"    token: {self.TOKEN}\n"
        user = user or "    {}\n"
        return write_kube_config(
            "apiVersion: v1\nkind: Config\n"
            f"clusters:\n- name: {context}-cluster\n  cluster:\n    server: \"{self.url}\"\n"
            f"    certificate-authority-data: {b64('ca.crt')}\n"
            f"users:\n- name: {context}-user\n  user:\n{user}"
            f"contexts:\n- name: {context}\n  context:\n    cluster: {context}-cluster\n"
            f"    user: {context}-user\n"
            f"current-context: \"{context}\"\n")

    def write_split_kube_config(self, directory, context, user_yaml, insecure=False):
        """Writes the configuration as two files, the way a KUBECONFIG list joins them: the
        cluster, the context (the current one) and its namespace in DIRECTORY/cluster/config,
        the user (USER_YAML: the lines under `user:`, indented by four) in
        DIRECTORY/user/config. An `insecure` cluster has no authority and skips the check of
        the server's certificate. Returns the KUBECONFIG value (a missing file first)."""
        directory = Path(directory)
        ca = base64.b64encode((self.certs / "ca.crt").read_bytes()).decode()
        trust = ("    insecure-skip-tls-verify: true\n" if insecure
                 else f"    certificate-authority-data: {ca}\n")
        cluster = write_file(
            "config",
            "apiVersion: v1\nkind: Config\n"
            f"clusters:\n- name: {context}-cluster\n  cluster:\n    server: \"{self.url}\"\n"
            f"{trust}"
            f"contexts:\n- name: {context}\n  context:\n    cluster: {context}-cluster\n"
            f"    user: {context}-user\n    namespace: default\n"
            f"current-context: \"{context}\"\n", directory / "cluster")
        user = write_file("config", f"users:\n- name: {context}-user\n  user:\n{user_yaml}",
                          directory / "user")
        return f"{directory / 'missing' / 'config'}:{cluster}:{user}"

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()  # end of input stops the server
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


def logging_cwd(config_text=None):
    """A working directory with config/logging.yaml (the repository's example by default)."""
    cwd = WORK_DIR / "cwd-logging"
    (cwd / "config").mkdir(parents=True, exist_ok=True)
    if config_text is None:
        config_text = (SOURCE_DIR / "config" / "logging.yaml").read_text(encoding="utf-8")
    (cwd / "config" / "logging.yaml").write_text(config_text, encoding="utf-8")
    return cwd


def xdotool(*args, timeout=DEFAULT_TIMEOUT):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                            timeout=timeout)
    return result.returncode, result.stdout.strip()


def screenshot(name):
    """Saves the whole screen as OUTPUT_DIR/name.png; returns the path or None."""
    OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
    path = OUTPUT_DIR / f"{name}.png"
    try:
        subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=30,
                       capture_output=True)
        return path
    except (OSError, subprocess.SubprocessError) as e:
        print(f"e2e: could not take screenshot {path}: {e}", file=sys.stderr)
        return None


def send_wm_delete(window_id):
    """Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    if not x11_close.send_wm_delete(window_id):
        raise E2EError("cannot open the X display")


def _has_state(node, state):
    return node.getState().contains(state)


class Corvane:
    """One run of the program. Use as a context manager; the program is stopped on exit."""

    def __init__(self, *args, cwd=None, env=None, name=None, prefix=(), keep_session=False):
        self.args = [str(a) for a in args]
        # Each run starts without the tabs of the one before unless the test asks for them.
        self.keep_session = keep_session
        # A command the binary runs under (it must exec the binary, so that the process id
        # stays the program's), such as setpriv with fewer privileges.
        self.prefix = [str(a) for a in prefix]
        self.cwd = Path(cwd) if cwd else DEFAULT_CWD
        # The cluster configuration is the test's home's, not the developer's KUBECONFIG.
        self.env = {k: v for k, v in os.environ.items() if k != "KUBECONFIG"}
        self.env.update(env or {})
        # Any toolkit critical ends the program, so that it fails the test.
        flags = [f for f in self.env.get("G_DEBUG", "").split(",") if f]
        if "fatal-criticals" not in flags:
            self.env["G_DEBUG"] = ",".join(flags + ["fatal-criticals"])
        self.name = name or _current_test_name() or "corvane"
        self.stderr_path = OUTPUT_DIR / f"{self.name}.stderr"
        self.proc = None
        self._app = None
        self._window_ids = {}

    # --- lifecycle

    def start(self):
        if not BINARY:
            raise E2EError("CORVANE_E2E_BINARY is not set: run this test through run_e2e.sh")
        self.cwd.mkdir(parents=True, exist_ok=True)
        OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
        if not self.keep_session:
            state = Path(self.env.get("XDG_STATE_HOME", str(HOME / ".local" / "state")))
            (state / "corvane" / "session.yaml").unlink(missing_ok=True)
        self._stderr_file = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([*self.prefix, BINARY, *self.args], cwd=self.cwd,
                                     env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._stderr_file, stderr=self._stderr_file)
        return self

    def __enter__(self):
        self.start()
        try:
            self.window  # the program is usable once its main window is in the tree
        except BaseException:
            self._on_failure()
            self.stop()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self._on_failure()
        self.stop()
        return False

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end by itself and returns its exit status."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise E2EError(f"the program did not exit within {timeout:g} s") from None

    def stop(self):
        """Ends the program if it still runs (SIGTERM, then SIGKILL); returns its exit status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self._stderr_file.closed:
            self._stderr_file.close()
        return self.proc.returncode

    def stderr(self):
        """What the program wrote to standard error (and output) so far."""
        self._stderr_file.flush()
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def _check_alive(self):
        if self.proc is not None and self.proc.poll() is not None:
            tail = self.stderr()[-2000:]
            raise E2EError(f"the program exited with status {self.proc.returncode}:\n{tail}")

    def _on_failure(self):
        path = screenshot(f"{self.name}-failure")
        if path:
            print(f"e2e: screenshot {path}", file=sys.stderr)
        if self.proc is not None:
            print(f"e2e: standard error of the program: {self.stderr_path}", file=sys.stderr)

    # --- waiting and finding

    def wait(self, condition, what, timeout=DEFAULT_TIMEOUT):
        """wait_until that gives up at once when the program has exited."""
        return wait_until(condition, what, timeout, check=self._check_alive)

    @property
    def app(self):
        """The program's node in the accessibility tree."""
        if self._app is None or self._app.dead:
            def find():
                for app in tree.root.applications():
                    if app.name == PROGRAM_NAME and app.get_process_id() == self.proc.pid:
                        return app
                return None
            self._app = self.wait(find, f"application '{PROGRAM_NAME}' in the accessibility tree")
        return self._app

    @property
    def window(self):
        """The main window's node."""
        return self.find(roleName="frame", name=MAIN_WINDOW_TITLE, recursive=False)

    def find(self, parent=None, timeout=DEFAULT_TIMEOUT, recursive=True, **kw):
        """Waits for a node matching dogtail's GenericPredicate keywords (name, roleName,
        description, label) under `parent` (the application by default) and returns it."""
        pred = predicate.GenericPredicate(**kw)
        return self.wait(lambda: (parent or self.app).findChild(
            pred, recursive=recursive, retry=False, requireResult=False),
            f"node {kw}", timeout)

    def find_all(self, parent=None, recursive=True, **kw):
        """Every node matching the keywords right now (no waiting)."""
        pred = predicate.GenericPredicate(**kw)
        return (parent or self.app).findChildren(pred, recursive=recursive)

    def exists(self, parent=None, **kw):
        return bool(self.find_all(parent, **kw))

    # --- tabs

    def _tab_nodes(self):
        lists = self.find_all(self.window, roleName="page tab list")
        if not lists:
            return []
        return [c for c in lists[0].children if c.roleName == "page tab"]

    def tab_titles(self):
        """The labels of the notebook's tabs, in page order."""
        return [t.name for t in self._tab_nodes()]

    def selected_tab(self):
        """The label of the shown tab, or None without tabs."""
        for t in self._tab_nodes():
            if _has_state(t, pyatspi.STATE_SELECTED):
                return t.name
        return None

    def wait_for_tabs(self, titles, selected=None, timeout=DEFAULT_TIMEOUT):
        """Waits until the tab labels are `titles` (and the shown one is `selected`, if given)."""
        titles = list(titles)

        def ok():
            return self.tab_titles() == titles and (
                selected is None or self.selected_tab() == selected)
        try:
            self.wait(ok, f"tabs {titles} with {selected!r} shown", timeout)
        except E2EError as e:
            raise E2EError(f"{e}; tabs now {self.tab_titles()}, shown {self.selected_tab()!r}") \
                from None

    def tab_page(self, title):
        """The node of a tab's page content (the page tab node's first child)."""
        for t in self._tab_nodes():
            if t.name == title:
                return t.children[0] if t.childCount else t
        raise E2EError(f"no tab titled {title!r}; tabs are {self.tab_titles()}")

    def log_view(self, title=None):
        """The log view (the multi-line text node) of the tab with that title, or of the shown
        tab; None while there is none. (The search entry is a text node as well; the minimap
        shows the same buffer, so either view reads the same.)"""
        parent = self.tab_page(title) if title else self.window
        views = [t for t in self.find_all(parent, roleName="text")
                 if _has_state(t, pyatspi.STATE_MULTI_LINE) and
                 (title or _has_state(t, pyatspi.STATE_SHOWING))]
        return views[0] if views else None

    def view_text(self, title=None):
        """The whole text of a tab's log view (see log_view), or None."""
        view = self.log_view(title)
        return view.queryText().getText(0, -1) if view else None

    def usage(self):
        """process_usage of the program."""
        return process_usage(self.proc.pid)

    # --- menus

    def menu_item_names(self, menu="File"):
        """The item labels of a menu of the menu bar, in order (the menu need not be open)."""
        bar = self.find(self.window, roleName="menu bar")
        item = self.find(bar, roleName="menu", name=menu)
        return [c.name for c in item.children if c.roleName in ("menu item", "check menu item",
                                                                 "radio menu item", "menu")]

    def choose_menu_item(self, item_name, menu="File"):
        """Chooses an item of a menu of the menu bar as a person would: the menu first, then
        the item once it shows. (Activating the item of a closed menu makes the toolkit's
        accessibility layer complain.)"""
        bar = self.find(self.window, roleName="menu bar")
        self.find(bar, roleName="menu", name=menu).doActionNamed("click")
        item = self.find(bar, roleName="menu item", name=item_name)
        self.wait(lambda: _has_state(item, pyatspi.STATE_SHOWING), f"the {menu} menu open")
        item.doActionNamed("click")

    # --- input

    def window_id(self, title=MAIN_WINDOW_TITLE):
        """The X window id of the program's visible window with that title (the main window by
        default; dialogs have their own, such as "Open File")."""
        if title not in self._window_ids:
            def find():
                rc, out = xdotool("search", "--onlyvisible", "--pid", self.proc.pid,
                                  "--name", f"^{title}$")
                return int(out.split()[0]) if rc == 0 and out else None
            self._window_ids[title] = self.wait(find, f"the X window '{title}'")
        return self._window_ids[title]

    def focus(self, window=MAIN_WINDOW_TITLE):
        """Gives a window of the program the keyboard focus (there is no window manager)."""
        rc, out = xdotool("windowfocus", "--sync", self.window_id(window))
        if rc != 0:
            # A window that was closed and shown again has a new id.
            self._window_ids.pop(window, None)
            raise E2EError(f"xdotool windowfocus failed: {out}")

    def press(self, *keys, window=MAIN_WINDOW_TITLE):
        """Presses keys in xdotool's syntax ("ctrl+Tab", "ctrl+shift+Tab", "Return") one after
        the other, with the given window (the main window by default) focused."""
        self.focus(window)
        for key in keys:
            rc, out = xdotool("key", "--clearmodifiers", key)
            if rc != 0:
                raise E2EError(f"xdotool key {key} failed: {out}")

    def type_text(self, text, window=MAIN_WINDOW_TITLE):
        """Types text into the focused widget of the given window."""
        self.focus(window)
        rc, out = xdotool("type", "--delay", "20", text)
        if rc != 0:
            raise E2EError(f"xdotool type failed: {out}")

    def open_file_with_dialog(self, path):
        """Opens a file through File ▸ Open (<Primary>O) by typing its path in the dialog."""
        self.press("ctrl+o")
        dialog = self.find(roleName="file chooser", name="Open File")
        # <Primary>L shows the location entry at once; X delivers the typed keys after it.
        # (Typing a leading "/" instead opens the entry asynchronously and loses keys.)
        self.press("ctrl+l", window="Open File")
        self.type_text(str(path), window="Open File")
        self._accept_file_chooser(dialog, "Open File")

    def save_with_dialog(self, path):
        """Saves the shown tab through File ▸ Save As… (<Primary>S) by typing a path in the
        dialog's name field."""
        self.press("ctrl+s")
        dialog = self.find(roleName="file chooser", name="Save As")
        # The name field has the keyboard, with the offered name's part before the extension
        # selected: all of it is selected first, for the typed path to replace it.
        self.press("ctrl+a", window="Save As")
        self.type_text(str(path), window="Save As")
        self._accept_file_chooser(dialog, "Save As")

    def _accept_file_chooser(self, dialog, title):
        """Presses Return in a file chooser until it takes the typed path and closes."""
        # The chooser resolves the typed path asynchronously and ignores Return until it has;
        # press it again while the dialog stays open.
        def closed():
            return dialog.dead or not _has_state(dialog, pyatspi.STATE_SHOWING)

        def accept():
            if closed():
                return True
            self.press("Return", window=title)
            try:
                return wait_until(closed, "", timeout=1.0)
            except E2EError:
                return False
        self.wait(accept, f"the {title} dialog to accept the path and close")

    def launch_again(self, *args, timeout=DEFAULT_TIMEOUT):
        """Starts the program once more, as a user would from a shell while this one runs, with
        the same environment (so the same session bus) and working directory, and waits for
        that second process to end; returns its exit status."""
        path = OUTPUT_DIR / f"{self.name}-again.stderr"
        with open(path, "ab") as err:
            try:
                return subprocess.run([BINARY, *map(str, args)], cwd=self.cwd, env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                      timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                raise E2EError(f"the second start did not end within {timeout:g} s") from None

    def windows(self):
        """The titles of the program's top-level windows in the accessibility tree."""
        return [w.name for w in self.app.children if w.roleName == "frame"]

    def close_window(self):
        """Closes the main window as the window manager's close button would."""
        send_wm_delete(self.window_id())


# --- test runner

_current = {"name": None}


def expected_failure(reason):
    """Marks a test that shows a known fault: its failure is reported (XFAIL, with the reason)
    and does not fail the run; once it passes, the run fails, so that the mark goes."""
    def mark(func):
        func.expected_failure = reason
        return func
    return mark


def _current_test_name():
    return _current["name"]


def run_tests(names=None):
    """Runs every test_* function of the calling script (or those named), in file order, and
    exits with status 1 if any failed. A failing test's screenshot goes to OUTPUT_DIR
    (taken by Corvane when the failure happens inside its `with` block)."""
    caller = inspect.stack()[1].frame.f_globals
    tests = [(n, f) for n, f in caller.items() if n.startswith("test_") and callable(f)]
    tests.sort(key=lambda nf: nf[1].__code__.co_firstlineno)
    # CORVANE_E2E_ONLY=test_a,test_b runs only those (when trying one test by hand).
    names = names or [n for n in os.environ.get("CORVANE_E2E_ONLY", "").split(",") if n]
    if names:
        tests = [(n, f) for n, f in tests if n in names]
    failed, known_failures = [], []
    for name, func in tests:
        _current["name"] = name
        started = time.monotonic()
        print(f"e2e: RUN  {name}", flush=True)
        known = getattr(func, "expected_failure", None)
        try:
            func()
        except Exception:  # noqa: BLE001 - report and go on with the next test
            traceback.print_exc()
            if known:
                known_failures.append(name)
                print(f"e2e: XFAIL {name} ({time.monotonic() - started:.1f} s): {known}",
                      flush=True)
            else:
                failed.append(name)
                print(f"e2e: FAIL {name} ({time.monotonic() - started:.1f} s)", flush=True)
        else:
            if known:
                failed.append(name)
                print(f"e2e: XPASS {name}: passes now; remove its expected_failure mark",
                      flush=True)
            else:
                print(f"e2e: OK   {name} ({time.monotonic() - started:.1f} s)", flush=True)
        finally:
            _current["name"] = None
    if failed:
        print(f"e2e: {len(failed)} of {len(tests)} failed: {', '.join(failed)}", flush=True)
        sys.exit(1)
    note = f" ({len(known_failures)} of them known to fail)" if known_failures else ""
    print(f"e2e: all {len(tests)} passed{note}", flush=True)

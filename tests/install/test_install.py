#!/usr/bin/python3
"""Installs a build into a temporary prefix as a packager would and checks the result:

- exactly the files a desktop needs are installed, where it looks for them (icons in the sizes
  their folders name);
- the launcher, the AppStream metadata and the man page pass their validators;
- the program starts from its launcher (as a desktop starts it, with the prefix's bin/ on PATH),
  shows its main window and exits with status 0 when the window is closed.

    test_install.py BUILD_DIR

Run it inside a D-Bus session (dbus-run-session), as CTest does. It uses the X display named by
DISPLAY; scripts/test starts one.
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import x11_close  # noqa: E402  (beside the end-to-end helpers)

APP_ID = "org.corvane.Corvane"
WINDOW_TITLE = "Log Viewer"
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
SOURCE_DIR = Path(__file__).resolve().parents[2]
# Sanitizer builds start slowly and a fresh display loads the GL stack first.
TIMEOUT = 60


def fail(message):
    print(f"install: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def run(*args, **kw):
    """Runs a command; returns its combined output, fails the test on a non-zero status."""
    result = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120, **kw)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, args))} exited with {result.returncode}:\n{result.stdout}")
    return result.stdout


def expected_files():
    share = Path("share")
    files = {Path("bin/corvane"),
             share / "applications" / f"{APP_ID}.desktop",
             share / "metainfo" / f"{APP_ID}.metainfo.xml",
             share / "icons/hicolor/scalable/apps" / f"{APP_ID}.svg",
             share / "man/man1/corvane.1"}
    files |= {share / f"icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}
    return files


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        fail(f"{path} is not a PNG image")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def check_files(prefix):
    installed = {p.relative_to(prefix) for p in prefix.rglob("*") if not p.is_dir()}
    missing, extra = expected_files() - installed, installed - expected_files()
    if missing or extra:
        fail(f"installed files differ: missing {sorted(map(str, missing))}, "
             f"unexpected {sorted(map(str, extra))}")
    if not os.access(prefix / "bin/corvane", os.X_OK):
        fail("bin/corvane is not executable")
    for n in ICON_SIZES:
        path = prefix / f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"
        if png_size(path) != (n, n):
            fail(f"{path.relative_to(prefix)} is {png_size(path)}, not {n}x{n}")


def check_metadata(prefix):
    desktop = prefix / "share/applications" / f"{APP_ID}.desktop"
    # Hints (several main categories, as wanted here) are fine; warnings and errors are not.
    out = run("desktop-file-validate", desktop)
    if "error:" in out or "warning:" in out:
        fail(f"desktop-file-validate:\n{out}")
    run("appstreamcli", "validate", "--no-net", prefix / "share/metainfo" / f"{APP_ID}.metainfo.xml")
    # The tree as a whole: the metadata's launchable names the installed launcher, whose icon
    # is installed.
    run("appstreamcli", "validate-tree", "--no-net", prefix)
    man = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l",
                          str(prefix / "share/man/man1/corvane.1")],
                         capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    if man.returncode != 0 or man.stderr or "KEYBOARD SHORTCUTS" not in man.stdout:
        fail(f"man page: status {man.returncode}:\n{man.stderr}")


def send_wm_delete(window_id):
    """Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    if not x11_close.send_wm_delete(window_id):
        fail("cannot open the X display")


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail(f"timed out after {TIMEOUT} s waiting for {what}")


def processes_of(binary):
    pids = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.readlink(entry / "exe") == str(binary):
                pids.append(int(entry.name))
        except OSError:
            pass
    return pids


def check_launch(prefix, work):
    binary = prefix / "bin/corvane"
    home, cwd = work / "home", work / "cwd"
    for d in (home, cwd, work / "runtime"):
        d.mkdir(mode=0o700)
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_RUNTIME_DIR=str(work / "runtime"),
               XDG_DATA_DIRS=f"{prefix / 'share'}:/usr/local/share:/usr/share",
               PATH=f"{prefix / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
               GDK_BACKEND="x11", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               # The toolkit keeps global allocations for the life of the process.
               ASAN_OPTIONS="detect_leaks=0" + (":" + os.environ["ASAN_OPTIONS"]
                                                if os.environ.get("ASAN_OPTIONS") else ""))
    # The launched program is not our child: become the reaper of orphaned descendants so that
    # its exit status reaches us.
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("prctl(PR_SET_CHILD_SUBREAPER) failed")
    # Started from the installed launcher with a file, as a file manager would. The program
    # inherits the launcher's output: a file, not a pipe that would stay open while it runs.
    output = work / "output"
    with open(output, "wb") as out:
        launch = subprocess.run(["gio", "launch", str(prefix / "share/applications" / f"{APP_ID}.desktop"),
                                 str(SOURCE_DIR / "data/sample.log")],
                                stdout=out, stderr=subprocess.STDOUT, cwd=cwd, env=env, timeout=TIMEOUT)
    if launch.returncode != 0:
        fail(f"gio launch exited with {launch.returncode}:\n{output.read_text(errors='replace')}")
    pid = wait_for(lambda: processes_of(binary), f"a process running {binary}")[0]
    status = None

    def ended():
        nonlocal status
        if status is None:
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = wait_status
        return status is not None

    def window():
        if ended():
            fail(f"the program ended (wait status {status:#x}) before its window appeared:\n"
                 + output.read_text(errors="replace")[-3000:])
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                                "--name", f"^{WINDOW_TITLE}$"],
                               capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        return int(found[0]) if found else None

    try:
        send_wm_delete(wait_for(window, f"the window {WINDOW_TITLE!r} of the installed program"))
        wait_for(ended, "the program to exit after its window was closed")
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail(f"the program ended with wait status {status:#x} after its window was closed:\n"
                 + output.read_text(errors="replace")[-3000:])
    finally:
        if not ended():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    build = Path(sys.argv[1]).resolve()
    if not os.environ.get("DISPLAY"):
        fail("DISPLAY is not set (scripts/test starts an X server)")
    with tempfile.TemporaryDirectory(prefix="corvane-install.") as tmp:
        work = Path(tmp)
        prefix = work / "prefix"
        run("cmake", "--install", build, "--prefix", prefix)
        check_files(prefix)
        check_metadata(prefix)
        check_launch(prefix, work)
    print("install: OK")


if __name__ == "__main__":
    main()

"""Soaks with pods of the fake cluster API server, chosen in the Pods dialog as a person would.

SOAK_RUN=growth: one tab follows SOAK_PODS (20) pods for SOAK_SECONDS (600) while the server
writes SOAK_RATE (100000) bytes per second spread over them; resident memory is sampled every
SOAK_SAMPLE (10) seconds against the text shown, then for SOAK_IDLE (60) seconds with nothing
written. Figures: memory slope per M characters shown, idle drift.

SOAK_RUN=churn: SOAK_TABS (200) pod tabs opened and closed one after another; descriptors,
sockets and threads before and after, every reading task ended, and no log stream left open on
the server.

Run through bench/soak.sh pods / pod-churn.
"""

import os
import re
import threading
import time

import pyatspi

from corvane_e2e import Corvane, FakeKubeApi, logging_cwd, run_tests, xdotool
from soak_file_growth import fit
from test_pod_selector import center, click, pod_rows, pods_dialog, wait_hidden
from test_tab_churn import TASK_ENDED, held

RUN = os.environ.get("SOAK_RUN", "growth")
PODS = int(os.environ.get("SOAK_PODS", "20"))
SECONDS = float(os.environ.get("SOAK_SECONDS", "600"))
RATE = int(os.environ.get("SOAK_RATE", "100000"))
IDLE = float(os.environ.get("SOAK_IDLE", "60"))
SAMPLE = float(os.environ.get("SOAK_SAMPLE", "10"))
TABS = int(os.environ.get("SOAK_TABS", "200"))
CONTEXT, NAMESPACE = "soak", "default"
MB = 1_000_000

pyatspi.setTimeout(60000, 60000)


def start_cluster(cluster, names):
    for name in names:
        cluster.command(f"pod add {NAMESPACE} {name} ready main")
    cluster.write_kube_config(CONTEXT)


def choose_pods(app, names, one_tab):
    """Ctrl+K, the pods (not their containers) listed, `names` checked, Ok."""
    app.press("ctrl+k")
    dialog = pods_dialog(app)
    rows = pod_rows(app, dialog)
    if names[0] not in rows:  # "Include replicas" lists containers: list the pods
        click(app, dialog, "check box", "Include replicas")
    app.wait(lambda: set(names) <= set(pod_rows(app, dialog)), "the pods listed")
    separate = app.find(dialog, roleName="check box", name="Logs in separate tab")
    if separate.getState().contains(pyatspi.STATE_CHECKED) == one_tab:
        separate.doActionNamed("click")
    # The list shows a few rows only: click the boxes of the rows in sight, then scroll on.
    table = app.find(dialog, roleName="tree table")
    add_x, _ = center(app.find(dialog, roleName="table column header", name="Add"))
    for _ in range(4 * len(names)):
        rows = pod_rows(app, dialog)
        todo = [n for n in names if not rows[n][1]]
        if not todo:
            break
        x, y, w, h = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        app.focus("Pods")
        in_sight = [n for n in todo if y + 30 < center(rows[n][0])[1] < y + h - 10]
        for name in in_sight:
            xdotool("mousemove", add_x, center(rows[name][0])[1], "click", "1")
        if not in_sight:
            xdotool("mousemove", x + w // 2, y + h // 2, "click", "5")  # wheel down
        time.sleep(0.3)
    app.wait(lambda: all(pod_rows(app, dialog)[n][1] for n in names),
             f"{len(names)} pods checked")
    click(app, dialog, "push button", "Ok")
    wait_hidden(app, dialog)


class PodWriter(threading.Thread):
    """Writes numbered lines to every pod, RATE bytes per second in all, for SECONDS."""

    def __init__(self, cluster, names):
        super().__init__(daemon=True)
        self.cluster, self.names = cluster, names
        self.written = 0
        self.started = time.monotonic()

    def run(self):
        self.started = time.monotonic()
        seq = 0
        tick = 0.25
        while time.monotonic() - self.started < SECONDS:
            share = int(RATE * tick / len(self.names))
            for name in self.names:
                lines, size = [], 0
                while size < share:
                    line = (f"2024-03-01T10:00:00Z INFO {name} request {seq} handled in "
                            f"{seq % 97} ms")
                    lines.append(line)
                    size += len(line) + 1
                    seq += 1
                self.cluster.command(f"write {NAMESPACE} {name} 0 " + "\\n".join(lines) + "\\n")
                self.written += size
            time.sleep(max(0.0, tick - (time.monotonic() - self.started) % tick))


def test_pod_tab():
    if RUN != "growth":
        return
    names = [f"soak-{i:02d}" for i in range(PODS)]
    with FakeKubeApi() as cluster:
        start_cluster(cluster, names)
        with Corvane() as app:
            choose_pods(app, names, one_tab=True)
            app.wait(lambda: len(app.tab_titles()) == 1, "the pods' tab")
            for name in names:
                app.wait(lambda: cluster.command(f"streams {NAMESPACE} {name}") == "1",
                         f"the log stream of {name}")
            view = app.log_view()
            writer = PodWriter(cluster, names)
            samples = []
            writer.start()
            next_sample = 0.0
            while True:
                now = time.monotonic() - writer.started
                if now < next_sample:
                    time.sleep(min(0.2, next_sample - now))
                    continue
                shown = view.queryText().characterCount
                usage = app.usage()
                samples.append((now, writer.written / MB, shown / MB, usage))
                print(f"soak: {now:6.0f} s written {writer.written / MB:7.2f} MB shown "
                      f"{shown / MB:7.2f} M chars rss {usage['rss_kb'] / 1000:7.1f} MB cpu "
                      f"{usage['cpu']:7.1f} s fds {usage['fds']} sockets {usage['sockets']} "
                      f"threads {usage['threads']}", flush=True)
                next_sample += SAMPLE
                if now >= SECONDS + IDLE:
                    break
            writer.join()
    warm = min(60.0, SECONDS / 4)
    growing = [s for s in samples if warm <= s[0] <= SECONDS]
    idle = [s for s in samples if s[0] > SECONDS + 20]
    rss = lambda s: s[3]["rss_kb"] / 1000  # noqa: E731
    slope, intercept = fit([s[2] for s in growing], [rss(s) for s in growing])
    print(f"soak: RESULT {PODS} pods, {RATE / MB:.3f} MB/s for {SECONDS:.0f} s: memory slope "
          f"{slope:.2f} MB per M characters shown (fit from {warm:.0f} s on, intercept "
          f"{intercept:.0f} MB); {samples[-1][2]:.2f} M characters shown at the end",
          flush=True)
    if len(idle) > 1:
        print(f"soak: RESULT idle drift {rss(idle[-1]) - rss(idle[0]):+.1f} MB over "
              f"{idle[-1][0] - idle[0][0]:.0f} s with nothing written", flush=True)


def test_pod_tabs_opened_and_closed():
    if RUN != "churn":
        return
    name = "churn-web"
    with FakeKubeApi() as cluster:
        start_cluster(cluster, [name])
        cluster.command(f"write {NAMESPACE} {name} 5 hello from {name}\\n")
        with Corvane(cwd=logging_cwd()) as app:
            def open_and_close():
                choose_pods(app, [name], one_tab=False)
                app.wait(lambda: len(app.tab_titles()) == 1, "the pod's tab")
                app.wait(lambda: app.view_text() == f"hello from {name}\n", "the pod's line")
                app.press("ctrl+w")
                app.wait_for_tabs([])
            for _ in range(2):
                open_and_close()
            app.wait(lambda: len(TASK_ENDED.findall(app.stderr())) == 2, "2 tasks ended")
            app.wait(lambda: cluster.command(f"streams {NAMESPACE} {name}") == "0",
                     "the streams closed")
            before = held(app.usage())
            started = time.monotonic()
            for i in range(TABS):
                open_and_close()
                if (i + 1) % 10 == 0:
                    print(f"soak: {i + 1} pod tabs in {time.monotonic() - started:.0f} s: "
                          f"{held(app.usage())}", flush=True)
            app.wait(lambda: len(TASK_ENDED.findall(app.stderr())) == TABS + 2,
                     f"{TABS + 2} tasks ended")
            app.wait(lambda: cluster.command(f"streams {NAMESPACE} {name}") == "0",
                     "every stream closed on the server")
            time.sleep(2)
            after = held(app.usage())
            print(f"soak: RESULT {TABS} pod tabs opened and closed: before {before}, after "
                  f"{after}", flush=True)
            errors = re.findall(r"\[(?:error|warning)\][^\n]*", app.stderr())
            print(f"soak: RESULT {len(errors)} error or warning records: {errors[:5]}",
                  flush=True)
            assert after == before


if __name__ == "__main__":
    run_tests()

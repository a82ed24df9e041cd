"""What pod tabs show, read as a person (or a screen reader) reads them: a workload whose pods run
a sidecar shows the lines of both containers, each labelled [pod/container]; a crash-looping
workload shows what its last instance wrote and says in its stream list that it restarted, and
how often. Lines written later arrive once each; a new instance is followed from its start, and
the instance before it opens in a tab of its own."""

import pyatspi

from corvane_e2e import Corvane, E2EError, FakeKubeApi, run_tests, screenshot
from test_pod_selector import check_pods, click, pods_dialog, wait_hidden, wait_rows

CONTEXT = "e2e"
NAMESPACE = "default"
API_POD = "shop-api-5d8f9c7b6-abcde"
WORKER_POD = "shop-worker-6c7d8e9f0-klmno"
API_TAB = f"{CONTEXT} > {NAMESPACE} > shop-api"
WORKER_TAB = f"{CONTEXT} > {NAMESPACE} > shop-worker"
# Cells per row of a tab's stream list: Stream, State, Detail, Restarts.
STREAM_COLUMNS = 4


def write(cluster, target, lines, age=0):
    for line in lines:
        cluster.command(f"write {NAMESPACE} {target} {age} {line}\\n")


def tab_lines(app, title):
    text = app.view_text(title)
    if text is None or (text and not text.endswith("\n")):
        return None
    return text.split("\n")[:-1]


def wait_lines(app, title, ok, what):
    seen = [None]

    def check():
        seen[0] = tab_lines(app, title)
        return seen[0] is not None and ok(seen[0])
    try:
        app.wait(check, what)
    except E2EError:
        raise E2EError(f"timed out waiting for {what}; the tab shows {seen[0]!r}") from None


def streams_of(lines, labels):
    """The lines of each label, in order, without the label; None when a line carries another
    label or none."""
    out = {label: [] for label in labels}
    for line in lines:
        label, tab, rest = line.partition("\t")
        if not tab or label[1:-1] not in out:
            return None
        out[label[1:-1]].append(rest)
    return out


def stream_button(app, title):
    buttons = [b for b in app.find_all(app.tab_page(title), roleName="toggle button")
               if b.name.startswith("Streams")]
    if not buttons:
        raise E2EError(f"no Streams button in {title!r}")
    return buttons[0]


def stream_rows(app):
    """The rows of the open stream list: {stream: (state, detail, restarts)}."""
    for header in app.find_all(roleName="table column header", name="Stream"):
        table = header.parent
        if not table.getState().contains(pyatspi.STATE_SHOWING):
            continue
        cells = [c.name for c in table.children if c.roleName == "table cell"]
        return {cells[at]: tuple(cells[at + 1:at + STREAM_COLUMNS])
                for at in range(0, len(cells) - STREAM_COLUMNS + 1, STREAM_COLUMNS)}
    return None


def wait_stream_rows(app, title, ok, what):
    """Opens the tab's stream list and waits until its rows satisfy `ok`; closes it again."""
    button = stream_button(app, title)
    button.doActionNamed("click")
    seen = [None]

    def check():
        seen[0] = stream_rows(app)
        return seen[0] is not None and ok(seen[0])
    try:
        app.wait(check, what)
    except E2EError:
        raise E2EError(f"timed out waiting for {what}; the stream list shows {seen[0]!r}") from None
    finally:
        if button.getState().contains(pyatspi.STATE_CHECKED):
            button.doActionNamed("click")


def test_a_sidecar_pod_shows_both_containers_and_a_crash_loop_its_last_instance_and_restarts():
    with FakeKubeApi() as cluster:
        cluster.command(f"pod add {NAMESPACE} {API_POD} ready api,istio-proxy "
                        "owner=ReplicaSet/shop-api-5d8f9c7b6")
        cluster.command(f"pod add {NAMESPACE} {WORKER_POD} ready worker "
                        "owner=ReplicaSet/shop-worker-6c7d8e9f0")
        api = [f"GET /orders/{n} 200" for n in range(4)]
        proxy = [f"[proxy] upstream api:8080 took {n} ms" for n in range(3)]
        write(cluster, f"{API_POD}/api", api, age=30)
        write(cluster, f"{API_POD}/istio-proxy", proxy, age=30)
        # The worker has crashed twice; the server serves what its last instance wrote.
        write(cluster, WORKER_POD, ["first run: starting", "first run: panic"], age=90)
        cluster.command(f"container {NAMESPACE} {WORKER_POD}/worker crash 1")
        cluster.command(f"container {NAMESPACE} {WORKER_POD}/worker start")
        second = ["second run: starting", "second run: panic: no database"]
        write(cluster, WORKER_POD, second, age=20)
        cluster.command(f"container {NAMESPACE} {WORKER_POD}/worker crash 1")
        cluster.write_kube_config(CONTEXT, cert=True, token=True)

        with Corvane() as app:
            app.press("ctrl+k")
            dialog = pods_dialog(app)
            wait_rows(app, dialog, ["shop-api", "shop-worker"])
            check_pods(app, dialog, ["shop-api", "shop-worker"])
            click(app, dialog, "push button", "Ok")
            wait_hidden(app, dialog)
            app.wait_for_tabs([API_TAB, WORKER_TAB], selected=WORKER_TAB)

            # One pod, two containers: each line labelled pod/container, each stream in order.
            labels = ["abcde/api", "abcde/istio-proxy"]
            wait_lines(app, API_TAB, lambda lines: streams_of(lines, labels) == {
                "abcde/api": api, "abcde/istio-proxy": proxy}, "both containers' lines, labelled")
            # The crash loop: the last instance's lines, no label (one stream).
            wait_lines(app, WORKER_TAB, lambda lines: lines == second, "the last instance's lines")
            wait_stream_rows(app, WORKER_TAB, lambda rows: (
                rows.get(f"{WORKER_POD}/worker", ("",) * 3)[0] == "Restarted"
                and "CrashLoopBackOff" in rows[f"{WORKER_POD}/worker"][1]
                and rows[f"{WORKER_POD}/worker"][2] == "2"), "the worker told as restarted twice")
            assert stream_button(app, WORKER_TAB).name == "Streams (1, 1 restarted)", \
                stream_button(app, WORKER_TAB).name
            wait_stream_rows(app, API_TAB, lambda rows: rows == {
                f"{API_POD}/api": ("Live", "", "0"), f"{API_POD}/istio-proxy": ("Live", "", "0")},
                "both api streams live")
            screenshot("test_pod_tabs-restarted")

            # Followed on: new lines once each; the worker's next instance from its start.
            more_api, more_proxy = ["GET /orders/4 201"], ["[proxy] upstream api:8080 took 9 ms"]
            write(cluster, f"{API_POD}/api", more_api)
            write(cluster, f"{API_POD}/istio-proxy", more_proxy)
            cluster.command(f"container {NAMESPACE} {WORKER_POD}/worker start")
            third = ["third run: starting", "third run: connected"]
            write(cluster, WORKER_POD, third)
            wait_lines(app, API_TAB, lambda lines: streams_of(lines, labels) == {
                "abcde/api": api + more_api, "abcde/istio-proxy": proxy + more_proxy},
                "the new lines of both containers, once each")
            wait_lines(app, WORKER_TAB, lambda lines: lines == second + third,
                       "the new instance's lines after the last one's")
            wait_stream_rows(app, WORKER_TAB, lambda rows: (
                rows.get(f"{WORKER_POD}/worker", ("",) * 3)[0] == "Restarted"
                and rows[f"{WORKER_POD}/worker"][2] == "2"), "the worker running again after 2 restarts")

            # The instance before the worker's current one (the one that said why it crashed):
            # a tab of its own, read once.
            previous_tab = f"{CONTEXT} > {NAMESPACE} > {WORKER_POD}/worker (previous)"
            stream_button(app, WORKER_TAB).doActionNamed("click")
            app.find(roleName="push button", name=f"Previous Log of {WORKER_POD}/worker").doActionNamed("click")
            app.wait_for_tabs([API_TAB, WORKER_TAB, previous_tab], selected=previous_tab)
            wait_lines(app, previous_tab, lambda lines: lines == second, "the previous instance's lines")


if __name__ == "__main__":
    run_tests()

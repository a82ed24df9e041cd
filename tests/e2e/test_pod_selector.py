"""Choosing pods in the real program: File ▸ Kubernetes and Ctrl+K open the "Pods" dialog on
the cluster that ~/.kube/config names (the fake API server, reached with a client certificate
and a token). Checked pods open tabs titled context > namespace > pod that show the lines the
server writes, as it writes them, counted by the default rules."""

import re

import pyatspi

from corvane_e2e import Corvane, E2EError, FakeKubeApi, run_tests, screenshot, wait_until, xdotool

CONTEXT = "e2e"
NAMESPACE = "default"
# pod -> its container. These pods have no owner: with "Include replicas" each stands for its
# own workload, so both settings list the pods by name.
PODS = {"store-cart": "cart", "store-pay": "pay", "store-web": "web"}
# Cells per row of the pod list: Add, Pod, Ready, Status, Restarts, Age.
POD_COLUMNS = 6

# The default rules' patterns with RE2's ASCII \s spelled out.
WS = "[\t\n\f\r ]"
ERROR = re.compile(f".*{WS}(?i:error|fatal|failed){WS}.*")
WARNING = re.compile(f".*{WS}(?i:warn){WS}.*")


def pod_lines(pod, first, count):
    """Log lines of a pod, some of them errors or warnings."""
    kinds = ["INFO {pod} order {n} placed", "ERROR {pod} payment failed for order {n}",
             "INFO {pod} cache warm", "WARN {pod} slow answer for order {n}",
             "INFO {pod} job {n} FAILED after retries"]
    return [f"2024-03-01T10:00:{n % 60:02d}Z " + kinds[n % len(kinds)].format(pod=pod, n=n)
            for n in range(first, first + count)]


def write_lines(cluster, pod, lines, age=0):
    for line in lines:
        cluster.command(f"write {NAMESPACE} {pod} {age} {line}\\n")


def start_cluster(cluster):
    for pod, container in PODS.items():
        cluster.command(f"pod add {NAMESPACE} {pod} ready {container}")
    cluster.write_kube_config(CONTEXT, cert=True, token=True)


def showing(node):
    return not node.dead and node.getState().contains(pyatspi.STATE_SHOWING)


def pods_dialog(app):
    """Waits until the "Pods" dialog is shown and returns it."""
    dialog = app.find(roleName="dialog", name="Pods", recursive=False)
    app.wait(lambda: showing(dialog), "the Pods dialog shown")
    assert dialog.getState().contains(pyatspi.STATE_MODAL), "the Pods dialog is not modal"
    return dialog


def wait_hidden(app, dialog):
    app.wait(lambda: not showing(dialog), "the Pods dialog hidden")


def pod_table(app, dialog):
    """The pod list (the table with a "Pod" column; the container list is the other one)."""
    for table in app.find_all(dialog, roleName="tree table"):
        if any(c.roleName == "table column header" and c.name == "Pod" for c in table.children):
            return table
    raise E2EError("no pod list in the Pods dialog")


def pod_rows(app, dialog):
    """The pod list as {name: (name cell, checked)} in row order."""
    cells = [c for c in pod_table(app, dialog).children if c.roleName == "table cell"]
    rows = {}
    for at in range(0, len(cells) - POD_COLUMNS + 1, POD_COLUMNS):
        toggle, name = cells[at], cells[at + 1]
        rows[name.name] = (name, toggle.getState().contains(pyatspi.STATE_CHECKED))
    return rows


def pod_status(app, dialog, name):
    """The Ready, Status and Restarts texts of a pod's row."""
    cells = [c for c in pod_table(app, dialog).children if c.roleName == "table cell"]
    for at in range(0, len(cells) - POD_COLUMNS + 1, POD_COLUMNS):
        if cells[at + 1].name == name:
            return tuple(c.name for c in cells[at + 2:at + 5])
    return None


def wait_rows(app, dialog, names):
    seen = [None]

    def ok():
        seen[0] = list(pod_rows(app, dialog))
        return seen[0] == names
    try:
        app.wait(ok, f"the pod rows {names}")
    except E2EError:
        raise E2EError(f"timed out waiting for the pod rows {names}; shown {seen[0]}") from None


def center(node):
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def check_pods(app, dialog, names):
    """Clicks the "Add" boxes of these rows with the mouse: below the column's header, in the
    row of the name."""
    add_x, _ = center(app.find(pod_table(app, dialog), roleName="table column header", name="Add"))
    for name in names:
        _, row_y = center(pod_rows(app, dialog)[name][0])
        app.focus("Pods")
        # No --sync: it waits for a movement that never comes when the pointer is there already.
        rc, out = xdotool("mousemove", add_x, row_y, "click", "1")
        if rc != 0:
            raise E2EError(f"xdotool click failed: {out}")
    app.wait(lambda: all(pod_rows(app, dialog)[n][1] for n in names), f"{names} checked")


def open_cart_and_web_in_one_tab(app, cluster):
    """Opens the Pods dialog, shows every replica, checks store-cart and store-web for one
    tab and confirms; returns the tab's title once both log streams run (the reader has listed
    the pods)."""
    app.press("ctrl+k")
    dialog = pods_dialog(app)
    wait_rows(app, dialog, sorted(PODS))
    click(app, dialog, "check box", "Include replicas")
    wait_rows(app, dialog, sorted(PODS))
    click(app, dialog, "check box", "Logs in separate tab")
    check_pods(app, dialog, ["store-cart", "store-web"])
    click(app, dialog, "push button", "Ok")
    wait_hidden(app, dialog)
    title = f"{CONTEXT} > {NAMESPACE} > store-cart, store-web"
    app.wait_for_tabs([title])
    for pod in ("store-cart", "store-web"):
        app.wait(lambda: cluster.command(f"streams {NAMESPACE} {pod}") == "1",
                 f"the log stream of {pod}")
    return title


def container_rows(app, dialog):
    """The container list as {name: (name cell, followed)}."""
    for header in app.find_all(dialog, roleName="table column header", name="Container"):
        table = header.parent
        cells = [c for c in table.children if c.roleName == "table cell"]
        return {name.name: (name, toggle.getState().contains(pyatspi.STATE_CHECKED))
                for toggle, name in zip(cells[0::2], cells[1::2])}
    roles = sorted({n.roleName for n in app.find_all(dialog, roleName="table column header")})
    headers = [n.name for n in app.find_all(dialog, roleName="table column header")]
    raise E2EError(f"no container list in the Pods dialog (headers {headers}, roles {roles})")


def leave_out_container(app, dialog, name):
    """Clicks the "Follow" box of a container with the mouse."""
    follow_x, _ = center(app.find(dialog, roleName="table column header", name="Follow"))
    _, row_y = center(container_rows(app, dialog)[name][0])
    app.focus("Pods")
    rc, out = xdotool("mousemove", follow_x, row_y, "click", "1")
    if rc != 0:
        raise E2EError(f"xdotool click failed: {out}")
    app.wait(lambda: not container_rows(app, dialog)[name][1], f"{name} left out")


def click(app, dialog, role, name):
    app.find(dialog, roleName=role, name=name).doActionNamed("click")


def tab_text(app, title):
    """The text of a tab's log view (shown or not), read through its accessible Text."""
    page = app.tab_page(title)
    views = [t for t in app.find_all(page, roleName="text")
             if t.getState().contains(pyatspi.STATE_MULTI_LINE)]
    return views[0].queryText().getText(0, -1) if views else None


def wait_tab_text(app, title, expected, what):
    """Waits until the tab shows exactly these lines; `expected` may be a callable that says
    whether the shown lines are right (for lines of several pods in any order)."""
    seen = [None]

    def ok():
        seen[0] = tab_text(app, title)
        if seen[0] is None:
            return False
        lines = seen[0].split("\n")[:-1] if seen[0].endswith("\n") else None
        if lines is None:
            return False
        return expected(lines) if callable(expected) else lines == expected
    try:
        app.wait(ok, what)
    except E2EError:
        raise E2EError(f"timed out waiting for {what}; the tab shows {seen[0]!r}") from None


def rule_labels(app, title):
    combo = app.find(app.tab_page(title), roleName="combo box")
    return [item.name for item in combo.children[0].children]


def wait_counts(app, title, lines):
    errors = sum(1 for line in lines if ERROR.match(line))
    warnings = sum(1 for line in lines if WARNING.match(line))
    assert errors and warnings
    expected = ["Search", f"Error ({errors})", f"Warning ({warnings})"]
    seen = [None]

    def ok():
        seen[0] = rule_labels(app, title)
        return seen[0] == expected
    try:
        app.wait(ok, f"the default rules counted in {title!r}")
    except E2EError:
        raise E2EError(f"timed out waiting for {expected} in {title!r}; shown {seen[0]}") from None


def test_menu_and_ctrl_k_open_pods_and_checked_pods_open_followed_tabs():
    with FakeKubeApi() as cluster:
        start_cluster(cluster)
        history = {pod: pod_lines(pod, 0, 5) for pod in ("store-cart", "store-pay")}
        for pod, lines in history.items():
            write_lines(cluster, pod, lines, age=30)  # within the default 10 minutes
        with Corvane() as app:
            assert app.menu_item_names("File") == ["Kubernetes", "Open", "Open Recent", "Save As…", "Quit"]
            # Opened like a person would: the File menu first, then its item. (Activating the
            # item of a closed menu makes the toolkit's accessibility layer complain.)
            bar = app.find(app.window, roleName="menu bar")
            app.find(bar, roleName="menu", name="File").doActionNamed("click")
            item = app.find(bar, roleName="menu item", name="Kubernetes")
            app.wait(lambda: showing(item), "the File menu open")
            item.doActionNamed("click")
            dialog = pods_dialog(app)
            # The current context and its "default" namespace are chosen without a click.
            app.find(dialog, roleName="combo box", name=CONTEXT)
            app.find(dialog, roleName="combo box", name=NAMESPACE)
            # "Include replicas" starts on: workloads are listed, here the pods themselves,
            # with their status as the cluster's client prints it.
            wait_rows(app, dialog, sorted(PODS))
            assert pod_status(app, dialog, "store-pay") == ("1/1", "Running", "0"), \
                pod_status(app, dialog, "store-pay")
            # The filter shows the rows holding what is typed.
            app.find(dialog, roleName="text", name="Filter pods").queryEditableText().setTextContents("PAY")
            wait_rows(app, dialog, ["store-pay"])
            app.find(dialog, roleName="text", name="Filter pods").queryEditableText().setTextContents("")
            wait_rows(app, dialog, sorted(PODS))
            click(app, dialog, "push button", "Close")
            wait_hidden(app, dialog)

            # A pod created while the dialog was hidden is listed when it is shown again.
            cluster.command(f"pod add {NAMESPACE} store-new ready new")
            app.press("ctrl+k")
            dialog = pods_dialog(app)
            wait_rows(app, dialog, sorted([*PODS, "store-new"]))
            click(app, dialog, "check box", "Include replicas")
            wait_rows(app, dialog, sorted([*PODS, "store-new"]))
            check_pods(app, dialog, ["store-pay", "store-cart"])
            screenshot("test_pod_selector-checked")
            click(app, dialog, "push button", "Ok")
            wait_hidden(app, dialog)

            titles = [f"{CONTEXT} > {NAMESPACE} > {pod}" for pod in ("store-cart", "store-pay")]
            app.wait_for_tabs(titles, selected=titles[-1])
            for title, (pod, lines) in zip(titles, history.items()):
                wait_tab_text(app, title, lines, f"the history of {pod}")

            # Followed live: new lines appear as the server writes them.
            for title, pod in zip(titles, history):
                more = pod_lines(pod, 5, 4)
                write_lines(cluster, pod, more)
                history[pod] += more
                wait_tab_text(app, title, history[pod], f"the new lines of {pod}")
                wait_counts(app, title, history[pod])
            screenshot("test_pod_selector-tabs")


def test_one_tab_for_several_pods_labels_each_line_with_its_pod():
    with FakeKubeApi() as cluster:
        start_cluster(cluster)
        with Corvane() as app:
            title = open_cart_and_web_in_one_tab(app, cluster)
            # Lines written from now on arrive live, each with its pod's label (the text after
            # the last "-").
            cart, web = pod_lines("store-cart", 0, 5), pod_lines("store-web", 10, 5)
            for a, b in zip(cart, web):
                write_lines(cluster, "store-cart", [a])
                write_lines(cluster, "store-web", [b])
            expected = sorted([f"[cart]\t{line}" for line in cart] + [f"[web]\t{line}" for line in web])

            def labelled(lines):
                # Each pod's lines in their own order; the two streams interleave freely.
                return (sorted(lines) == expected
                        and [l for l in lines if l.startswith("[cart]")] == [f"[cart]\t{x}" for x in cart]
                        and [l for l in lines if l.startswith("[web]")] == [f"[web]\t{x}" for x in web])
            wait_tab_text(app, title, labelled, "both pods' lines, each with its label")
            wait_counts(app, title, cart + web)
            screenshot("test_pod_selector-one-tab")

            # Closing the window with the tab still following ends the program cleanly and
            # closes the streams.
            app.close_window()
            assert app.wait_exit() == 0, app.stderr()[-3000:]
            for pod in ("store-cart", "store-web"):
                wait_until(lambda: cluster.command(f"streams {NAMESPACE} {pod}") == "0",
                           f"the log stream of {pod} closed")


def test_workloads_with_a_sidecar_and_a_crash_loop_are_listed_by_owner_with_their_status():
    with FakeKubeApi() as cluster:
        cluster.command(f"pod add {NAMESPACE} shop-api-5d8f9c7b6-abcde ready api,istio-proxy "
                        "owner=ReplicaSet/shop-api-5d8f9c7b6")
        cluster.command(f"pod add {NAMESPACE} shop-api-5d8f9c7b6-fghij ready api,istio-proxy "
                        "owner=ReplicaSet/shop-api-5d8f9c7b6")
        cluster.command(f"pod add {NAMESPACE} shop-worker-6c7d8e9f0-klmno crashloop worker "
                        "owner=ReplicaSet/shop-worker-6c7d8e9f0")
        cluster.command(f"pod add {NAMESPACE} shop-apihook-7a8b9c0d1-pqrst ready hook "
                        "owner=ReplicaSet/shop-apihook-7a8b9c0d1")
        cluster.write_kube_config(CONTEXT, cert=True, token=True)
        with Corvane() as app:
            app.press("ctrl+k")
            dialog = pods_dialog(app)
            # One row per Deployment; the prefix-sharing shop-apihook is a workload of its own.
            wait_rows(app, dialog, ["shop-api", "shop-apihook", "shop-worker"])
            assert pod_status(app, dialog, "shop-api") == ("4/4", "Running", "0"), \
                pod_status(app, dialog, "shop-api")
            status = pod_status(app, dialog, "shop-worker")
            assert status[:2] == ("0/1", "CrashLoopBackOff") and status[2].startswith("1 ("), status
            app.wait(lambda: sorted(container_rows(app, dialog)) == ["api", "hook", "istio-proxy", "worker"],
                     "every container listed")
            assert all(followed for _, followed in container_rows(app, dialog).values())
            leave_out_container(app, dialog, "istio-proxy")
            check_pods(app, dialog, ["shop-api", "shop-worker"])
            screenshot("test_pod_selector-workloads")
            click(app, dialog, "push button", "Ok")
            wait_hidden(app, dialog)
            titles = [f"{CONTEXT} > {NAMESPACE} > {w}" for w in ("shop-api", "shop-worker")]
            app.wait_for_tabs(titles, selected=titles[-1])

            # Shown again: the container stays left out, the checks stay.
            app.press("ctrl+k")
            dialog = pods_dialog(app)
            wait_rows(app, dialog, ["shop-api", "shop-apihook", "shop-worker"])
            assert not container_rows(app, dialog)["istio-proxy"][1]
            assert [n for n, (_, on) in pod_rows(app, dialog).items() if on] == ["shop-api", "shop-worker"]
            click(app, dialog, "push button", "Close")
            wait_hidden(app, dialog)


if __name__ == "__main__":
    run_tests()

"""Clusters reached as kubectl reaches them: with no ~/.kube/config and only a KUBECONFIG list
(a missing file, the cluster and the context in one file, the user in another), File ▸
Kubernetes is offered, the Pods dialog lists the pods with the token of the user's credential
plugin (a command named relative to the file that defines it), and a checked pod opens a tab
that follows its lines. One run of the plugin serves the dialog and the tab. A cluster reached
without checking its certificate is said to be so in the pod tab's message bar."""

import shutil

import pyatspi

from corvane_e2e import HOME, SOURCE_DIR, WORK_DIR, Corvane, FakeKubeApi, run_tests, write_file
from test_pod_selector import (NAMESPACE, check_pods, click, pod_lines, pods_dialog, wait_hidden,
                               wait_rows, wait_tab_text, write_lines)

CONTEXT = "arn:aws:eks:us-west-2:111122223333:cluster/e2e"  # names as a cloud tool writes them
V1 = "client.authentication.k8s.io/v1"
PLUGIN = SOURCE_DIR / "tests" / "fixtures" / "plugins" / "token.sh"
PODS = {"store-cart": "cart", "store-web": "web"}


def plugin_user(kube_dir, runs_dir):
    """The `user:` lines of a credential plugin user: tests/fixtures/plugins/token.sh copied
    beside the user's file and named relative to it; its N-th run prints plugin-token-N and
    records itself in RUNS_DIR."""
    bin_dir = kube_dir / "user" / "bin"
    bin_dir.mkdir(parents=True, exist_ok=True)
    shutil.copy(PLUGIN, bin_dir / "get-token")
    runs_dir.mkdir(parents=True, exist_ok=True)
    return ("    exec:\n"
            f"      apiVersion: {V1}\n"
            "      command: ./bin/get-token\n"
            f"      args:\n      - {runs_dir}\n      - {V1}\n"
            "      env: null\n"
            "      interactiveMode: Never\n"
            "      provideClusterInfo: false\n")


def add_pods(cluster):
    for pod, container in PODS.items():
        cluster.command(f"pod add {NAMESPACE} {pod} ready {container}")


def open_pod_tab(app, cluster, pod, context=CONTEXT):
    """File ▸ Kubernetes, the pod checked, Ok: returns the tab's title once its stream runs."""
    assert "Kubernetes" in app.menu_item_names("File")
    app.choose_menu_item("Kubernetes")
    dialog = pods_dialog(app)
    wait_rows(app, dialog, sorted(PODS))
    check_pods(app, dialog, [pod])
    click(app, dialog, "push button", "Ok")
    wait_hidden(app, dialog)
    title = f"{context} > {NAMESPACE} > {pod}"
    app.wait_for_tabs([title])
    app.wait(lambda: cluster.command(f"streams {NAMESPACE} {pod}") == "1", f"the log stream of {pod}")
    return title


def test_kubeconfig_list_with_a_plugin_user_opens_a_followed_pod_tab():
    tokens = write_file("accepted-tokens", "plugin-token-1\n")
    runs = WORK_DIR / "plugin-runs"
    with FakeKubeApi(tokens_file=tokens) as cluster:
        add_pods(cluster)
        kube_dir = WORK_DIR / "kube-split"
        kubeconfig = cluster.write_split_kube_config(kube_dir, CONTEXT, plugin_user(kube_dir, runs))
        assert not (HOME / ".kube" / "config").exists()
        with Corvane(env={"KUBECONFIG": kubeconfig}) as app:
            title = open_pod_tab(app, cluster, "store-cart")
            lines = pod_lines("store-cart", 0, 4)
            write_lines(cluster, "store-cart", lines[:2])
            wait_tab_text(app, title, lines[:2], "the first lines of store-cart")
            write_lines(cluster, "store-cart", lines[2:])
            wait_tab_text(app, title, lines, "the lines written later")
        assert (runs / "runs").read_text().count("run") == 1
        assert (runs / "stdin").read_text() == ""


def test_a_pod_tab_of_a_cluster_whose_certificate_is_not_checked_says_so():
    tokens = write_file("accepted-tokens", "file-token-9pQ\n")
    with FakeKubeApi(tokens_file=tokens) as cluster:
        add_pods(cluster)
        kube_dir = WORK_DIR / "kube-insecure"
        write_file("token", "file-token-9pQ\n", kube_dir / "user")
        kubeconfig = cluster.write_split_kube_config(kube_dir, CONTEXT, "    tokenFile: token\n",
                                                     insecure=True)
        with Corvane(env={"KUBECONFIG": kubeconfig}) as app:
            title = open_pod_tab(app, cluster, "store-web")
            page = app.tab_page(title)
            app.wait(lambda: any("certificate is not verified" in (n.name or "")
                                 and n.getState().contains(pyatspi.STATE_SHOWING)
                                 for n in app.find_all(page, roleName="label")),
                     "the tab's message bar saying the certificate is not verified")


if __name__ == "__main__":
    run_tests()

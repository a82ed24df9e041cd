"""The real program following pods with every logging target at trace level, its records going
to a file and to standard error, reached with a client certificate and key and a bearer token:
neither the token nor any piece of the key (its PEM body, the DER bytes it encodes, the base64
written in ~/.kube/config) appears in either, and no text in UUID form but the tab ids the
program announces (the client identity's archive is sealed with a random passphrase of that
form). The same holds for the token of a credential plugin and what the plugin prints, and for
the token read from a token file."""

import base64
import re

from corvane_e2e import WORK_DIR, Corvane, FakeKubeApi, logging_cwd, run_tests, wait_until, write_file
from test_kubeconfig_list import add_pods, open_pod_tab, plugin_user
from test_pod_selector import (NAMESPACE, open_cart_and_web_in_one_tab, pod_lines, start_cluster,
                               wait_tab_text, write_lines)

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", re.IGNORECASE)


def windows(data, width=16, start=0, end=0):
    return [data[i:i + width] for i in range(start, len(data) - width - end + 1)]


def key_pieces(pem):
    """What of a PEM private key must never be seen: its base64 body lines and every 16-byte
    window of the body, of the DER it encodes (raw and as hex) and of the base64 of the whole
    file as written inline in the configuration (its BEGIN and END lines, the same in every
    key file, left out)."""
    body_lines = [line for line in pem.decode().splitlines() if line and not line.startswith("-----")]
    body = "".join(body_lines)
    der = base64.b64decode(body)
    inline = base64.b64encode(pem).decode()
    return ([line.encode() for line in body_lines]
            + [w.encode() for w in windows(body)]
            + windows(der)
            + [w.encode() for w in windows(der.hex(), 32)]
            + [w.encode() for w in windows(inline, 16, 56, 56)])


def test_trace_logging_while_following_pods_shows_no_token_key_or_passphrase():
    log_file = WORK_DIR / "trace.log"
    cwd = logging_cwd("pattern: \"[%l] %n: %v\"\nlevel: trace\n"
                      f"outputs:\n  - stderr\n  - file: {log_file}\n")
    with FakeKubeApi() as cluster:
        start_cluster(cluster)
        with Corvane(cwd=cwd) as app:
            title = open_cart_and_web_in_one_tab(app, cluster)

            # A line, then a broken stream that is followed again from where it broke.
            first = pod_lines("store-cart", 0, 1)
            write_lines(cluster, "store-cart", first)
            wait_tab_text(app, title, [f"[cart]\t{first[0]}"], "the first line")
            cluster.command(f"cut {NAMESPACE} store-cart")
            second = pod_lines("store-cart", 1, 1)
            write_lines(cluster, "store-cart", second)
            wait_tab_text(app, title, [f"[cart]\t{line}" for line in first + second],
                          "the line after the break, each line once")

            app.close_window()
            assert app.wait_exit() == 0, app.stderr()[-3000:]
            stderr = app.stderr().encode()
        for pod in ("store-cart", "store-web"):
            wait_until(lambda: cluster.command(f"streams {NAMESPACE} {pod}") == "0",
                       f"the log stream of {pod} closed")
        key = (cluster.certs / "client.key").read_bytes()

    log = log_file.read_bytes()
    # The records are there, so that their absence cannot pass for discretion.
    for expected in (b"[info] corvane: Logger initialized",
                     b"[info] corvane::kubernetes_log_reader: Stream for pod 'store-cart/cart' started",
                     b"[info] corvane::kubernetes_log_reader: Stream for pod 'store-cart/cart' ended: "):
        assert expected in log, f"{expected!r} not in the log:\n{log.decode(errors='replace')}"
        assert expected in stderr, f"{expected!r} not on standard error:\n{stderr.decode(errors='replace')}"

    secrets = [FakeKubeApi.TOKEN.encode()] + key_pieces(key)
    for what, text in (("log", log), ("standard error", stderr)):
        for secret in secrets:
            assert secret not in text, f"the {what} holds a secret: {secret!r}"
        decoded = text.decode(errors="replace")
        tab_ids = set(re.findall(r"Opened tab (\S+)", decoded))
        others = set(UUID.findall(decoded)) - tab_ids
        assert not others, f"the {what} holds texts in UUID form: {others}"


def test_trace_logging_shows_no_plugin_token_plugin_output_or_token_file():
    cwd = logging_cwd("pattern: \"[%l] %n: %v\"\nlevel: trace\noutputs:\n  - stderr\n")
    file_token = "e2e-file-token-Zq81mXc0"
    tokens = write_file("accepted-tokens", f"plugin-token-1\n{file_token}\n")

    def token_file_user(kube_dir):
        write_file("token", f"  {file_token}\n", kube_dir / "user")
        return "    tokenFile: token\n"  # relative to the user's file

    # The plugin prints its token on standard output and "fake plugin: run 1" on standard error.
    users = {"plugin": lambda d: plugin_user(d, WORK_DIR / "secret-plugin-runs"),
             "token-file": token_file_user}
    secrets = [b"plugin-token-1", b"fake plugin: run", file_token.encode()]
    for name, user in users.items():
        with FakeKubeApi(tokens_file=tokens) as cluster:
            add_pods(cluster)
            kube_dir = WORK_DIR / f"kube-{name}"
            kubeconfig = cluster.write_split_kube_config(kube_dir, "e2e", user(kube_dir))
            with Corvane(cwd=cwd, env={"KUBECONFIG": kubeconfig}, name=f"secrets-{name}") as app:
                title = open_pod_tab(app, cluster, "store-web", context="e2e")
                line = pod_lines("store-web", 0, 1)
                write_lines(cluster, "store-web", line)
                wait_tab_text(app, title, line, f"a line through the {name} user")
                app.close_window()
                assert app.wait_exit() == 0, app.stderr()[-3000:]
                stderr = app.stderr().encode()
        assert b"corvane::kubernetes_log_reader: Stream for pod 'store-web/web' started" in stderr, stderr
        for secret in secrets:
            assert secret not in stderr, f"standard error with the {name} user holds {secret!r}"


if __name__ == "__main__":
    run_tests()

// Credentials that change while the program runs (credential plugins, token files), the answers
// a cluster gives to requests without valid ones, and the connection settings of a context:
// tls-server-name, insecure-skip-tls-verify, proxy-url and NO_PROXY. Contexts are built here
// directly, not read from a file.

#include "kube/auth/credential_source.hpp"
#include "kube/auth/exec_credential.hpp"
#include "kube/config/rfc3339.hpp"
#include "kube/api/kube_client.hpp"
#include "kube/transport/proxy.hpp"
#include "kube/follow/kubernetes_log_reader.hpp"
#include "kube/transport/tls_material.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvane::kube;
using corvane::kube::testing::error_of;
using corvane::kube::testing::FakeApiServer;
using corvane::kube::testing::ok;
using corvane::kube::testing::read_text;
using corvane::kube::testing::TempDir;
using corvane::kube::testing::test_certs;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tests the Kubernetes client's credentials and connection settings against a FakeApiServer that
// speaks TLS with the test certificates. The CredentialsTest fixture starts one server per test
// that accepts only the tokens listed in a file the test rewrites with accept(). Its run() drives
// each coroutine on a two-thread runtime and bounds it with a time limit. The helpers build a
// KubeContext aimed at that server and exec configs for the fixture plugin scripts, whose side
// files ("runs", "exec_info", "profile", "stdin") the tests read to count and inspect plugin runs.
// The free tests cover tls-server-name, insecure mode, a proxy run as a child process, NO_PROXY
// matching and RFC 3339 parsing.
const std::string PLUGINS = std::string(CORVANE_FIXTURES_DIR) + "/plugins/";
constexpr const char* V1 = "client.authentication.k8s.io/v1";
constexpr const char* V1BETA1 = "client.authentication.k8s.io/v1beta1";

// Opens with trunc, so writing "" empties the file. This is used both to set up fixtures and to
// change the accepted token list in the middle of a test.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// A missing file gives 0, because getline fails at once on a stream that did not open. The tests
// count plugin runs this way, one line of "runs" per run.
int line_count(const fs::path& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The "/" is appended before parsing, so the server URL always ends in a slash, which the
// exec_info check relies on. The parse result is dereferenced, so url must be a valid URI. The
// default user has no credentials at all.
KubeContext context_for(const std::string& url, AuthInfo user = {}) {
    KubeContext c;
    c.name = "test";
    c.cluster.server = boost::urls::url(*boost::urls::parse_uri(url + "/"));
    c.cluster.certificate_authority_file = (test_certs() / "ca.crt").string();
    c.user = std::move(user);
    return c;
}

// expires_in is only passed when it is non-empty, so without it the plugin gets just the directory
// and version. api_version is set to the same version, so the plugin answers in the version the
// client expects.
ExecConfig token_plugin(const fs::path& dir, const std::string& version, const std::string& expires_in = "") {
    ExecConfig e;
    e.command = PLUGINS + "token.sh";
    e.args = {dir.string(), version};
    if (!expires_in.empty()) e.args.push_back(expires_in);
    e.api_version = version;
    return e;
}

AuthInfo exec_user(ExecConfig exec) {
    AuthInfo u;
    u.exec = std::move(exec);
    return u;
}

// The fake server, accepting the tokens listed in a file the test rewrites.
class CredentialsTest : public ::testing::Test {
protected:
    // The token file is emptied before the server starts, so no token is accepted until a test
    // calls accept().
    void SetUp() override {
        write_file(tokens_file(), "");
        FakeApiServer::Options o;
        o.tokens_file = tokens_file().string();
        server_ = std::make_unique<FakeApiServer>(o);
    }
    // Plugin credentials are cached beyond the life of a client (a new client of the same user
    // entry reuses them). Clearing the cache here keeps one test's token from reaching the next.
    void TearDown() override { forget_plugin_credentials(); }

    fs::path tokens_file() const { return dir_.path() / "accepted-tokens"; }
    void accept(const std::string& tokens) { write_file(tokens_file(), tokens); }

    // co_spawn with use_future lets the test thread block on a coroutine. A hung request throws
    // after 60 s instead of stalling the suite, and get() rethrows any exception from the
    // coroutine.
    template <typename T>
    T run(asio::awaitable<T> work) {
        auto future = asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future);
        if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("request did not finish in time");
        return future.get();
    }

    // ok unwraps the result of with_options for a context aimed at this test's server.
    KubeClient client(AuthInfo user, ClientOptions options = {}) {
        return ok(KubeClient::with_options(context_for(server_->url(), std::move(user)), options));
    }

    // Members are destroyed in reverse order: server_ first, then runtime_, then dir_. So the
    // directory holding the token file outlives the server that reads it.
    TempDir dir_;
    corvane::runtime::Runtime runtime_{2};
    std::unique_ptr<FakeApiServer> server_;
};

}  // namespace

// Two clients of one exec entry make two requests but the plugin runs once, because the credential
// is shared until shortly before it expires.
TEST_F(CredentialsTest, PluginTokenIsSharedUntilShortlyBeforeItExpiresAndRunsWithExecInfo) {
    accept("plugin-token-1\nplugin-token-2\nplugin-token-3\n");
    ExecConfig exec = token_plugin(dir_.path(), V1BETA1, "9");  // taken for 3 to 4 s
    exec.env = {{"PLUGIN_PROFILE", "prod-admin"}};
    exec.provide_cluster_info = true;
    ok(run(client(exec_user(exec)).get_namespaces()));
    ok(run(client(exec_user(exec)).get_pods("default")));  // a new client of the same user entry
    EXPECT_EQ(line_count(dir_.path() / "runs"), 1);

    // exec_info holds the ExecCredential input the plugin was given. The cluster part appears only
    // because provide_cluster_info is set, and the CA is sent base64-encoded.
    auto info = nlohmann::json::parse(read_text(dir_.path() / "exec_info"));
    EXPECT_EQ(info["apiVersion"], V1BETA1);
    EXPECT_EQ(info["kind"], "ExecCredential");
    EXPECT_EQ(info["spec"]["interactive"], false);
    EXPECT_EQ(info["spec"]["cluster"]["server"], server_->url() + "/");
    EXPECT_EQ(info["spec"]["cluster"]["certificate-authority-data"],
              corvane::kube::testing::base64(read_text(test_certs() / "ca.crt")));
    EXPECT_EQ(read_text(dir_.path() / "profile"), "prod-admin");
    // A non-interactive plugin is given no input on stdin.
    EXPECT_EQ(read_text(dir_.path() / "stdin"), "");

    // With an expiry of 9 s the credential is used for 3 to 4 s. After 5 s the next request runs
    // the plugin again, so "runs" reaches 2.
    std::this_thread::sleep_for(5s);
    ok(run(client(exec_user(exec)).get_namespaces()));
    EXPECT_EQ(line_count(dir_.path() / "runs"), 2);
    for (const auto& r : server_->requests()) EXPECT_EQ(r["token_ok"], true);

    exec.provide_cluster_info = false;
    // Without clearing the cache, the cached credential would be reused and exec_info would not be
    // rewritten.
    forget_plugin_credentials();
    ok(run(client(exec_user(exec)).get_namespaces()));
    EXPECT_FALSE(nlohmann::json::parse(read_text(dir_.path() / "exec_info"))["spec"].contains("cluster"));
}

// Tabs of one cluster share its client: a plugin's credential that expires is renewed once for
// all of them, and the TLS setup is made once.
TEST_F(CredentialsTest, AnExpiredPluginCredentialIsRenewedOnceForEveryTab) {
    // The tabs find their context by name through KUBECONFIG, so the exec entry has to be written
    // as a kubeconfig file rather than built in code.
    accept("plugin-token-1\nplugin-token-2\nplugin-token-3\n");
    server_->command("pod add default p-1");
    server_->command("write default p-1 1 first\\n");
    const fs::path config = dir_.path() / "kubeconfig";
    write_file(config, "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n    server: " +
                           server_->url() + "\n    certificate-authority: " + (test_certs() / "ca.crt").string() +
                           "\nusers:\n- name: u\n  user:\n    exec:\n      apiVersion: " + V1BETA1 +
                           "\n      command: " + PLUGINS + "token.sh\n      args: [\"" + dir_.path().string() + "\", \"" +
                           V1BETA1 + "\", \"9\"]\ncontexts:\n- name: plugin\n  context: {cluster: c, user: u}\n"
                           "current-context: plugin\n");
    ::setenv("KUBECONFIG", config.c_str(), 1);
    // TLS setups are counted from here, so that the difference at the end shows that both tabs
    // shared one client.
    const auto contexts = tls_contexts_built();
    std::vector<std::unique_ptr<KubernetesLogReader>> tabs;
    for (int i = 0; i < 2; ++i)
        tabs.push_back(std::make_unique<KubernetesLogReader>(corvane::KubernetesSource{{"p-1"}, "plugin", "default", 600},
                                                             corvane::kube::STREAM_QUEUE_CAPACITY,
                                                             PodReaderTiming{.relist_period = 100ms}));
    // Cycles of every tab until each has read `lines` lines, for `limit` at most.
    auto cycle = [&](std::size_t lines, std::chrono::milliseconds limit = 15s) {
        // Text accumulates per tab across cycles. Every cycle calls init and then read on each
        // tab, and the loop ends once every tab holds at least `lines` newlines or the deadline
        // passes.
        std::vector<std::string> texts(tabs.size());
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
            bool all = true;
            for (std::size_t i = 0; i < tabs.size(); ++i) {
                run(tabs[i]->init());
                texts[i] += std::get<std::string>(run(tabs[i]->read()));
                all = all && static_cast<std::size_t>(std::count(texts[i].begin(), texts[i].end(), '\n')) >= lines;
            }
            if (all) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    ASSERT_TRUE(cycle(1));
    EXPECT_EQ(line_count(dir_.path() / "runs"), 1);
    std::this_thread::sleep_for(5s);  // the credential is taken for 3 to 4 s
    // The line is written after the credential has aged out, so reading it needs the renewed
    // credential.
    server_->command("write default p-1 0 second\\n");
    ASSERT_TRUE(cycle(1));
    // No tab can ever reach SIZE_MAX lines, so this just keeps every tab listing for 1 s and
    // ignores the false it returns.
    cycle(SIZE_MAX, 1s);  // some listings more, with the renewed credential
    EXPECT_EQ(line_count(dir_.path() / "runs"), 2);
    // One new TLS setup for both tabs and the renewal together shows that the client is shared and
    // that renewing a token does not rebuild TLS.
    EXPECT_EQ(tls_contexts_built() - contexts, 1u);
    // The tabs are stopped and destroyed before KUBECONFIG is removed.
    for (auto& tab : tabs) tab->stop();
    tabs.clear();
    ::unsetenv("KUBECONFIG");
}

// The first run's token is refused with 401. The client runs the plugin again and retries, and the
// retry succeeds, which gives two runs.
TEST_F(CredentialsTest, UnauthorizedRunsThePluginOnceMoreAndRetriesOnce) {
    accept("plugin-token-2\n");  // the first token is already refused
    KubeClient c = client(exec_user(token_plugin(dir_.path(), V1)));
    EXPECT_EQ(ok(run(c.get_pods("default"))).size(), 0u);
    EXPECT_EQ(line_count(dir_.path() / "runs"), 2);
    EXPECT_EQ(server_->requests().size(), 2u);

    accept("");  // nothing helps now: one new run, one retry, then the server's answer
    // rfind at position 0 checks that the error starts with the status text.
    EXPECT_EQ(error_of(run(c.get_pods("default"))).rfind("401 Unauthorized", 0), 0u);
    EXPECT_EQ(line_count(dir_.path() / "runs"), 3);
    EXPECT_EQ(server_->requests().size(), 2u);
}

// The plugin returns the given certificate and key, and the server reports the common name of the
// certificate the client presented.
TEST_F(CredentialsTest, PluginClientCertificateIsPresented) {
    ExecConfig e;
    e.command = PLUGINS + "certificate.sh";
    e.args = {(test_certs() / "client.crt").string(), (test_certs() / "client.key").string()};
    e.api_version = V1;
    ok(run(client(exec_user(e)).get_namespaces()));
    EXPECT_EQ(server_->requests().at(0)["client_cn"], "corvane-test-user");
}

TEST_F(CredentialsTest, PluginFailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        std::string command;
        std::string interactive_mode;
        std::vector<std::string> expected;  // parts of the error text
    };
    const std::vector<Case> cases = {
        {"wrong apiVersion", PLUGINS + "wrong_version.sh", "", {"API version " + std::string(V1), "v1alpha1", "using the old API"}},
        {"no status", PLUGINS + "no_status.sh", "", {"no status"}},
        {"exit 1", PLUGINS + "fail.sh", "", {"exit status 1", "SSO session has expired"}},
        {"never answers", PLUGINS + "hang.sh", "", {"did not answer within 2 seconds"}},
        {"interactive", PLUGINS + "token.sh", "Always", {"interactiveMode: Always"}},
        {"not found", "corvane-no-such-plugin", "", {"\"corvane-no-such-plugin\" not found", "Install it with: pkg add it"}},
    };
    // A 2 s limit makes the hanging plugin fail fast, and the same number shows up in its error
    // text.
    ClientOptions options;
    options.plugin_time_limit = 2s;
    for (const auto& c : cases) {
        ExecConfig e;
        e.command = c.command;
        e.args = {dir_.path().string(), V1};
        e.api_version = V1;
        // With interactive_mode "Always" the token plugin must be refused before it is started,
        // since these runs have no terminal.
        e.interactive_mode = c.interactive_mode;
        e.install_hint = "Install it with: pkg add it";
        std::string error = error_of(run(client(exec_user(e), options).get_namespaces()));
        for (const auto& part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.name << ": " << error;
    }
    // token.sh is the only script here that writes "runs", so its absence shows that the
    // interactive case never ran it.
    EXPECT_FALSE(fs::exists(dir_.path() / "runs")) << "an interactive-only plugin must not run";
    // Each case fails while getting a credential, before any request is sent.
    EXPECT_TRUE(server_->requests().empty());
}

// The file has leading spaces and a trailing newline, yet it matches the accepted "file-token-A",
// so the text is trimmed. The refused inline token is never used, because the file wins.
TEST_F(CredentialsTest, TokenFileWinsOverTokenAndIsReadAgainAfterUnauthorized) {
    accept("file-token-A\n");
    write_file(dir_.path() / "token", "  file-token-A\n");
    AuthInfo user;
    user.token = "refused-token";
    user.token_file = (dir_.path() / "token").string();
    KubeClient c = client(user);
    ok(run(c.get_namespaces()));

    // The cached token A is refused once (requests[1]). The 401 makes the client read the file
    // again, and the retry with B succeeds (requests[2]).
    accept("file-token-B\n");  // rotated on both sides
    write_file(dir_.path() / "token", "file-token-B");
    ok(run(c.get_namespaces()));
    auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["token_ok"], false);  // the old token, refused once
    EXPECT_EQ(requests[2]["token_ok"], true);

    // An empty or whitespace-only token file fails when the client is built, not when the first
    // request is sent.
    for (const std::string& text : {std::string(""), std::string(" \n")}) {
        write_file(dir_.path() / "token", text);
        EXPECT_EQ(error_of(KubeClient::with_options(context_for(server_->url(), user))),
                  "The token file " + user.token_file.value() + " is empty");
    }
    // For a missing file the error names the path.
    user.token_file = (dir_.path() / "missing").string();
    EXPECT_NE(error_of(KubeClient::with_options(context_for(server_->url(), user))).find(*user.token_file),
              std::string::npos);
}

// The injected clock controls re-reading. At 59 s the cached token is still sent, and at 60 s the
// file is read again.
TEST_F(CredentialsTest, TokenFileIsReadAgainOnceAMinuteOnTheClockItIsGiven) {
    fs::path path = dir_.path() / "token";
    write_file(path, "token-A\n");
    std::chrono::steady_clock::time_point now{};
    CredentialOptions options;
    options.now = [&now] { return now; };
    AuthInfo user;
    user.token_file = path.string();
    auto source = ok(CredentialSource::create(context_for(server_->url(), user), options));
    auto sent = [&] { return ok(run(source->current())).authorization; };

    EXPECT_EQ(sent(), "Bearer token-A");
    write_file(path, "token-B\n");
    now += 59s;
    EXPECT_EQ(sent(), "Bearer token-A");
    now += 1s;
    EXPECT_EQ(sent(), "Bearer token-B");
    write_file(path, "token-C\n");
    now += 30s;
    EXPECT_EQ(sent(), "Bearer token-B");
    // A 401 forces a read at once. The next timed read is then due 60 s after this one, at 150 s
    // rather than 120 s.
    EXPECT_TRUE(source->renew_after_unauthorized({"Bearer token-B", nullptr}));  // a 401: read at once
    EXPECT_EQ(sent(), "Bearer token-C");

    // Once the file is removed, token C is served until 149 s. At 150 s the read fails and the
    // error names the path instead of falling back to the cached token.
    fs::remove(path);
    now += 59s;
    EXPECT_EQ(sent(), "Bearer token-C");
    now += 1s;
    EXPECT_NE(error_of(run(source->current())).find(path.string()), std::string::npos);
}

TEST_F(CredentialsTest, NonSuccessAnswersAreErrorsInTheServersWords) {
    // A client with no credentials gets the server's 401 as its error.
    EXPECT_EQ(error_of(run(client({}).get_namespaces())).rfind("401 Unauthorized", 0), 0u);
    accept("good\n");
    AuthInfo user;
    user.token = "good";
    // The injected 403 for this path comes back as status text followed by the server's message.
    server_->command("fail /api/v1/namespaces/default/pods 403");
    EXPECT_EQ(error_of(run(client(user).get_pods("default"))),
              "403 Forbidden: injected failure for /api/v1/namespaces/default/pods");
}

// auth-provider entries are rejected when the client is built. The error quotes the provider and
// points to credential plugins.
TEST_F(CredentialsTest, AuthProviderEntriesAskForTheCredentialPlugin) {
    AuthInfo user;
    user.auth_provider = AuthProvider{"gcp"};
    std::string error = error_of(KubeClient::with_options(context_for(server_->url(), user)));
    EXPECT_NE(error.find("\"gcp\""), std::string::npos) << error;
    EXPECT_NE(error.find("credential plugin"), std::string::npos) << error;
}

// --- connection settings ------------------------------------------------------------------------

namespace {

// server_cert selects the certificate fixture the server presents, with_ca keeps or drops the CA
// file in the context, and works is the expected outcome of one request.
struct TlsCase {
    const char* name;
    const char* server_cert;
    std::optional<std::string> tls_server_name;
    bool insecure;
    bool with_ca;
    bool works;
};

}  // namespace

TEST(ConnectionSettingsTest, ServerNameAndInsecureSkipVerify) {
    const std::vector<TlsCase> cases = {
        {"certificate for another name", "wrong-host", std::nullopt, false, true, false},
        {"that name as tls-server-name", "wrong-host", "not-this-host.example", false, true, true},
        {"a third name as tls-server-name", "server", "not-this-host.example", false, true, false},
        {"untrusted authority", "other-server", std::nullopt, false, true, false},
        {"untrusted authority, insecure", "other-server", std::nullopt, true, false, true},
    };
    corvane::runtime::Runtime rt(2);
    for (const auto& c : cases) {
        FakeApiServer::Options o;
        o.cert = c.server_cert;
        FakeApiServer server(o);
        KubeContext context = context_for(server.url());
        // The insecure case drops the CA, because a CA together with the insecure flag is refused,
        // as checked below.
        if (!c.with_ca) context.cluster.certificate_authority_file.reset();
        context.cluster.tls_server_name = c.tls_server_name;
        context.cluster.insecure_skip_tls_verify = c.insecure;
        context.user.token = server.token();
        KubeClient client = ok(KubeClient::with_options(context));
        // certificate_verified is always the opposite of the insecure flag.
        EXPECT_EQ(client.certificate_verified(), !c.insecure) << c.name;
        auto result = asio::co_spawn(rt.executor(), client.get_namespaces(), asio::use_future).get();
        EXPECT_EQ(std::holds_alternative<corvane::Error>(result), !c.works) << c.name << ": " << error_of(result);
    }
    // Port 1 is never contacted: a CA file plus insecure_skip_tls_verify already fails in
    // with_options.
    KubeContext both = context_for("https://127.0.0.1:1");
    both.cluster.insecure_skip_tls_verify = true;
    EXPECT_NE(error_of(KubeClient::with_options(both)).find("insecure flag is not allowed"), std::string::npos);
}

TEST(ConnectionSettingsTest, ProxyUrlTunnelsTheTraffic) {
    TempDir dir;
    fs::path log = dir.path() / "tunnels";
    write_file(log, "");
    // The child reads from in[0] as stdin and writes to out[1] as stdout. dup2 clears O_CLOEXEC on
    // descriptors 0 and 1, so they survive execl while the original pipe ends close.
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::string script = std::string(CORVANE_FIXTURES_DIR) + "/connect_proxy.py";
        ::execl("/usr/bin/python3", "python3", script.c_str(), "--log", log.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string first;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') first += ch;
    ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
    std::string proxy = "http://127.0.0.1:" + first.substr(5);

    FakeApiServer server;
    corvane::runtime::Runtime rt(2);
    KubeContext context = context_for(server.url());
    context.user.token = server.token();
    context.cluster.proxy_url = proxy;
    KubeClient client = ok(KubeClient::with_options(context));
    ok(asio::co_spawn(rt.executor(), client.get_namespaces(), asio::use_future).get());
    // Exactly one tunnel was opened, to the fake server's address and port.
    EXPECT_EQ(read_text(log), "TUNNEL 127.0.0.1:" + std::to_string(server.port()) + "\n");

    ::close(in[1]);  // end of input stops the proxy
    ::close(out[0]);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Loopback hosts bypass with an empty NO_PROXY. Entries match whole domain labels, a leading dot
// matches only subdomains, ports must match, case is ignored, and CIDR ranges and "*" are
// honoured.
TEST(ProxyTest, NoProxyAndLoopback) {
    struct Case {
        const char* host;
        const char* port;
        const char* no_proxy;
        bool bypass;
    };
    const std::vector<Case> cases = {
        {"localhost", "443", "", true},
        {"127.0.0.1", "443", "", true},
        {"::1", "443", "", true},
        {"api.example.com", "443", "", false},
        {"api.example.com", "443", "example.com", true},          // a domain and its subdomains
        {"example.com", "443", "example.com", true},
        {"badexample.com", "443", "example.com", false},
        {"example.com", "443", ".example.com", false},            // subdomains only
        {"api.example.com", "443", "*.example.com", true},
        {"api.example.com", "6443", "api.example.com:443", false},  // another port
        {"api.example.com", "443", "API.Example.com:443", true},
        {"10.1.2.3", "443", "other.org, 10.0.0.0/8", true},
        {"11.1.2.3", "443", "10.0.0.0/8", false},
        {"192.168.1.5", "443", "192.168.1.5", true},
        {"fd00::5", "443", "fd00::/8", true},
        {"anything.org", "443", "*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bypasses_proxy(c.host, c.port, c.no_proxy), c.bypass) << c.host << " / " << c.no_proxy;

    // No proxy-url is given, so the environment's proxy applies unless the host matches its
    // no-proxy list.
    ProxyEnvironment env{"proxy.corp:3128", "internal.corp"};
    auto via = ok(proxy_for("api.cloud.example", "443", std::nullopt, env));
    ASSERT_TRUE(via);
    EXPECT_EQ(via->buffer(), "http://proxy.corp:3128");
    EXPECT_FALSE(ok(proxy_for("k8s.internal.corp", "443", std::nullopt, env)));
    // An explicit proxy-url is used even for a loopback host that would otherwise bypass the
    // proxy.
    EXPECT_TRUE(ok(proxy_for("127.0.0.1", "443", std::string("http://p:1"), env)));  // proxy-url applies to all
    // Schemes other than http are refused with an error.
    EXPECT_NE(error_of(proxy_for("a.b", "443", std::string("socks5://p:1"), env)).find("only http proxies"),
              std::string::npos);
}

// Fractional seconds are dropped and offsets are applied, so all three forms give the same
// instant. A timestamp without a zone is rejected.
TEST(ExecCredentialTest, ExpirationTimestamps) {
    using std::chrono::system_clock;
    auto base = system_clock::from_time_t(1767225600);  // 2026-01-01T00:00:00Z
    EXPECT_EQ(parse_rfc3339("2026-01-01T00:00:00Z"), base);
    EXPECT_EQ(parse_rfc3339("2026-01-01T00:00:00.123456Z"), base);
    EXPECT_EQ(parse_rfc3339("2026-01-01T02:00:00+02:00"), base);
    EXPECT_FALSE(parse_rfc3339("tomorrow"));
    EXPECT_FALSE(parse_rfc3339("2026-01-01T00:00:00"));
}

#include "kube/transport/http_client.hpp"
#include "kube/api/kube_client.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

using namespace corvane::kube;
using corvane::Error;
using corvane::Result;
using corvane::kube::testing::base64;
using corvane::kube::testing::error_of;
using corvane::kube::testing::ok;
using corvane::kube::testing::FakeApiServer;
using corvane::kube::testing::read_text;
using corvane::kube::testing::test_certs;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// A log request as the client made it before time stamps: the default container, sinceSeconds.
LogRequest plain(std::uint32_t since) { return {.container = "main", .timestamps = false, .since_seconds = since}; }


constexpr auto TEST_DEADLINE = 30s;

std::string text_of(const LogStreamItem& item) {
    if (auto* s = std::get_if<std::string>(&item)) return *s;
    if (auto* e = std::get_if<Error>(&item)) return "<error: " + e->message + ">";
    return "<end>";
}

// Indents a block of YAML lines under a key.
std::string indent(const std::string& block, const std::string& pad) {
    std::string out;
    std::size_t start = 0;
    while (start < block.size()) {
        auto nl = block.find('\n', start);
        if (nl == std::string::npos) nl = block.size();
        out += pad + block.substr(start, nl - start) + "\n";
        start = nl + 1;
    }
    return out;
}

// A context "test" built through the configuration loader.
KubeContext make_context(const std::string& server, const std::string& cluster_yaml, const std::string& user_yaml) {
    std::string yaml = "clusters:\n- name: c\n  cluster:\n    server: \"" + server + "\"\n" +
                       indent(cluster_yaml, "    ") + "users:\n- name: u\n  user:\n" +
                       (user_yaml.empty() ? "    {}\n" : indent(user_yaml, "    ")) +
                       "contexts:\n- name: test\n  context: {cluster: c, user: u}\ncurrent-context: test\n";
    auto cfg = KubeConfig::parse(yaml);
    return ok(ok(cfg).context("test"));
}

std::string ca_file_yaml(const char* name = "ca.crt") {
    return "certificate-authority: " + (test_certs() / name).string();
}

std::string cert_user_yaml() {
    return "client-certificate: " + (test_certs() / "client.crt").string() +
           "\nclient-key: " + (test_certs() / "client.key").string();
}

class KubeClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new FakeApiServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        server().command("slow 0");
        server().command("fail clear");
        server().requests();
    }

    static FakeApiServer& server() { return *server_; }

    template <typename T>
    T run(asio::awaitable<T> work) {
        auto future = asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future);
        if (future.wait_for(TEST_DEADLINE) != std::future_status::ready)
            throw std::runtime_error("request did not finish in time");
        return future.get();
    }

    KubeClient client(const std::string& user_yaml, const std::string& cluster_yaml = ca_file_yaml(),
                      std::optional<ClientOptions> options = std::nullopt, std::string url = "") {
        if (url.empty()) url = server().url();
        return ok(KubeClient::with_options(make_context(url, cluster_yaml, user_yaml), options));
    }
    KubeClient cert_client() { return client(cert_user_yaml()); }
    KubeClient token_client() { return client("token: " + server().token()); }

    corvane::runtime::Runtime runtime_{2};  // declared first: clients in tests go before it
    static FakeApiServer* server_;
};

FakeApiServer* KubeClientTest::server_ = nullptr;

}  // namespace

TEST_F(KubeClientTest, ListsNamespacesAndPodsWithCertificateOrToken) {
    server().command("ns add team-a");
    server().command("pod add team-a web-1 ready app,sidecar");
    server().command("pod add team-a web-2 unready");
    for (KubeClient c : {cert_client(), token_client()}) {
        auto namespaces = ok(run(c.get_namespaces()));
        std::vector<std::string> names;
        for (const auto& ns : namespaces) names.push_back(ns.metadata.name.value_or("?"));
        EXPECT_EQ(names, (std::vector<std::string>{"default", "kube-system", "team-a"}));

        auto pods = ok(run(c.get_pods("team-a")));
        ASSERT_EQ(pods.size(), 2u);
        EXPECT_EQ(pods[0].metadata.name, "web-1");
        EXPECT_EQ(pods[0].pod_spec->containers.at(0).name, "app");
        EXPECT_TRUE(pods[0].status->container_statuses->at(0).ready);
        EXPECT_EQ(pods[1].metadata.name, "web-2");
        EXPECT_FALSE(pods[1].status->container_statuses->at(0).ready);
    }
}

TEST_F(KubeClientTest, CertificateAndTokenAreSentTogetherWithDefaultHeaders) {
    KubeClient c = client(cert_user_yaml() + "\ntoken: " + server().token());
    ok(run(c.get_namespaces()));
    auto req = server().requests().at(0);
    EXPECT_EQ(req["client_cn"], "corvane-test-user");
    EXPECT_EQ(req["token_ok"], true);
    EXPECT_EQ(req["accept"], "*/*");
    EXPECT_EQ(req["host"], "127.0.0.1:" + std::to_string(server().port()));
    EXPECT_EQ(req["path"], "/api/v1/namespaces");
    EXPECT_EQ(req["query"], "");
}

TEST_F(KubeClientTest, RsaClientKeyAndInlineCredentialsWork) {
    std::string user = "client-certificate-data: " + base64(read_text(test_certs() / "client-rsa.crt")) +
                       "\nclient-key-data: " + base64(read_text(test_certs() / "client-rsa.key"));
    std::string cluster = "certificate-authority-data: " + base64(read_text(test_certs() / "ca.crt"));
    ok(run(client(user, cluster).get_namespaces()));
    EXPECT_EQ(server().requests().at(0)["client_cn"], "corvane-test-rsa-user");
}

TEST_F(KubeClientTest, CertificateWithoutKeyGivesNoIdentity) {
    std::string user = "client-certificate: " + (test_certs() / "client.crt").string() + "\ntoken: " + server().token();
    ok(run(client(user).get_namespaces()));
    auto req = server().requests().at(0);
    EXPECT_TRUE(req["client_cn"].is_null());
    EXPECT_EQ(req["token_ok"], true);
}

TEST_F(KubeClientTest, RequestPathIsAppendedToTheServerUrlText) {
    struct Case {
        std::string server_path, expected_path;
    };
    for (const auto& c : {Case{"/clusters/c-1", "/clusters/c-1api/v1/namespaces"},
                          Case{"/clusters/c-1/", "/clusters/c-1/api/v1/namespaces"},
                          Case{"", "/api/v1/namespaces"}}) {
        KubeClient kc = client(cert_user_yaml(), ca_file_yaml(), std::nullopt, server().url() + c.server_path);
        run(kc.get_namespaces());  // the fake server answers unknown paths with a 404 Status
        EXPECT_EQ(server().requests().at(0)["path"], c.expected_path) << c.server_path;
    }
}

TEST_F(KubeClientTest, NamesStayOnePathSegment) {
    KubeClient c = cert_client();
    run(c.get_pods("odd/name?x#y%"));
    EXPECT_EQ(server().requests().at(0)["raw_path"], "/api/v1/namespaces/odd%2Fname%3Fx%23y%25/pods");
}

TEST_F(KubeClientTest, InlineAuthorityWinsOverTheFile) {
    std::string inline_ca = "certificate-authority-data: " + base64(read_text(test_certs() / "ca.crt"));
    std::string untrusted_inline = "certificate-authority-data: " + base64(read_text(test_certs() / "other-ca.crt"));
    // The file does not exist: it is never read.
    ok(run(client(cert_user_yaml(), inline_ca + "\ncertificate-authority: /does/not/exist").get_namespaces()));
    // The file names the right authority, but the inline one is used and does not fit.
    auto result = run(client(cert_user_yaml(), untrusted_inline + "\n" + ca_file_yaml()).get_namespaces());
    EXPECT_NE(error_of(result).find("certificate verify failed"), std::string::npos) << error_of(result);
}

TEST_F(KubeClientTest, ServerCertificateIsVerified) {
    FakeApiServer untrusted({.cert = "other-server"});
    FakeApiServer wrong_host({.cert = "wrong-host"});
    FakeApiServer expired({.cert = "expired"});
    struct Case {
        std::string name, url, cluster_yaml, error;
    };
    const std::vector<Case> cases = {
        {"unknown authority", untrusted.url(), ca_file_yaml(), "unable to get local issuer certificate"},
        {"certificate for another host (IP)", wrong_host.url(), ca_file_yaml(), "IP address mismatch"},
        {"certificate for another host (name)", wrong_host.url("localhost"), ca_file_yaml(), "hostname mismatch"},
        {"expired certificate", expired.url(), ca_file_yaml(), "certificate has expired"},
    };
    for (const auto& c : cases) {
        KubeClient kc = client("token: " + server().token(), c.cluster_yaml, std::nullopt, c.url);
        auto result = run(kc.get_namespaces());
        EXPECT_NE(error_of(result).find(c.error), std::string::npos) << c.name << ": " << error_of(result);
    }
    // The same host name with the right certificate passes (SNI sent, name checked).
    ok(run(client(cert_user_yaml(), ca_file_yaml(), std::nullopt, server().url("localhost")).get_namespaces()));
}

TEST_F(KubeClientTest, ErrorStatusOnAListIsTheServersAnswerNotAList) {
    server().command("fail /api/v1/namespaces/default/pods 403");
    auto result = run(cert_client().get_pods("default"));
    EXPECT_EQ(error_of(result), "403 Forbidden: injected failure for /api/v1/namespaces/default/pods");
}

TEST_F(KubeClientTest, FailedConstructionNamesTheProblemButNoSecret) {
    const std::string secret = "very-secret-token";
    struct Case {
        std::string name, cluster_yaml, user_yaml, error;
    };
    const std::vector<Case> cases = {
        {"authority not PEM", "certificate-authority-data: " + base64("text"), "", 
         "Invalid kubeconfig - ca cert is not PEM-encoded"},
        {"authority file missing", "certificate-authority: /does/not/exist", "", "Unable to open file /does/not/exist"},
        {"certificate not PEM", "", "client-certificate-data: " + base64("x") + "\nclient-key-data: " + base64("y"),
         "Invalid kubeconfig - client cert is not PEM-encoded"},
        {"key not PEM", "", "client-certificate: " + (test_certs() / "client.crt").string() +
                                "\nclient-key-data: " + base64("-----BEGIN PRIVATE KEY-----\n" + secret),
         "Invalid kubeconfig - client key is not PEM-encoded"},
        {"key of another certificate", "", "client-certificate: " + (test_certs() / "client.crt").string() +
                                               "\nclient-key: " + (test_certs() / "client-rsa.key").string(),
         "different key types"},
        {"token with a line break", "", "token: \"" + secret + "\\r\\nX-Injected: 1\"",
         "Invalid kubeconfig - the token cannot be sent as an HTTP header value"},
    };
    for (const auto& c : cases) {
        auto result = KubeClient::with_options(make_context("https://127.0.0.1:1", c.cluster_yaml, c.user_yaml));
        std::string error = error_of(result);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.name << ": " << error;
    }
    auto plain = KubeClient::with_options(make_context("http://127.0.0.1:1", "", ""));
    EXPECT_NE(error_of(run(ok(plain).get_namespaces())).find("only https"), std::string::npos);
}

TEST_F(KubeClientTest, LogQueryCarriesContainerFollowTimestampsAndSince) {
    server().command("pod add default solo ready");
    KubeClient c = cert_client();
    struct Case {
        LogRequest request;
        std::string query;
    } cases[] = {
        {{.container = "main", .timestamps = false, .since_seconds = 0}, "container=main&follow=true&sinceSeconds=0"},
        {{.container = "main", .since_seconds = 36000}, "container=main&follow=true&timestamps=true&sinceSeconds=36000"},
        // A resumed stream asks from the time of its last line; sinceSeconds is then left out.
        {{.container = "main", .since_seconds = 600, .since_time = "2026-12-13T15:00:01Z"},
         "container=main&follow=true&timestamps=true&sinceTime=2026-12-13T15:00:01Z"},
    };
    for (const auto& k : cases) {
        LogStream stream = std::move(std::get<LogStream>(run(c.get_logs("default", "solo", k.request))));
        stream.canceller().cancel();
        EXPECT_EQ(text_of(run(stream.next())), "<end>");
        auto req = server().requests().at(0);
        EXPECT_EQ(req["path"], "/api/v1/namespaces/default/pods/solo/log");
        EXPECT_EQ(req["query"], k.query);
    }
}

TEST_F(KubeClientTest, FollowedLogDeliversChunksAsTheServerWritesThem) {
    server().command("pod add default follow-me ready");
    server().command("write default follow-me 7200 two hours old\\n");
    server().command("write default follow-me 30 half a minute old\\n");
    KubeClient c = cert_client();
    auto opened = run(c.get_logs("default", "follow-me", plain(600)));
    LogStream stream = std::move(std::get<LogStream>(opened));
    EXPECT_EQ(stream.status(), 200u);
    EXPECT_EQ(text_of(run(stream.next())), "half a minute old\n");
    ASSERT_TRUE(server().wait_streams("default", "follow-me", 1));
    for (std::string line : {"first live line", "second live line"}) {
        // The stream is still open: the chunk can only come from this write.
        server().command("write default follow-me 0 " + line + "\\n");
        EXPECT_EQ(text_of(run(stream.next())), line + "\n");
    }
    server().command("end default follow-me");
    EXPECT_EQ(text_of(run(stream.next())), "<end>");
    EXPECT_EQ(text_of(run(stream.next())), "<end>");
    // The connection went back to the pool and serves the next request.
    EXPECT_EQ(c.idle_connections(), 1u);
    ok(run(c.get_namespaces()));
    auto reqs = server().requests();
    EXPECT_EQ(reqs.at(0)["peer_port"], reqs.at(1)["peer_port"]);
}

TEST_F(KubeClientTest, ConnectionClosedWhileIdleIsReplacedTransparently) {
    KubeClient c = cert_client();
    ok(run(c.get_namespaces()));
    ASSERT_EQ(c.idle_connections(), 1u);
    server().command("drop-idle");
    ok(run(c.get_namespaces()));
    server().command("drop-idle");
    LogStream stream = ok(run(c.get_logs("default", "no-such-pod", plain(0))));
    EXPECT_EQ(stream.status(), 404u);
    auto reqs = server().requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(reqs[0]["peer_port"], reqs[1]["peer_port"]);
    EXPECT_NE(reqs[1]["peer_port"], reqs[2]["peer_port"]);
}

TEST_F(KubeClientTest, CutStreamEndsWithAnErrorItem) {
    server().command("pod add default cut-me ready");
    server().command("write default cut-me 0 before the cut\\n");
    KubeClient c = cert_client();
    LogStream stream = std::move(std::get<LogStream>(run(c.get_logs("default", "cut-me", plain(60)))));
    EXPECT_EQ(text_of(run(stream.next())), "before the cut\n");
    ASSERT_TRUE(server().wait_streams("default", "cut-me", 1));
    server().command("cut default cut-me");
    auto item = run(stream.next());
    EXPECT_TRUE(std::holds_alternative<Error>(item)) << text_of(item);
    EXPECT_EQ(text_of(run(stream.next())), "<end>");
    EXPECT_EQ(c.idle_connections(), 0u);
}

TEST_F(KubeClientTest, AnErrorAnswerToALogRequestKeepsItsStatusAndBody) {
    server().command("pod add default two-containers ready app,sidecar");
    LogStream stream = std::move(std::get<LogStream>(run(cert_client().get_logs("default", "two-containers", LogRequest{.since_seconds = 60}))));
    EXPECT_EQ(stream.status(), 400u);
    std::string body;
    for (int i = 0; i < 100; ++i) {
        auto item = run(stream.next());
        if (!std::holds_alternative<std::string>(item)) break;
        body += std::get<std::string>(item);
    }
    EXPECT_NE(body.find("a container name must be specified for pod two-containers"), std::string::npos) << body;
}

TEST_F(KubeClientTest, CancellingAWaitingStreamEndsItAtOnce) {
    server().command("pod add default quiet ready");
    KubeClient c = cert_client();
    // From another thread through the canceller.
    {
        LogStream stream = std::move(std::get<LogStream>(run(c.get_logs("default", "quiet", plain(0)))));
        auto pending = asio::co_spawn(runtime_.executor(), stream.next(), asio::use_future);
        ASSERT_TRUE(server().wait_streams("default", "quiet", 1));
        EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);  // nothing to read yet
        stream.canceller().cancel();
        ASSERT_EQ(pending.wait_for(TEST_DEADLINE), std::future_status::ready);
        EXPECT_EQ(text_of(pending.get()), "<end>");
    }
    // Through the cancellation slot of the task awaiting it, emitted on that task's strand.
    {
        auto strand = asio::make_strand(runtime_.executor());
        asio::cancellation_signal signal;
        std::promise<void> waiting;
        std::promise<LogStreamItem> done;
        auto task = [&]() -> asio::awaitable<void> {
            auto opened = co_await c.get_logs("default", "quiet", plain(0));
            LogStream stream = std::move(std::get<LogStream>(opened));
            waiting.set_value();  // the strand is free again only once `next` waits
            done.set_value(co_await stream.next());
        };
        asio::co_spawn(strand, task(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
        ASSERT_EQ(waiting.get_future().wait_for(TEST_DEADLINE), std::future_status::ready);
        asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(TEST_DEADLINE), std::future_status::ready);
        auto item = future.get();
        EXPECT_TRUE(std::holds_alternative<Error>(item)) << text_of(item);
    }
    EXPECT_TRUE(server().wait_streams("default", "quiet", 0));
}

// A cancellation that reached a request just as it ended was emitted on memory that the end had
// freed (found by the address sanitizer when the pod log reader gave up on a slow answer). Here
// bursts of cancellations start at delays around the time a request takes, so that some arrive
// while it runs, some as it ends and some after it.
TEST_F(KubeClientTest, ARequestCancelledAsItEndsTouchesNoFreedMemory) {
    server().command("pod add default cancel-me ready");
    server().command("write default cancel-me 0 a line\\n");
    KubeClient c = token_client();
    ok(run(c.get_namespaces()));
    int completed = 0, cancelled = 0;
    for (int i = 0; i < 200; ++i) {
        auto strand = asio::make_strand(runtime_.executor());
        asio::cancellation_signal signal;
        std::promise<bool> done;  // true: the request succeeded
        auto task = [&, logs = i % 2 == 1]() -> asio::awaitable<void> {
            // Cancelled between two requests, the next co_await throws instead.
            co_await asio::this_coro::throw_if_cancelled(false);
            if (logs) {
                auto opened = co_await c.get_logs("default", "cancel-me", plain(60));
                bool got = false;
                if (auto* stream = std::get_if<LogStream>(&opened)) {
                    auto item = co_await stream->next();
                    got = std::holds_alternative<std::string>(item);
                }
                done.set_value(got);
            } else {
                auto listed = co_await c.get_namespaces();
                done.set_value(!is_error(listed));
            }
        };
        asio::co_spawn(strand, task(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50 * (i % 40));
        while (std::chrono::steady_clock::now() < until) {
        }
        std::promise<void> burst_over;
        std::function<void(int)> burst = [&](int left) {
            signal.emit(asio::cancellation_type::terminal);
            if (left == 0) burst_over.set_value();
            else asio::post(strand, [&burst, left] { burst(left - 1); });
        };
        asio::post(strand, [&] { burst(20); });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(TEST_DEADLINE), std::future_status::ready) << i;
        (future.get() ? completed : cancelled)++;
        burst_over.get_future().wait();  // before `signal` goes
    }
    EXPECT_GT(cancelled, 0);  // the delays do reach into the requests
    ok(run(c.get_namespaces()));  // and the client still works
}

TEST_F(KubeClientTest, RequestTimesOutAfterTheConfiguredLimit) {
    server().command("slow 3");
    KubeClient c = client(cert_user_yaml(), ca_file_yaml(), ClientOptions{200ms});
    auto result = run(c.get_namespaces());
    EXPECT_NE(error_of(result).find("operation timed out"), std::string::npos) << error_of(result);
    server().command("slow 0");
    // A followed log under a limit ends with a timeout too.
    server().command("pod add default timed ready");
    LogStream stream = std::move(std::get<LogStream>(run(c.get_logs("default", "timed", plain(0)))));
    auto item = run(stream.next());
    EXPECT_NE(text_of(item).find("operation timed out"), std::string::npos) << text_of(item);
}

TEST_F(KubeClientTest, SeveralRequestsOfOneClientRunAtOnce) {
    server().command("slow 0.3");
    KubeClient c = token_client();
    constexpr int N = 6;
    std::vector<std::future<Result<std::vector<Pod>>>> futures;
    for (int i = 0; i < N; ++i)
        futures.push_back(asio::co_spawn(runtime_.executor(), c.clone().get_pods("default"), asio::use_future));
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(TEST_DEADLINE), std::future_status::ready);
        ok(f.get());
    }
    std::set<int> ports;
    for (const auto& r : server().requests()) ports.insert(r["peer_port"].get<int>());
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(N));  // each on a connection of its own
    EXPECT_GT(c.idle_connections(), 0u);
}

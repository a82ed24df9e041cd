// The cluster path with every logging target at trace level: configurations with a bearer
// token, client certificates and keys (inline and as files, EC and RSA), a key that needs a
// passphrase and a key that is not PEM; listing pods and following them through a broken
// stream; a token file; a credential plugin whose token the server refuses and one that fails
// with a message. Neither a token nor any piece of a key nor a passphrase nor a plugin's output
// may reach the log file or standard error.

#include "kube/auth/credential_source.hpp"
#include "kube/api/kube_client.hpp"
#include "kube/follow/kubernetes_log_reader.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace corvane::kube;
using corvane::kube::testing::base64;
using corvane::kube::testing::FakeApiServer;
using corvane::kube::testing::read_text;
using corvane::kube::testing::TempDir;
using corvane::kube::testing::test_certs;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every `width`-byte window of `text` from `from` up to `to` bytes before its end.
void add_windows(std::vector<std::string>& out, const std::string& text, std::size_t width = 16,
                 std::size_t from = 0, std::size_t to = 0) {
    for (std::size_t at = from; at + width + to <= text.size(); ++at) out.push_back(text.substr(at, width));
}

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The pieces of a PEM private key that must never be seen: its base64 body (every line and
// every window of the joined body), the DER bytes it encodes (raw and as hex), and the body
// part of the base64 form written inline in a configuration file. The BEGIN and END lines are
// the same in every key file and are left out.
std::vector<std::string> key_pieces(const std::string& pem) {
    std::vector<std::string> out;
    std::string body;
    std::size_t start = 0;
    while (start < pem.size()) {
        auto nl = pem.find('\n', start);
        if (nl == std::string::npos) nl = pem.size();
        std::string line = pem.substr(start, nl - start);
        if (!line.empty() && !line.starts_with("-----")) {
            out.push_back(line);
            body += line;
        }
        start = nl + 1;
    }
    add_windows(out, body);
    std::string der = unbase64(body);
    add_windows(out, der);
    add_windows(out, hex(der), 32);
    // Base64 of "-----BEGIN ... KEY-----\n" takes at most 52 characters, of the END line as many.
    add_windows(out, base64(pem), 16, 56, 56);
    return out;
}

// Appends fd 2 to a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const fs::path& file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    int saved_ = -1;
};

struct Scenario {
    std::string name;
    std::string user_yaml;  // the user's entry, indented for its place under "user:"
    enum { Fails, Follows, FollowsThroughABreak } run;  // Fails: building the client fails
};

class SecretsInLogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        log_file_ = work_.path() / "corvane.log";
        stderr_file_ = work_.path() / "stderr.txt";
        std::ofstream(work_.path() / "logging.yaml")
            << "pattern: \"[%l] %n: %v\"\nlevel: trace\noutputs:\n  - stderr\n  - file: " << log_file_.string() << "\n";
        ASSERT_EQ(logging::init(work_.path() / "logging.yaml"), std::nullopt);
    }
    void TearDown() override { logging::reset(); }

    void write_config(const std::string& user_yaml) {
        std::string yaml = "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n    server: \"" +
                           server_.url() + "\"\n    certificate-authority-data: " +
                           base64(read_text(test_certs() / "ca.crt")) + "\nusers:\n- name: u\n  user:\n" +
                           user_yaml + "contexts:\n- name: test\n  context: {cluster: c, user: u}\n" +
                           "current-context: test\n";
        fs::create_directories(home_.path() / ".kube");
        std::ofstream(home_.path() / ".kube" / "config", std::ios::trunc) << yaml;
    }

    template <typename T>
    T run(asio::awaitable<T> work) {
        auto future = asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future);
        if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("did not finish in time");
        return future.get();
    }

    // Cycles of init + read until `text` has `lines` lines (bounded); returns what was read.
    std::string follow(KubernetesLogReader& r, std::size_t lines) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
               std::chrono::steady_clock::now() < deadline) {
            run(r.init());
            text += std::get<std::string>(run(r.read()));
            std::this_thread::sleep_for(20ms);
        }
        return text;
    }

    // Runs one scenario against its own namespace: two pods followed (one stream broken and
    // followed again), then stopped (the streams end as the reader goes).
    void exercise(const Scenario& s, int index) {
        std::string ns = "secrets-" + std::to_string(index);
        server_.command("pod add " + ns + " sec-1");
        server_.command("pod add " + ns + " sec-2");
        server_.command("write " + ns + " sec-1 1 first line\\n");
        write_config(s.user_yaml);
        KubernetesLogReader reader(KubernetesSource{{"sec-1", "sec-2"}, "test", ns, 600});
        if (s.run == Scenario::Fails) {
            for (int i = 0; i < 2; ++i) run(reader.init());
            EXPECT_EQ(std::get<std::string>(run(reader.read())), "") << s.name;
            return;
        }
        EXPECT_EQ(follow(reader, 1), "[1]\tfirst line\n") << s.name;
        EXPECT_TRUE(server_.wait_streams(ns, "sec-2", 1)) << s.name;
        if (s.run == Scenario::Follows) {
            reader.stop();
            return;
        }
        server_.command("cut " + ns + " sec-1");
        // Followed again from where the broken stream stopped: nothing is shown twice.
        server_.command("write " + ns + " sec-1 1 second line\\n");
        EXPECT_EQ(follow(reader, 1), "[1]\tsecond line\n") << s.name;
        reader.stop();
    }

    TempDir home_;
    TempDir work_;
    fs::path log_file_;
    fs::path stderr_file_;
    FakeApiServer server_;
    corvane::runtime::Runtime runtime_{2};
};

std::string indent_files(const std::string& cert, const std::string& key) {
    return "    client-certificate: " + (test_certs() / cert).string() + "\n    client-key: " +
           (test_certs() / key).string() + "\n";
}

}  // namespace

TEST_F(SecretsInLogsTest, NoTokenKeyOrPassphraseReachesTheLogOrStandardError) {
    const fs::path& certs = test_certs();
    const std::string token = server_.token();
    const std::string ec_key = read_text(certs / "client.key");
    const std::string rsa_key = read_text(certs / "client-rsa.key");
    const std::string encrypted_key = read_text(certs / "client-encrypted.key");
    // A key file cut off before its end: not a PEM key, but most of one.
    const std::string broken_key = rsa_key.substr(0, rsa_key.find("-----END"));
    const std::string ec_cert_inline = "    client-certificate-data: " + base64(read_text(certs / "client.crt")) + "\n";

    const std::vector<Scenario> scenarios = {
        {"inline EC key and token", ec_cert_inline + "    client-key-data: " + base64(ec_key) + "\n    token: " + token + "\n",
         Scenario::FollowsThroughABreak},
        {"RSA key files", indent_files("client-rsa.crt", "client-rsa.key"), Scenario::Follows},
        {"key that needs a passphrase", indent_files("client.crt", "client-encrypted.key") + "    token: " + token + "\n",
         Scenario::Fails},
        {"key that is not PEM", ec_cert_inline + "    client-key-data: " + base64(broken_key) + "\n", Scenario::Fails},
        {"token file", "    tokenFile: " + (work_.path() / "token").string() + "\n", Scenario::Follows},
    };
    std::ofstream(work_.path() / "token") << "  " << token << "\n";
    {
        StderrCapture capture(stderr_file_);
        for (std::size_t i = 0; i < scenarios.size(); ++i) exercise(scenarios[i], static_cast<int>(i));
    }
    logging::reset();  // flushes and closes the log file

    // The pieces do find a key where it is: in its file and written inline in a configuration.
    auto found_in = [&, pieces = key_pieces(ec_key)](const std::string& text) {
        return std::count_if(pieces.begin(), pieces.end(),
                             [&](const std::string& piece) { return text.find(piece) != std::string::npos; });
    };
    ASSERT_GT(found_in(ec_key), 0);
    ASSERT_GT(found_in("client-key-data: " + base64(ec_key)), 0);

    std::vector<std::string> secrets = {token, "not-asked-for"};
    for (const auto* key : {&ec_key, &rsa_key, &encrypted_key, &broken_key})
        for (auto& piece : key_pieces(*key)) secrets.push_back(std::move(piece));

    // The records are there, so that their absence cannot pass for discretion.
    std::string log = read_text(log_file_);
    std::string err = read_text(stderr_file_);
    for (const std::string& expected :
         {std::string("[info] corvane::kubernetes_log_reader: Stream for pod 'sec-1/main' started"),
          std::string("[info] corvane::kubernetes_log_reader: Stream for pod 'sec-1/main' ended: "),
          std::string("Could not init k8s client: Invalid kubeconfig - client key is not PEM-encoded")}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n--- log:\n" << log;
        EXPECT_NE(err.find(expected), std::string::npos) << expected << "\n--- standard error:\n" << err;
    }
    for (const auto& [what, text] : {std::pair{"log", &log}, std::pair{"standard error", &err}}) {
        for (const auto& secret : secrets)
            ASSERT_EQ(text->find(secret), std::string::npos) << what << " holds a secret: " << secret;
        // The passphrase of the client identity's archive is a random UUID made in memory.
        static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                                     std::regex::icase);
        EXPECT_FALSE(std::regex_search(*text, uuid)) << what << ":\n" << *text;
    }
}

TEST_F(SecretsInLogsTest, NoPluginTokenOrPluginOutputReachesTheLogOrStandardError) {
    const std::string plugins = std::string(CORVANE_FIXTURES_DIR) + "/plugins/";
    KubeContext context;
    context.name = "test";
    context.cluster.server = boost::urls::url(*boost::urls::parse_uri(server_.url() + "/"));
    context.cluster.certificate_authority_file = (test_certs() / "ca.crt").string();
    ExecConfig refused;  // the server refuses its tokens: run, 401, run again, 401
    refused.command = plugins + "token.sh";
    refused.args = {work_.path().string(), "client.authentication.k8s.io/v1"};
    refused.api_version = "client.authentication.k8s.io/v1";
    ExecConfig failing = refused;
    failing.command = plugins + "fail.sh";
    {
        StderrCapture capture(stderr_file_);
        for (const auto& exec : {refused, failing}) {
            context.user.exec = exec;
            auto client = KubeClient::with_options(context);
            ASSERT_TRUE(std::holds_alternative<KubeClient>(client));
            auto result = run(std::get<KubeClient>(client).get_namespaces());
            EXPECT_TRUE(std::holds_alternative<corvane::Error>(result));
        }
    }
    forget_plugin_credentials();
    logging::reset();
    for (const auto& text : {read_text(log_file_), read_text(stderr_file_)}) {
        for (const std::string secret : {"plugin-token-", "fake plugin: run", "SSO session has expired"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }
}

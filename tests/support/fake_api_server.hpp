#pragma once
// Test helper: runs tests/fixtures/fake_kube_api.py (TLS on 127.0.0.1) as a child process and
// drives it through its command pipe, and writes cluster configuration files that point at it.
// Certificates are made once per test process.

#include "runtime/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace corvane::kube::testing {

// Directory holding the certificates of tests/fixtures/make_certs.sh.
const std::filesystem::path& test_certs();

// Text of a file (certificates and keys for inline configuration values).
std::string read_text(const std::filesystem::path& path);
std::string base64(const std::string& bytes);

class FakeApiServer {
public:
    struct Options {
        std::string cert = "server";  // server.crt/.key, wrong-host, other-server, expired
        std::string token = "test-token-0123456789";
        bool client_ca = true;
        std::string tokens_file = "";  // more accepted tokens, one a line, read for every request
    };

    FakeApiServer();
    explicit FakeApiServer(Options options);
    ~FakeApiServer();
    FakeApiServer(const FakeApiServer&) = delete;
    FakeApiServer& operator=(const FakeApiServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& host = "127.0.0.1") const;
    const std::string& token() const { return options_.token; }

    // Sends one command line and returns the reply; an "ERR" reply fails the test.
    std::string command(const std::string& line);
    // The requests received since the last call.
    nlohmann::json requests();
    // Waits (bounded) until the pod has `count` running log streams.
    bool wait_streams(const std::string& ns, const std::string& pod, int count);

private:
    std::string read_line();

    Options options_;
    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
    std::string pending_;
    int port_ = 0;
};

// One context of a configuration file written by write_kubeconfig.
struct ConfigContext {
    std::string name;
    std::string server;      // URL of the cluster
    bool with_user = true;   // false: the context names a user that the file does not hold
    bool client_cert = true; // client certificate and key, inline
    std::string token;       // bearer token, when not empty
};

// Writes HOME/.kube/config with one cluster and one user per context (authority, certificate
// and key inline in base64), replacing the file atomically.
void write_kubeconfig(const std::filesystem::path& home, const std::vector<ConfigContext>& contexts,
                      const std::string& current_context);

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The value of a result (moved out of it), or an exception that fails the test.
template <typename T>
T ok(Result<T> r) {
    if (auto* err = std::get_if<Error>(&r)) throw std::runtime_error("unexpected error: " + err->message);
    return std::move(std::get<T>(r));
}

template <typename T>
std::string error_of(const Result<T>& r) {
    if (auto* err = std::get_if<Error>(&r)) return err->message;
    return "<no error>";
}

}  // namespace corvane::kube::testing

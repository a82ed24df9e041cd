#pragma once
// The credentials a cluster request carries, kept fresh: a fixed token, a token file (re-read at
// most once a minute and after a 401 answer) or a credential plugin (run off the calling thread,
// its answer shared by every client of the same user entry until shortly before it expires).

#include "kube/auth/exec_credential.hpp"
#include "kube/auth/request_auth.hpp"
#include "kube/config/kube_config.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::kube {

struct CredentialOptions {
    std::chrono::milliseconds plugin_time_limit = std::chrono::minutes(5);
    std::chrono::seconds token_file_max_age = std::chrono::minutes(1);
    // The clock that ages a token file's contents (tests step it by hand).
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class CredentialSource {
public:
    // Reads a token file now (an empty or unreadable file is an error naming it); a plugin runs
    // only when a request first needs it. Null when the user entry carries none of these.
    static Result<std::shared_ptr<CredentialSource>> create(const KubeContext& context,
                                                            const CredentialOptions& options = {});

    // The credentials for the next request.
    boost::asio::awaitable<Result<RequestAuth>> current();
    // The server answered 401 to a request made with `used`: drops it so that current() reads the
    // file again or runs the plugin again. False when nothing fresher can be had (a fixed token).
    bool renew_after_unauthorized(const RequestAuth& used);

    struct PluginEntry;

private:
    CredentialSource() = default;

    std::optional<std::string> token_;  // fixed token
    std::optional<std::string> token_file_;
    std::shared_ptr<PluginEntry> plugin_;
    Cluster cluster_;
    CredentialOptions options_;

    std::mutex mutex_;
    std::string file_token_;
    std::chrono::steady_clock::time_point file_read_at_{};
    bool file_stale_ = false;
};

// Credentials of the plugins run so far are forgotten (tests).
void forget_plugin_credentials();

}  // namespace corvane::kube

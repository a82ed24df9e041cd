#pragma once
// HTTPS client of one cluster configuration context: namespaces, pods and followed pod logs.
//
// Requests are coroutines on the task runtime; a copy of a client may run requests on any
// thread, several at a time. Copies share one HTTP client and its pool of keep-alive
// connections. Every client (and every LogStream) must be released before the runtime its
// requests ran on is shut down.
//
// Security: the server certificate is verified (system roots plus the configured authority,
// host name or "tls-server-name" checked, SNI sent) unless the context sets
// "insecure-skip-tls-verify" without an authority (certificate_verified() then says so). Bearer
// tokens (fixed, from a token file or a credential plugin), key material, plugin output and the
// archive passphrase never appear in logs or error texts. A non-2xx answer to a list request is
// an error in the server's words ("401 Unauthorized", "403 Forbidden: ..."); after a 401 a
// token file is read again or the plugin run again, and the request retried once.

#include "kube/config/kube_config.hpp"
#include "kube/api/kube_objects.hpp"
#include "kube/transport/log_stream.hpp"
#include "runtime/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kube {

class HttpClient;
class CredentialSource;

struct ClientOptions {
    // Limit for a whole request, from connecting until the body has been read completely.
    std::optional<std::chrono::milliseconds> timeout;
    // How long a credential plugin may take to answer.
    std::chrono::milliseconds plugin_time_limit = std::chrono::minutes(5);
};

// What a log request asks for.
struct LogRequest {
    std::string container{};               // always sent: a pod of several containers needs it
    bool timestamps = true;                // each line starts with its RFC 3339 time and a space
    bool follow = true;                    // the body goes on as the container writes
    bool previous = false;                 // the log of the instance before the current one
    std::optional<std::uint32_t> since_seconds{};
    std::optional<std::string> since_time{};  // RFC 3339; the server takes it to the second
};

class KubeClient {
public:
    // Builds the TLS setup (extra trusted authority, client identity), reads a token file and
    // sets up a credential plugin (run when a request first needs it) from a resolved context.
    // Synchronous.
    static Result<KubeClient> with_options(const KubeContext& context,
                                           const std::optional<ClientOptions>& options = std::nullopt);

    // A second handle on the same HTTP client.
    KubeClient clone() const { return *this; }

    // Lists; `timeout` limits the request (not a credential plugin's run before it) instead of
    // the client's own limit.
    boost::asio::awaitable<Result<std::vector<Namespace>>> get_namespaces(
        std::optional<std::chrono::milliseconds> timeout = {}) const;
    boost::asio::awaitable<Result<std::vector<Pod>>> get_pods(std::string namespace_,
                                                              std::optional<std::chrono::milliseconds> timeout = {}) const;
    // The log of one container (container=C[&follow=true][&previous=true][&timestamps=true]
    // [&sinceSeconds=N | &sinceTime=T]), once the response header has arrived. The caller looks
    // at LogStream::status: a non-2xx body is the server's Status, not log text.
    boost::asio::awaitable<Result<LogStream>> get_logs(std::string namespace_, std::string pod,
                                                       LogRequest request) const;

    const boost::urls::url& base_url() const { return base_url_; }
    // False when the context skips the check of the server's certificate.
    bool certificate_verified() const { return !insecure_; }

    // The text of base_url immediately followed by `path` (no slash added); names inside the
    // path must already be escaped (see escape_segment).
    Result<boost::urls::url> request_url(std::string_view path) const;
    // Percent-escapes a name so that it stays one path segment ("/", "?", "#" and "%" included).
    static std::string escape_segment(std::string_view name);

    // Idle keep-alive connections of the shared pool (tests).
    std::size_t idle_connections() const;

private:
    KubeClient(std::shared_ptr<HttpClient> client, boost::urls::url base_url,
               std::shared_ptr<CredentialSource> credentials, bool insecure)
        : client_(std::move(client)),
          base_url_(std::move(base_url)),
          credentials_(std::move(credentials)),
          insecure_(insecure) {}

    std::shared_ptr<HttpClient> client_;
    boost::urls::url base_url_;
    std::shared_ptr<CredentialSource> credentials_;  // null: no bearer token
    bool insecure_ = false;
};

}  // namespace corvane::kube

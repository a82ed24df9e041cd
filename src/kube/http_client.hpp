#pragma once
// HTTPS GET over one pool of keep-alive connections, on the task runtime. Used by KubeClient;
// everything Beast and Asio-SSL stays inside http_client.cpp.

#include "kube/log_stream.hpp"
#include "kube/openssl_ptr.hpp"
#include "runtime/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::kube {

struct HttpSettings {
    SslCtxPtr tls;  // trust and client identity already set up
    std::vector<std::pair<std::string, std::string>> default_headers;
    std::optional<std::chrono::milliseconds> timeout;  // whole request, connect to last body byte
    std::optional<std::string> tls_server_name;        // sent as SNI and verified instead of the host
    bool insecure_skip_tls_verify = false;             // the server's certificate is not checked
    std::optional<std::string> proxy_url;              // else HTTPS_PROXY / NO_PROXY of the process
};

// A client certificate and key given per request (a credential plugin's), not by the TLS setup.
struct ClientIdentity {
    X509Ptr certificate;
    EvpPkeyPtr key;
};

// The credentials of one request. Connections are pooled per identity.
struct RequestAuth {
    std::string authorization;  // the Authorization header value; empty: none
    std::shared_ptr<const ClientIdentity> identity;
};

struct HttpResponse {
    unsigned status = 0;
    std::string body;
};

class HttpClient {
public:
    struct Impl;

    // Fails on a URL scheme other than https when a request is made, not here.
    static std::shared_ptr<HttpClient> create(HttpSettings settings);
    ~HttpClient();

    // The status and the whole body, whatever the status.
    static boost::asio::awaitable<Result<HttpResponse>> get(std::shared_ptr<HttpClient> client,
                                                            boost::urls::url url, RequestAuth auth = {});
    // The body as a stream, once the response header has arrived.
    static boost::asio::awaitable<Result<LogStream>> get_stream(std::shared_ptr<HttpClient> client,
                                                                boost::urls::url url, RequestAuth auth = {});

    // Connections kept open for reuse (tests).
    std::size_t idle_connections() const;

private:
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::kube

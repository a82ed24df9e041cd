#pragma once
// HTTPS GET over one pool of keep-alive connections, on the task runtime. Used by KubeClient;
// everything Beast and Asio-SSL stays inside http_client.cpp.

#include "kube/auth/request_auth.hpp"
#include "kube/transport/log_stream.hpp"
#include "kube/transport/openssl_ptr.hpp"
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

    // The status and the whole body, whatever the status; within `timeout` when given (instead
    // of the client's own limit).
    static boost::asio::awaitable<Result<HttpResponse>> get(std::shared_ptr<HttpClient> client,
                                                            boost::urls::url url, RequestAuth auth = {},
                                                            std::optional<std::chrono::milliseconds> timeout = {});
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

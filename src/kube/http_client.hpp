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
    SslCtxPtr tls;  // trust, peer verification and client identity already set up
    std::vector<std::pair<std::string, std::string>> default_headers;
    std::optional<std::chrono::milliseconds> timeout;  // whole request, connect to last body byte
};

class HttpClient {
public:
    struct Impl;

    // Fails on a URL scheme other than https when a request is made, not here.
    static std::shared_ptr<HttpClient> create(HttpSettings settings);
    ~HttpClient();

    // The whole body, whatever the status.
    static boost::asio::awaitable<Result<std::string>> get(std::shared_ptr<HttpClient> client,
                                                           boost::urls::url url);
    // The body as a stream, once the response header has arrived.
    static boost::asio::awaitable<Result<LogStream>> get_stream(std::shared_ptr<HttpClient> client,
                                                                boost::urls::url url);

    // Connections kept open for reuse (tests).
    std::size_t idle_connections() const;

private:
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::kube

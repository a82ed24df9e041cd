#pragma once
// Which proxy, if any, carries a connection to a cluster: the context's "proxy-url" when set,
// otherwise HTTPS_PROXY / https_proxy unless NO_PROXY / no_proxy exempts the host. Host names
// and domain suffixes, IP addresses and CIDR ranges are understood in NO_PROXY; "localhost" and
// loopback addresses never go through a proxy.

#include "runtime/result.hpp"

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::kube {

struct ProxyEnvironment {
    std::string https_proxy;  // HTTPS_PROXY, else https_proxy
    std::string no_proxy;     // NO_PROXY, else no_proxy

    static ProxyEnvironment from_process();
};

// The proxy named by a configuration or environment value; a value without a scheme is an
// http proxy. Only http proxies (CONNECT) are supported.
Result<boost::urls::url> parse_proxy_url(std::string_view text);

// Whether NO_PROXY exempts `host` (a name, or an IP address without brackets) on `port`.
bool bypasses_proxy(std::string_view host, std::string_view port, std::string_view no_proxy);

// The proxy for a connection to host:port: the configured one, else the environment's.
Result<std::optional<boost::urls::url>> proxy_for(std::string_view host, std::string_view port,
                                                  const std::optional<std::string>& configured,
                                                  const ProxyEnvironment& environment);

}  // namespace corvane::kube

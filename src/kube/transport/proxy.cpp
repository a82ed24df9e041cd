/*
 * Chooses the proxy for a cluster connection. proxy_for takes a non-empty configured URL as it is;
 * otherwise it uses the environment's HTTPS proxy unless bypasses_proxy exempts the host. Both
 * paths go through parse_proxy_url, which accepts only http proxies. bypasses_proxy walks the
 * comma-separated NO_PROXY list one entry at a time and matches each entry as a wildcard, a CIDR
 * range, an IP address, or a name with an optional port.
 */
#include "kube/transport/proxy.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace corvane::kube {
namespace {

// The upper-case variable wins unless it is unset or empty; when both are unset the result is an
// empty string.
std::string env(const char* upper, const char* lower) {
    const char* v = std::getenv(upper);
    if (!v || !*v) v = std::getenv(lower);
    return v ? v : "";
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<boost::asio::ip::address> ip_of(std::string_view text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a;
}

// Whether `ip` lies in the CIDR range `cidr` ("10.0.0.0/8", "fd00::/8").
bool in_cidr(const boost::asio::ip::address& ip, std::string_view cidr) {
    auto slash = cidr.find('/');
    auto net = ip_of(cidr.substr(0, slash));
    // A range of the other address family never matches.
    if (!net || net->is_v4() != ip.is_v4()) return false;
    int bits = 0;
    for (char c : cidr.substr(slash + 1)) {
        if (c < '0' || c > '9') return false;
        bits = bits * 10 + (c - '0');
        // Any non-digit rejects the entry, and the count stops growing once it passes 128, so a
        // long digit string cannot overflow.
        if (bits > 128) return false;
    }
    auto bytes_of = [](const boost::asio::ip::address& address) {
        if (address.is_v4()) {
            auto v4 = address.to_v4().to_bytes();
            return std::vector<unsigned char>(v4.begin(), v4.end());
        }
        auto v6 = address.to_v6().to_bytes();
        return std::vector<unsigned char>(v6.begin(), v6.end());
    };
    auto a = bytes_of(ip);
    auto b = bytes_of(*net);
    if (bits > static_cast<int>(a.size() * 8)) return false;
    for (int i = 0; i < bits; ++i) {
        int mask = 0x80 >> (i % 8);
        if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::from_process() {
    return ProxyEnvironment{env("HTTPS_PROXY", "https_proxy"), env("NO_PROXY", "no_proxy")};
}

Result<boost::urls::url> parse_proxy_url(std::string_view text) {
    std::string value(trim(text));
    if (value.find("://") == std::string::npos) value = "http://" + value;
    auto parsed = boost::urls::parse_absolute_uri(value);
    if (!parsed || parsed->host().empty())
        return Error{"invalid proxy URL '" + std::string(text) + "'"};
    boost::urls::url url(*parsed);
    if (url.scheme_id() != boost::urls::scheme::http) {
        // Removes the user info before the URL goes into the message, so a user name and password
        // given in it are not shown.
        url.remove_userinfo();
        return Error{"unsupported proxy '" + std::string(url.buffer()) + "': only http proxies are supported"};
    }
    return url;
}

bool bypasses_proxy(std::string_view host, std::string_view port, std::string_view no_proxy) {
    std::string name = lowercase(host);
    // The host is lower-cased, so matching ignores case. localhost and loopback addresses are
    // exempt whatever NO_PROXY holds.
    if (name == "localhost") return true;
    auto ip = ip_of(name);
    if (ip && ip->is_loopback()) return true;
    while (!no_proxy.empty()) {
        auto comma = no_proxy.find(',');
        std::string entry = lowercase(trim(no_proxy.substr(0, comma)));
        // Advances past this entry's comma; the last entry leaves the list empty, which ends the
        // loop.
        no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.find('/') != std::string::npos) {
            // A CIDR entry can only exempt a host given as an IP address.
            if (ip && in_cidr(*ip, entry)) return true;
            continue;
        }
        if (auto entry_ip = ip_of(entry)) {
            if (ip && *ip == *entry_ip) return true;
            continue;
        }
        // A name, maybe with a port; "*.example.com" is ".example.com".
        std::string entry_port;
        // "example.com:443" exempts that name only when the port is "443". An entry holding ']' is
        // not split at its last colon.
        if (auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(']') == std::string::npos) {
            entry_port = entry.substr(colon + 1);
            entry.resize(colon);
        }
        if (!entry_port.empty() && entry_port != port) continue;
        if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
        // Name entries never match a host given as an IP address.
        if (ip) continue;
        // "example.com" exempts example.com and api.example.com, while ".example.com" exempts
        // api.example.com but not example.com.
        if (entry.front() == '.') {
            if (ends_with(name, entry)) return true;  // subdomains only
        } else if (name == entry || ends_with(name, "." + entry)) {
            return true;
        }
    }
    return false;
}

Result<std::optional<boost::urls::url>> proxy_for(std::string_view host, std::string_view port,
                                                  const std::optional<std::string>& configured,
                                                  const ProxyEnvironment& environment) {
    std::string_view value;
    // A configured proxy is used even for hosts that NO_PROXY or the loopback rule would exempt.
    if (configured && !configured->empty()) {
        value = *configured;
    } else {
        if (environment.https_proxy.empty() || bypasses_proxy(host, port, environment.no_proxy)) return std::nullopt;
        value = environment.https_proxy;
    }
    auto url = parse_proxy_url(value);
    if (auto* err = std::get_if<Error>(&url)) return *err;
    return std::optional<boost::urls::url>(std::get<boost::urls::url>(std::move(url)));
}

}  // namespace corvane::kube

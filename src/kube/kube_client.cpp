#include "kube/kube_client.hpp"

#include "kube/http_client.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>

namespace corvane::kube {

namespace asio = boost::asio;

namespace {

// A fresh random passphrase in UUID form for the in-memory archive; it is never stored
// anywhere but in this process's memory and is wiped after use.
std::optional<std::string> random_passphrase() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return std::nullopt;
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    std::string out;
    out.reserve(36);
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0f]);
    }
    OPENSSL_cleanse(b, sizeof b);
    return out;
}

// Seals key and certificate into a PKCS#12 archive, serialises it to DER and loads it back
// into the TLS context as the identity to present.
std::optional<Error> install_identity(SSL_CTX* ctx, EVP_PKEY* key, X509* cert) {
    auto passphrase = random_passphrase();
    if (!passphrase) return Error{take_openssl_error("Could not create a passphrase")};
    struct Wipe {
        std::string& s;
        ~Wipe() { cleanse(s); }
    } wipe_passphrase{*passphrase};

    char friendly_name[] = "admin";
    Pkcs12Ptr sealed(PKCS12_create(passphrase->c_str(), friendly_name, key, cert, nullptr, 0, 0, 2048, 2048, 0));
    if (!sealed) return Error{take_openssl_error("Could not create the PKCS #12 archive")};

    int size = i2d_PKCS12(sealed.get(), nullptr);
    std::string der(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (size <= 0 || i2d_PKCS12(sealed.get(), &out) != size) {
        ERR_clear_error();
        return Error{"Could not convert pkcs to der cert"};
    }
    struct WipeDer {
        std::string& s;
        ~WipeDer() { cleanse(s); }
    } wipe_der{der};

    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs12Ptr opened(d2i_PKCS12(nullptr, &in, static_cast<long>(der.size())));
    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    STACK_OF(X509)* extra = nullptr;
    if (!opened || !PKCS12_parse(opened.get(), passphrase->c_str(), &raw_key, &raw_cert, &extra))
        return Error{take_openssl_error("Could not read the PKCS #12 archive")};
    EvpPkeyPtr identity_key(raw_key);
    X509Ptr identity_cert(raw_cert);
    sk_X509_pop_free(extra, X509_free);
    if (!identity_key || !identity_cert || SSL_CTX_use_certificate(ctx, identity_cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, identity_key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return Error{take_openssl_error("Could not use the client certificate and key")};
    return std::nullopt;
}

// What an HTTP header value may hold: no control characters other than tab.
bool is_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

}  // namespace

Result<KubeClient> KubeClient::with_options(const KubeContext& context,
                                            const std::optional<ClientOptions>& options) {
    HttpSettings settings;
    settings.default_headers.emplace_back("Accept", "*/*");
    if (options && options->timeout) settings.timeout = options->timeout;

    SslCtxPtr tls(SSL_CTX_new(TLS_client_method()));
    if (!tls) return Error{take_openssl_error("Could not create the TLS context")};
    // Trust the system's roots, plus the cluster's authority when one is configured.
    SSL_CTX_set_default_verify_paths(tls.get());
    ERR_clear_error();  // a missing system bundle is not fatal when the cluster names its authority
    SSL_CTX_set_verify(tls.get(), SSL_VERIFY_PEER, nullptr);

    const Cluster& cluster = context.cluster;
    auto ca_text = get_from_b64data_or_file(cluster.certificate_authority_data, cluster.certificate_authority_file);
    if (auto* err = std::get_if<Error>(&ca_text)) return *err;
    if (auto& pem = std::get<std::optional<std::string>>(ca_text)) {
        auto ca = parse_pem_certificate(*pem);
        if (!ca) return Error{"Invalid kubeconfig - ca cert is not PEM-encoded"};
        if (X509_STORE_add_cert(SSL_CTX_get_cert_store(tls.get()), ca->get()) != 1)
            return Error{take_openssl_error("Could not add the certificate authority")};
    }

    auto cert = context.user.client_certificate();
    if (auto* err = std::get_if<Error>(&cert)) return *err;
    auto key = context.user.client_key();
    if (auto* err = std::get_if<Error>(&key)) return *err;
    auto& cert_value = std::get<std::optional<X509Ptr>>(cert);
    auto& key_value = std::get<std::optional<EvpPkeyPtr>>(key);
    if (cert_value && key_value) {
        if (auto err = install_identity(tls.get(), key_value->get(), cert_value->get())) return *err;
    }

    if (const auto& token = context.user.token) {
        if (!is_header_value(*token))
            return Error{"Invalid kubeconfig - the token cannot be sent as an HTTP header value"};
        settings.default_headers.emplace_back("Authorization", "Bearer " + *token);
    }

    settings.tls = std::move(tls);
    auto client = HttpClient::create(std::move(settings));
    return KubeClient(std::move(client), cluster.server);
}

std::string KubeClient::escape_segment(std::string_view name) {
    return boost::urls::encode(name, boost::urls::pchars);
}

Result<boost::urls::url> KubeClient::request_url(std::string_view path) const {
    boost::urls::url base = base_url_;
    base.remove_fragment();  // never sent; the path must not end up inside it
    std::string text = std::string(base.buffer()) + std::string(path);
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return Error{"invalid request URL '" + text + "': " + parsed.error().message()};
    return boost::urls::url(*parsed);
}

std::size_t KubeClient::idle_connections() const { return client_->idle_connections(); }

namespace {

template <typename T, typename Decode>
asio::awaitable<Result<std::vector<T>>> get_list(std::shared_ptr<HttpClient> client,
                                                 Result<boost::urls::url> url, Decode decode) {
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    auto body = co_await HttpClient::get(std::move(client), std::move(std::get<boost::urls::url>(url)));
    if (auto* err = std::get_if<Error>(&body)) co_return *err;
    auto list = decode(std::get<std::string>(body));
    if (auto* err = std::get_if<Error>(&list)) co_return *err;
    co_return std::move(std::get<ListResult<T>>(list).items);
}

asio::awaitable<Result<LogStream>> get_stream(std::shared_ptr<HttpClient> client,
                                              Result<boost::urls::url> url) {
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    co_return co_await HttpClient::get_stream(std::move(client), std::move(std::get<boost::urls::url>(url)));
}

}  // namespace

asio::awaitable<Result<std::vector<Namespace>>> KubeClient::get_namespaces() const {
    return get_list<Namespace>(client_, request_url("api/v1/namespaces"), decode_namespace_list);
}

asio::awaitable<Result<std::vector<Pod>>> KubeClient::get_pods(std::string namespace_) const {
    return get_list<Pod>(client_, request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods"),
                         decode_pod_list);
}

asio::awaitable<Result<LogStream>> KubeClient::get_logs(std::string namespace_, std::string pod,
                                                        LogRequest request) const {
    auto url = request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods/" + escape_segment(pod) +
                           "/log");
    if (auto* u = std::get_if<boost::urls::url>(&url)) {
        if (!request.container.empty()) u->params().append({"container", request.container});
        u->params().append({"follow", "true"});
        if (request.timestamps) u->params().append({"timestamps", "true"});
        if (request.since_time)
            u->params().append({"sinceTime", *request.since_time});
        else if (request.since_seconds)
            u->params().append({"sinceSeconds", std::to_string(*request.since_seconds)});
    }
    return get_stream(client_, std::move(url));
}

}  // namespace corvane::kube

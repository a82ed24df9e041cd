/*
 * Builds the client of one kubeconfig context and makes its API requests. with_options turns the
 * cluster and user settings into HttpSettings and a CredentialSource. The TLS context trusts the
 * system roots plus the cluster's authority, and it gets the user's certificate and key through a
 * PKCS #12 round trip. Each request joins the base URL and an API path, then runs through
 * with_credentials, which renews the credentials and retries once after a 401. A list request then
 * decodes a 2xx body; a log request returns the body as a stream.
 */
#include "kube/kube_client.hpp"

#include "kube/api_status.hpp"
#include "kube/credential_source.hpp"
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
    // Sets the version-4 and variant bits. Each byte then gives two hex digits, with dashes before
    // bytes 4, 6, 8 and 10: 36 characters in all.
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
    // The raw bytes are wiped at once; the text is wiped by the caller.
    OPENSSL_cleanse(b, sizeof b);
    return out;
}

// Seals key and certificate into a PKCS#12 archive, serialises it to DER and loads it back
// into the TLS context as the identity to present.
std::optional<Error> install_identity(SSL_CTX* ctx, EVP_PKEY* key, X509* cert) {
    auto passphrase = random_passphrase();
    if (!passphrase) return Error{take_openssl_error("Could not create a passphrase")};
    // Wipes the passphrase on every return below, failures included.
    struct Wipe {
        std::string& s;
        ~Wipe() { cleanse(s); }
    } wipe_passphrase{*passphrase};

    char friendly_name[] = "admin";
    // With zero for both algorithm choices, OpenSSL picks its defaults; 2048 is the iteration
    // count for both the key encryption and the MAC.
    Pkcs12Ptr sealed(PKCS12_create(passphrase->c_str(), friendly_name, key, cert, nullptr, 0, 0, 2048, 2048, 0));
    if (!sealed) return Error{take_openssl_error("Could not create the PKCS #12 archive")};

    // The first call only measures the DER size. The second writes into a buffer of that size and
    // must fill it exactly, or the archive is refused.
    int size = i2d_PKCS12(sealed.get(), nullptr);
    std::string der(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (size <= 0 || i2d_PKCS12(sealed.get(), &out) != size) {
        ERR_clear_error();
        return Error{"Could not convert pkcs to der cert"};
    }
    // The DER holds the sealed key, so it is wiped on every return below as well.
    struct WipeDer {
        std::string& s;
        ~WipeDer() { cleanse(s); }
    } wipe_der{der};

    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    // Parsing the archive back gives new key and certificate objects, which the smart pointers
    // below free; any extra certificates are freed at once.
    Pkcs12Ptr opened(d2i_PKCS12(nullptr, &in, static_cast<long>(der.size())));
    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    STACK_OF(X509)* extra = nullptr;
    if (!opened || !PKCS12_parse(opened.get(), passphrase->c_str(), &raw_key, &raw_cert, &extra))
        return Error{take_openssl_error("Could not read the PKCS #12 archive")};
    EvpPkeyPtr identity_key(raw_key);
    X509Ptr identity_cert(raw_cert);
    sk_X509_pop_free(extra, X509_free);
    // Both must be present and accepted by the context, and SSL_CTX_check_private_key fails when
    // the key does not match the certificate.
    if (!identity_key || !identity_cert || SSL_CTX_use_certificate(ctx, identity_cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, identity_key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return Error{take_openssl_error("Could not use the client certificate and key")};
    return std::nullopt;
}

}  // namespace

Result<KubeClient> KubeClient::with_options(const KubeContext& context,
                                            const std::optional<ClientOptions>& options) {
    HttpSettings settings;
    settings.default_headers.emplace_back("Accept", "*/*");
    // Without options, or without a timeout in them, the whole-request timeout stays unset.
    if (options && options->timeout) settings.timeout = options->timeout;

    const Cluster& cluster = context.cluster;
    bool insecure = cluster.insecure_skip_tls_verify.value_or(false);
    // As kubectl: skipping the check while naming an authority is a contradiction, refused.
    if (insecure && (cluster.certificate_authority_data || cluster.certificate_authority_file))
        return Error{"Invalid kubeconfig - context \"" + context.name +
                     "\": specifying a root certificates file with the insecure flag is not allowed"};
    settings.insecure_skip_tls_verify = insecure;
    settings.tls_server_name = cluster.tls_server_name;
    // An empty server name counts as none, so SNI and the check use the URL's host.
    if (settings.tls_server_name && settings.tls_server_name->empty()) settings.tls_server_name.reset();
    settings.proxy_url = cluster.proxy_url;

    // Without options, the plugin time limit is the default one of ClientOptions. A credential
    // error ends the build before any TLS context is made.
    auto credentials = CredentialSource::create(
        context, CredentialOptions{options ? options->plugin_time_limit : ClientOptions{}.plugin_time_limit});
    if (auto* err = std::get_if<Error>(&credentials)) return *err;

    SslCtxPtr tls(SSL_CTX_new(TLS_client_method()));
    if (!tls) return Error{take_openssl_error("Could not create the TLS context")};
    // Trust the system's roots, plus the cluster's authority when one is configured.
    SSL_CTX_set_default_verify_paths(tls.get());
    ERR_clear_error();  // a missing system bundle is not fatal when the cluster names its authority
    // With the insecure flag the peer is not verified at all. Otherwise the handshake fails on a
    // certificate that no trusted root signs.
    SSL_CTX_set_verify(tls.get(), insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);

    auto ca_text = get_from_b64data_or_file(cluster.certificate_authority_data, cluster.certificate_authority_file);
    if (auto* err = std::get_if<Error>(&ca_text)) return *err;
    // An empty optional means no authority is configured, and only the system roots are trusted.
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
    // An identity is installed only when both certificate and key are given. One without the other
    // installs nothing and raises no error.
    if (cert_value && key_value) {
        if (auto err = install_identity(tls.get(), key_value->get(), cert_value->get())) return *err;
    }

    settings.tls = std::move(tls);
    auto client = HttpClient::create(std::move(settings));
    return KubeClient(std::move(client), cluster.server,
                      std::get<std::shared_ptr<CredentialSource>>(std::move(credentials)), insecure);
}

std::string KubeClient::escape_segment(std::string_view name) {
    // Percent-encodes everything outside the path characters, so a name holding '/' stays one
    // segment: "a/b" becomes "a%2Fb".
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

// Runs a request with the current credentials; after a 401 answer the credentials are renewed
// (token file read again, plugin run again) and the request made once more.
template <typename T, typename Request>
asio::awaitable<Result<T>> with_credentials(std::shared_ptr<CredentialSource> credentials, Request request,
                                            unsigned (*status_of)(const Result<T>&)) {
    for (int attempt = 0;; ++attempt) {
        RequestAuth auth;
        // Without a credential source, the request goes out with an empty RequestAuth: no
        // Authorization header and no per-request identity.
        if (credentials) {
            auto current = co_await credentials->current();
            if (auto* err = std::get_if<Error>(&current)) co_return *err;
            auth = std::get<RequestAuth>(std::move(current));
        }
        auto result = co_await request(auth);
        // Only the first attempt can be retried, and only after a 401 that
        // renew_after_unauthorized accepts for the credentials just used, so a request goes out at
        // most twice.
        if (attempt == 0 && status_of(result) == 401 && credentials && credentials->renew_after_unauthorized(auth))
            continue;
        co_return result;
    }
}

unsigned response_status(const Result<HttpResponse>& r) {
    auto* response = std::get_if<HttpResponse>(&r);
    // A failed request gives 0, which never equals 401 and so is never retried.
    return response ? response->status : 0;
}

unsigned stream_status(const Result<LogStream>& r) {
    auto* stream = std::get_if<LogStream>(&r);
    return stream ? stream->status() : 0;
}

template <typename T, typename Decode>
asio::awaitable<Result<std::vector<T>>> get_list(std::shared_ptr<HttpClient> client,
                                                 std::shared_ptr<CredentialSource> credentials,
                                                 Result<boost::urls::url> url, Decode decode) {
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    auto target = std::get<boost::urls::url>(std::move(url));
    auto response = co_await with_credentials<HttpResponse>(
        std::move(credentials),
        [&](const RequestAuth& auth) { return HttpClient::get(client, target, auth); }, &response_status);
    if (auto* err = std::get_if<Error>(&response)) co_return *err;
    auto& answer = std::get<HttpResponse>(response);
    // A non-2xx body is the server's (or a proxy's) complaint, never a list.
    if (answer.status < 200 || answer.status > 299) co_return Error{status_error_text(answer.status, answer.body)};
    auto list = decode(answer.body);
    if (auto* err = std::get_if<Error>(&list)) co_return *err;
    // Only the decoded items are returned; the rest of the list result is dropped.
    co_return std::move(std::get<ListResult<T>>(list).items);
}

asio::awaitable<Result<LogStream>> get_stream(std::shared_ptr<HttpClient> client,
                                              std::shared_ptr<CredentialSource> credentials,
                                              Result<boost::urls::url> url) {
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    auto target = std::get<boost::urls::url>(std::move(url));
    co_return co_await with_credentials<LogStream>(
        std::move(credentials),
        [&](const RequestAuth& auth) { return HttpClient::get_stream(client, target, auth); }, &stream_status);
}

}  // namespace

asio::awaitable<Result<std::vector<Namespace>>> KubeClient::get_namespaces() const {
    // An invalid URL goes into get_list, which returns its error without making a request.
    return get_list<Namespace>(client_, credentials_, request_url("api/v1/namespaces"), decode_namespace_list);
}

asio::awaitable<Result<std::vector<Pod>>> KubeClient::get_pods(std::string namespace_) const {
    return get_list<Pod>(client_, credentials_,
                         request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods"), decode_pod_list);
}

asio::awaitable<Result<LogStream>> KubeClient::get_logs(std::string namespace_, std::string pod,
                                                        LogRequest request) const {
    auto url = request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods/" + escape_segment(pod) +
                           "/log");
    // Parameters are added only to a URL that parsed. An invalid one goes on to get_stream, which
    // returns its error.
    if (auto* u = std::get_if<boost::urls::url>(&url)) {
        if (!request.container.empty()) u->params().append({"container", request.container});
        if (request.follow) u->params().append({"follow", "true"});
        if (request.previous) u->params().append({"previous", "true"});
        if (request.timestamps) u->params().append({"timestamps", "true"});
        // sinceTime takes precedence over sinceSeconds, and when neither is set, neither is sent.
        if (request.since_time)
            u->params().append({"sinceTime", *request.since_time});
        else if (request.since_seconds)
            u->params().append({"sinceSeconds", std::to_string(*request.since_seconds)});
    }
    return get_stream(client_, credentials_, std::move(url));
}

}  // namespace corvane::kube

/*
 * Builds a cluster client from a resolved context and runs its list and log requests. with_options
 * turns the context into HTTP settings, a credential source and a TLS context, then hands the
 * settings to a new HTTP client; copies of the resulting KubeClient share that client and the
 * credential source. Every request builds its URL with request_url and goes through
 * with_credentials, which fetches the current auth, sends, and after a first 401 asks the
 * credential source to renew before sending once more. get_list then turns a non-2xx answer into
 * an error and decodes the body, while get_stream returns the stream whatever its status.
 */
#include "kube/api/kube_client.hpp"

#include "kube/api/api_status.hpp"
#include "kube/auth/credential_source.hpp"
#include "kube/transport/http_client.hpp"
#include "kube/transport/tls_material.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

#include <cstdio>

namespace corvane::kube {

namespace asio = boost::asio;

Result<KubeClient> KubeClient::with_options(const KubeContext& context,
                                            const std::optional<ClientOptions>& options) {
    HttpSettings settings;
    settings.default_headers.emplace_back("Accept", "*/*");
    // A timeout replaces the settings' own limit only when options are given and the timeout in
    // them is set.
    if (options && options->timeout) settings.timeout = options->timeout;

    const Cluster& cluster = context.cluster;
    bool insecure = cluster.insecure_skip_tls_verify.value_or(false);
    // As kubectl: skipping the check while naming an authority is a contradiction, refused.
    if (insecure && (cluster.certificate_authority_data || cluster.certificate_authority_file))
        return Error{"Invalid kubeconfig - context \"" + context.name +
                     "\": specifying a root certificates file with the insecure flag is not allowed"};
    settings.insecure_skip_tls_verify = insecure;
    settings.tls_server_name = cluster.tls_server_name;
    // An empty tls-server-name counts as not given, so the settings never carry an empty name.
    if (settings.tls_server_name && settings.tls_server_name->empty()) settings.tls_server_name.reset();
    settings.proxy_url = cluster.proxy_url;

    // Without options, the plugin limit is ClientOptions' default of five minutes.
    auto credentials = CredentialSource::create(
        context, CredentialOptions{options ? options->plugin_time_limit : ClientOptions{}.plugin_time_limit});
    // A credential error is returned before any TLS setup is built.
    if (auto* err = std::get_if<Error>(&credentials)) return *err;

    // The flag is true exactly when the context does not skip the certificate check.
    auto tls = make_tls_context(context, !insecure);
    if (auto* err = std::get_if<Error>(&tls)) return *err;
    settings.tls = std::move(std::get<SslCtxPtr>(tls));
    auto client = HttpClient::create(std::move(settings));
    // The credential source is moved out of the variant, which is known to hold it because the
    // error case returned above.
    return KubeClient(std::move(client), cluster.server,
                      std::get<std::shared_ptr<CredentialSource>>(std::move(credentials)), insecure);
}

std::string KubeClient::escape_segment(std::string_view name) {
    // pchars keeps only the characters allowed inside a path segment and percent-encodes the rest,
    // so "a/b" becomes "a%2Fb" and "50%" becomes "50%25".
    return boost::urls::encode(name, boost::urls::pchars);
}

Result<boost::urls::url> KubeClient::request_url(std::string_view path) const {
    boost::urls::url base = base_url_;
    base.remove_fragment();  // never sent; the path must not end up inside it
    std::string text = std::string(base.buffer()) + std::string(path);
    // Parsing the joined text again means only a well-formed URI is returned; on failure, the
    // error carries the text and the parser's message.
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
    // Renewal is tried only on attempt 0, so one call sends at most two requests.
    for (int attempt = 0;; ++attempt) {
        RequestAuth auth;
        if (credentials) {
            // Auth is fetched again before each attempt, so the second attempt uses the renewed
            // credentials.
            auto current = co_await credentials->current();
            if (auto* err = std::get_if<Error>(&current)) co_return *err;
            auth = std::get<RequestAuth>(std::move(current));
        }
        auto result = co_await request(auth);
        // The request is retried only when the source agrees to renew the auth that was just used.
        // Transport errors give status 0 and are never retried.
        if (attempt == 0 && status_of(result) == 401 && credentials && credentials->renew_after_unauthorized(auth))
            continue;
        co_return result;
    }
}

// 0 stands for "no response" and never equals 401.
unsigned response_status(const Result<HttpResponse>& r) {
    auto* response = std::get_if<HttpResponse>(&r);
    return response ? response->status : 0;
}

unsigned stream_status(const Result<LogStream>& r) {
    auto* stream = std::get_if<LogStream>(&r);
    return stream ? stream->status() : 0;
}

template <typename T, typename Decode>
asio::awaitable<Result<std::vector<T>>> get_list(std::shared_ptr<HttpClient> client,
                                                 std::shared_ptr<CredentialSource> credentials,
                                                 Result<boost::urls::url> url, Decode decode,
                                                 std::optional<std::chrono::milliseconds> timeout) {
    // A bad URL becomes the request's error without any contact with the server.
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    auto target = std::get<boost::urls::url>(std::move(url));
    auto response = co_await with_credentials<HttpResponse>(
        std::move(credentials),
        [&](const RequestAuth& auth) { return HttpClient::get(client, target, auth, timeout); }, &response_status);
    if (auto* err = std::get_if<Error>(&response)) co_return *err;
    auto& answer = std::get<HttpResponse>(response);
    // A non-2xx body is the server's (or a proxy's) complaint, never a list.
    if (answer.status < 200 || answer.status > 299) co_return Error{status_error_text(answer.status, answer.body)};
    auto list = decode(answer.body);
    if (auto* err = std::get_if<Error>(&list)) co_return *err;
    // Only the items are returned; the envelope's kind and apiVersion are dropped.
    co_return std::move(std::get<ListResult<T>>(list).items);
}

asio::awaitable<Result<LogStream>> get_stream(std::shared_ptr<HttpClient> client,
                                              std::shared_ptr<CredentialSource> credentials,
                                              Result<boost::urls::url> url) {
    if (auto* err = std::get_if<Error>(&url)) co_return *err;
    auto target = std::get<boost::urls::url>(std::move(url));
    // There is no status check here; the caller reads LogStream::status.
    co_return co_await with_credentials<LogStream>(
        std::move(credentials),
        [&](const RequestAuth& auth) { return HttpClient::get_stream(client, target, auth); }, &stream_status);
}

}  // namespace

asio::awaitable<Result<std::vector<Namespace>>> KubeClient::get_namespaces(
    std::optional<std::chrono::milliseconds> timeout) const {
    // The path has no leading slash; request_url appends it to the base text as it stands.
    return get_list<Namespace>(client_, credentials_, request_url("api/v1/namespaces"), decode_namespace_list, timeout);
}

asio::awaitable<Result<std::vector<Pod>>> KubeClient::get_pods(std::string namespace_,
                                                               std::optional<std::chrono::milliseconds> timeout) const {
    // Escaping keeps a namespace such as "a/b" inside one segment, so it cannot reach another
    // path.
    return get_list<Pod>(client_, credentials_,
                         request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods"), decode_pod_list,
                         timeout);
}

asio::awaitable<Result<LogStream>> KubeClient::get_logs(std::string namespace_, std::string pod,
                                                        LogRequest request) const {
    auto url = request_url("api/v1/namespaces/" + escape_segment(namespace_) + "/pods/" + escape_segment(pod) +
                           "/log");
    // Parameters are added only to a valid URL; an error passes through unchanged to get_stream,
    // which returns it.
    if (auto* u = std::get_if<boost::urls::url>(&url)) {
        // An empty container name adds no parameter.
        if (!request.container.empty()) u->params().append({"container", request.container});
        if (request.follow) u->params().append({"follow", "true"});
        if (request.previous) u->params().append({"previous", "true"});
        if (request.timestamps) u->params().append({"timestamps", "true"});
        // When both limits are set, only sinceTime is sent; for example, since_time
        // "2024-01-01T00:00:00Z" with since_seconds 60 sends just sinceTime.
        if (request.since_time)
            u->params().append({"sinceTime", *request.since_time});
        else if (request.since_seconds)
            u->params().append({"sinceSeconds", std::to_string(*request.since_seconds)});
    }
    return get_stream(client_, credentials_, std::move(url));
}

}  // namespace corvane::kube

#include "kube/transport/http_client.hpp"

#include "kube/config/wipe.hpp"
#include "kube/transport/proxy.hpp"
#include "kube/transport/tls_material.hpp"
#include "runtime/use_tuple.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <openssl/x509v3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace corvane::kube {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
using Strand = asio::strand<asio::any_io_executor>;

namespace {

constexpr std::size_t MAX_IDLE = 8;
constexpr auto MAX_IDLE_AGE = std::chrono::seconds(90);
// The most a log stream hands on at once: what one wake-up found at hand, several TLS records.
constexpr std::size_t STREAM_BUFFER = 64 * 1024;

// Every operation of a connection runs on its strand: the coroutines that use it, the
// timeout timer of its stream and cancellation from other threads.
struct Connection {
    Connection(const Strand& s, ssl::context& tls) : strand(s), stream(s, tls) {}
    Strand strand;
    ssl::stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    Clock::time_point idle_since{};
    // Held so that its address, part of the pool key, is not reused while this connection lives.
    std::shared_ptr<const ClientIdentity> identity;
};

// Where a request goes, taken apart once.
struct Target {
    std::string host;         // for connecting and certificate checks (IPv6 without brackets)
    std::string port;
    std::string host_header;  // host[:port] as written in the URL
    std::string path;         // origin form: path and query
    std::string shown;        // the URL for error texts: no user information, no fragment
    bool is_ip = false;
    std::string pool_key;     // host:port and the client identity of the request
    RequestAuth auth;
};

Result<Target> make_target(boost::urls::url url, RequestAuth auth) {
    url.remove_userinfo();
    url.remove_fragment();
    Target t;
    t.shown = std::string(url.buffer());
    if (url.scheme_id() != boost::urls::scheme::https)
        return Error{"error sending request for url (" + t.shown + "): only https URLs are supported"};
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::ipv6: t.is_ip = true; break;
        case boost::urls::host_type::name: break;
        default: return Error{"error sending request for url (" + t.shown + "): unsupported host"};
    }
    t.host = url.host_address();
    if (t.host.empty()) return Error{"error sending request for url (" + t.shown + "): empty host"};
    t.port = url.has_port() ? std::string(url.port()) : "443";
    t.host_header = std::string(url.encoded_host_and_port());
    t.path = std::string(url.encoded_target());
    if (t.path.empty() || t.path.front() != '/') t.path.insert(0, "/");
    t.pool_key = t.host + ":" + t.port;
    if (auth.identity) t.pool_key += "#" + std::to_string(reinterpret_cast<std::uintptr_t>(auth.identity.get()));
    t.auth = std::move(auth);
    return t;
}

bool is_ip_address(const std::string& text) {
    beast::error_code ec;
    asio::ip::make_address(text, ec);
    return !ec;
}

std::string failure(const Target& t, std::string_view stage, const beast::error_code& ec) {
    std::string cause = ec == beast::error::timeout ? "operation timed out" : ec.message();
    return "error sending request for url (" + t.shown + "): " + std::string(stage) + ": " + cause;
}

void set_expiry(Connection& c, const Deadline& deadline) {
    auto& layer = beast::get_lowest_layer(c.stream);
    if (deadline) layer.expires_at(*deadline);
    else layer.expires_never();
}

// Runs `work` on `strand` and waits for it; a cancellation of the waiting coroutine reaches
// `work` on that strand. co_spawn's own forwarding hands the cancellation on with a pointer into
// a signal held by whoever gave co_spawn its slot, and may queue that hand-over on the strand:
// the signal must outlive every hand-over queued there. So the signal is shared, a cancellation
// is only emitted on the strand while `work` still runs, and a handler queued on the strand after
// `work` ended holds it until every hand-over queued before has run.
template <typename T>
asio::awaitable<T> run_on(Strand strand, asio::awaitable<T> work) {
    struct Forward {
        asio::cancellation_signal signal;
        bool running = true;  // on the strand only
    };
    auto forward = std::make_shared<Forward>();
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot slot = state.slot();
    if (slot.is_connected()) {
        slot.assign([forward, strand](asio::cancellation_type type) {
            asio::post(strand, [forward, type] {
                if (forward->running) forward->signal.emit(type);
            });
        });
    }
    struct ReleaseOnStrand {
        Strand strand;
        std::shared_ptr<Forward> forward;
        ~ReleaseOnStrand() { asio::post(strand, [f = std::move(forward)] {}); }
    } release{strand, forward};
    auto ended = [](std::shared_ptr<Forward> f, asio::awaitable<T> w) -> asio::awaitable<T> {
        struct Ended {
            Forward& f;
            ~Ended() { f.running = false; }
        } ended{*f};
        co_return co_await std::move(w);
    };
    auto spawned = asio::co_spawn(strand, ended(forward, std::move(work)),
                                  asio::bind_cancellation_slot(forward->signal.slot(), asio::use_awaitable));
    co_return co_await std::move(spawned);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct HttpClient::Impl {
    explicit Impl(HttpSettings s)
        : tls(s.tls.release()),
          headers(std::move(s.default_headers)),
          timeout(s.timeout),
          tls_server_name(std::move(s.tls_server_name)),
          insecure(s.insecure_skip_tls_verify),
          proxy_url(std::move(s.proxy_url)),
          proxy_environment(ProxyEnvironment::from_process()) {}
    ~Impl() {
        for (auto& [name, value] : headers) cleanse(value);
    }

    ssl::context tls;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> tls_server_name;
    bool insecure = false;
    std::optional<std::string> proxy_url;
    ProxyEnvironment proxy_environment;

    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::unique_ptr<Connection>>> idle;

    std::unique_ptr<Connection> take_idle(const std::string& key) {
        std::lock_guard lock(mutex);
        auto now = Clock::now();
        std::unique_ptr<Connection> found;
        // Newest first; connections idle for too long are dropped on the way.
        for (auto it = idle.end(); it != idle.begin();) {
            --it;
            if (now - it->second->idle_since > MAX_IDLE_AGE) {
                it = idle.erase(it);
                continue;
            }
            if (!found && it->first == key) {
                found = std::move(it->second);
                it = idle.erase(it);
            }
        }
        return found;
    }

    void put_idle(const std::string& key, std::unique_ptr<Connection> c) {
        set_expiry(*c, std::nullopt);
        c->idle_since = Clock::now();
        std::lock_guard lock(mutex);
        if (idle.size() >= MAX_IDLE) idle.erase(idle.begin());
        idle.emplace_back(key, std::move(c));
    }

    Deadline deadline() const {
        if (!timeout) return std::nullopt;
        return Clock::now() + *timeout;
    }
};

namespace {

using ImplPtr = std::shared_ptr<HttpClient::Impl>;

// The endpoints of host:port; the stream's timeout does not cover name resolution, so a timer
// cancels it instead.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve(Strand strand, const Target& t, const std::string& host,
                                                            const std::string& port, const Deadline& deadline) {
    std::vector<tcp::endpoint> endpoints;
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints.emplace_back(address, static_cast<unsigned short>(std::stoul(port)));
        co_return endpoints;
    }
    auto resolver = std::make_shared<tcp::resolver>(strand);
    asio::steady_timer timer(strand);
    if (deadline) {
        timer.expires_at(*deadline);
        timer.async_wait([resolver](const beast::error_code& e) {
            if (!e) resolver->cancel();
        });
    }
    auto [rec, results] = co_await resolver->async_resolve(host, port, use_tuple);
    timer.cancel();
    if (rec == asio::error::operation_aborted && deadline && Clock::now() >= *deadline) rec = beast::error::timeout;
    if (rec) co_return Error{failure(t, "resolve", rec)};
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    co_return endpoints;
}

// Asks an http proxy for a tunnel to the target (CONNECT); the TLS session then runs through it.
asio::awaitable<std::optional<Error>> open_tunnel(Connection& conn, const Target& t, const boost::urls::url& proxy) {
    std::string authority = t.host.find(':') != std::string::npos ? "[" + t.host + "]:" + t.port : t.host + ":" + t.port;
    http::request<http::empty_body> req{http::verb::connect, authority, 11};
    req.set(http::field::host, authority);
    if (proxy.has_userinfo()) {
        std::string credentials = std::string(proxy.user()) + ":" + std::string(proxy.password());
        std::string encoded(beast::detail::base64::encoded_size(credentials.size()), '\0');
        encoded.resize(beast::detail::base64::encode(encoded.data(), credentials.data(), credentials.size()));
        req.set(http::field::proxy_authorization, "Basic " + encoded);
        cleanse(credentials);
        cleanse(encoded);
    }
    auto& layer = beast::get_lowest_layer(conn.stream);
    if (auto [ec, n] = co_await http::async_write(layer, req, use_tuple); ec)
        co_return Error{failure(t, "proxy connect", ec)};
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // an answer to CONNECT has no body
    beast::flat_buffer buffer;
    if (auto [ec, n] = co_await http::async_read_header(layer, buffer, parser, use_tuple); ec)
        co_return Error{failure(t, "proxy connect", ec)};
    unsigned status = parser.get().result_int();
    if (status / 100 != 2)
        co_return Error{"error sending request for url (" + t.shown + "): proxy refused the tunnel: " +
                        std::to_string(status) + " " + std::string(parser.get().reason())};
    if (buffer.size() != 0)
        co_return Error{"error sending request for url (" + t.shown + "): proxy sent data before the TLS handshake"};
    co_return std::nullopt;
}

// Resolves, connects (through a proxy when one applies) and completes the TLS handshake with SNI
// and verification of the host name (or of the configured server name).
asio::awaitable<Result<std::unique_ptr<Connection>>> connect(ImplPtr impl, Strand strand, Target t,
                                                             Deadline deadline) {
    auto conn = std::make_unique<Connection>(strand, impl->tls);
    conn->identity = t.auth.identity;
    auto& layer = beast::get_lowest_layer(conn->stream);

    auto proxy = proxy_for(t.host, t.port, impl->proxy_url, impl->proxy_environment);
    if (auto* err = std::get_if<Error>(&proxy))
        co_return Error{"error sending request for url (" + t.shown + "): " + err->message};
    const auto& via = std::get<std::optional<boost::urls::url>>(proxy);
    std::string connect_host = via ? std::string(via->host_address()) : t.host;
    std::string connect_port = via ? (via->has_port() ? std::string(via->port()) : "80") : t.port;

    auto endpoints = co_await resolve(strand, t, connect_host, connect_port, deadline);
    if (auto* err = std::get_if<Error>(&endpoints)) co_return *err;

    set_expiry(*conn, deadline);
    if (auto [ec, ep] = co_await layer.async_connect(std::get<std::vector<tcp::endpoint>>(endpoints), use_tuple); ec)
        co_return Error{failure(t, via ? "connect to proxy" : "connect", ec)};
    if (via) {
        if (auto err = co_await open_tunnel(*conn, t, *via)) co_return *err;
    }

    SSL* ssl_handle = conn->stream.native_handle();
    // SNI carries host names only (RFC 6066); the certificate must name the host (or the
    // configured server name) either way.
    const std::string& name = impl->tls_server_name ? *impl->tls_server_name : t.host;
    bool name_is_ip = impl->tls_server_name ? is_ip_address(name) : t.is_ip;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = name_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                        : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) &&
                              SSL_set_tlsext_host_name(ssl_handle, name.c_str());
    if (ok && t.auth.identity) {
        // A plugin's certificate and key, checked when the plugin answered.
        auto cert = parse_pem_certificate(t.auth.identity->certificate_pem);
        auto key = parse_pem_private_key(t.auth.identity->key_pem);
        ok = cert && key && SSL_use_certificate(ssl_handle, cert->get()) == 1 &&
             SSL_use_PrivateKey(ssl_handle, key->get()) == 1 && SSL_check_private_key(ssl_handle) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        co_return Error{"error sending request for url (" + t.shown + "): tls: cannot set up the connection to " + name};
    }
    conn->stream.set_verify_mode(impl->insecure ? ssl::verify_none : ssl::verify_peer);

    if (auto [ec] = co_await conn->stream.async_handshake(ssl::stream_base::client, use_tuple); ec) {
        std::string text = failure(t, "tls handshake", ec);
        long verify = SSL_get_verify_result(ssl_handle);
        if (verify != X509_V_OK) text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        ERR_clear_error();
        co_return Error{text};
    }
    co_return std::move(conn);
}

http::request<http::empty_body> make_request(const HttpClient::Impl& impl, const Target& t) {
    http::request<http::empty_body> req{http::verb::get, t.path, 11};
    req.set(http::field::host, t.host_header);
    for (const auto& [name, value] : impl.headers) req.set(name, value);
    if (!t.auth.authorization.empty()) req.set(http::field::authorization, t.auth.authorization);
    return req;
}

// Sends the request and reads the response header into `parser`. `stale` is set when a reused
// connection failed before any byte of a response arrived: the server had closed it while idle.
template <typename Parser>
asio::awaitable<std::optional<Error>> exchange(const ImplPtr& impl, Connection& conn, const Target& t,
                                               const Deadline& deadline, Parser& parser, bool reused,
                                               bool& stale) {
    auto req = make_request(*impl, t);
    set_expiry(conn, deadline);
    auto [wec, wn] = co_await http::async_write(conn.stream, req, use_tuple);
    if (wec) {
        stale = reused && wec != beast::error::timeout && wec != asio::error::operation_aborted;
        co_return Error{failure(t, "write", wec)};
    }
    parser.body_limit(boost::none);  // list bodies can be large, log bodies are unbounded
    auto [rec, rn] = co_await http::async_read_header(conn.stream, conn.buffer, parser, use_tuple);
    if (rec) {
        stale = reused && !parser.got_some() && rec != beast::error::timeout &&
                rec != asio::error::operation_aborted;
        co_return Error{failure(t, "read", rec)};
    }
    co_return std::nullopt;
}

struct Attempt {
    Result<HttpResponse> result;
    bool stale = false;
};

// One whole-body exchange, run on the connection's strand.
asio::awaitable<Attempt> get_once(ImplPtr impl, std::unique_ptr<Connection> conn, Strand strand, Target t,
                                  Deadline deadline) {
    co_await asio::this_coro::throw_if_cancelled(false);  // cancelled operations report errors instead
    bool reused = conn != nullptr;
    if (!conn) {
        auto opened = co_await connect(impl, strand, t, deadline);
        if (auto* err = std::get_if<Error>(&opened)) co_return Attempt{*err};
        conn = std::move(std::get<std::unique_ptr<Connection>>(opened));
    }
    http::response_parser<http::string_body> parser;
    bool stale = false;
    if (auto err = co_await exchange(impl, *conn, t, deadline, parser, reused, stale))
        co_return Attempt{*err, stale};
    set_expiry(*conn, deadline);
    if (!parser.is_done()) {
        auto [ec, n] = co_await http::async_read(conn->stream, conn->buffer, parser, use_tuple);
        if (ec) co_return Attempt{Error{failure(t, "read body", ec)}};
    }
    bool keep = parser.keep_alive();
    HttpResponse response{parser.get().result_int(), std::move(parser.get().body())};
    if (keep) impl->put_idle(t.pool_key, std::move(conn));
    co_return Attempt{std::move(response)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace detail {

struct StreamState {
    StreamState(ImplPtr i, Target tgt, Deadline d, std::unique_ptr<Connection> c)
        : impl(std::move(i)), target(std::move(tgt)), deadline(d), strand(c->strand), conn(std::move(c)) {
        // Each read asks the socket for as much as the buffer can take: without room reserved,
        // a log stream was read 512 bytes at a time.
        conn->buffer.reserve(STREAM_BUFFER);
    }

    ImplPtr impl;
    Target target;
    Deadline deadline;
    Strand strand;
    std::unique_ptr<Connection> conn;  // null once the stream is over
    http::response_parser<http::buffer_body> parser;
    std::optional<Error> pending_error;  // reported after the chunk that came with it
    bool cancelled = false;                  // touched on the strand only
    unsigned status = 0;
    std::array<char, STREAM_BUFFER> buffer{};

    // The body ended cleanly: the connection may serve another request.
    void finish_ok() {
        if (conn && parser.is_done() && parser.keep_alive()) impl->put_idle(target.pool_key, std::move(conn));
        conn.reset();
    }
};

}  // namespace detail

namespace {

// Takes the outcome of a read of the body: a failure is kept for after the bytes that came with
// it. Returns whether the stream goes on.
bool settle_read(detail::StreamState& s, beast::error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    // A body that lasts until the connection closes may end without a TLS close_notify.
    if (ec == ssl::error::stream_truncated && s.parser.need_eof()) s.parser.put_eof(ec);
    if (ec == http::error::end_of_stream && s.parser.is_done()) ec = {};
    if (!ec) return true;
    s.conn.reset();
    if (!s.cancelled) s.pending_error = Error{failure(s.target, "read log stream", ec)};
    return false;
}

// Reads on without waiting while the connection holds more of the body (records already received
// or decrypted), into the buffer after `filled`: a wake-up then hands on all that arrived since
// the last one, not one TLS record. The socket is switched to non-blocking reads meanwhile, so
// that a read that would wait ends the round instead.
std::size_t read_at_hand(detail::StreamState& s, std::size_t filled) {
    auto& socket = beast::get_lowest_layer(s.conn->stream).socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return filled;
    while (s.conn && filled < s.buffer.size() && !s.parser.is_done() && !s.cancelled) {
        auto& body = s.parser.get().body();
        body.data = s.buffer.data() + filled;
        body.size = s.buffer.size() - filled;
        http::read_some(s.conn->stream, s.conn->buffer, s.parser, ec);
        filled = s.buffer.size() - s.parser.get().body().size;
        if (ec == asio::error::would_block) break;
        if (!settle_read(s, ec)) break;
    }
    if (s.conn) socket.non_blocking(false, ec);
    return filled;
}

asio::awaitable<LogStreamItem> read_next(std::shared_ptr<detail::StreamState> s) {
    using Item = LogStreamItem;
    // Cancellation of the awaiting task arrives here; report it as an item, never as an exception.
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
            s->conn.reset();
            co_return Error{"error reading the log stream: operation cancelled"};
        }
        if (s->pending_error) {
            Item item = std::move(*s->pending_error);
            s->pending_error.reset();
            co_return item;
        }
        if (!s->conn) co_return LogEnd{};
        if (s->cancelled) {
            s->conn.reset();
            co_return LogEnd{};
        }
        if (s->parser.is_done()) {
            s->finish_ok();
            co_return LogEnd{};
        }
        auto& body = s->parser.get().body();
        body.data = s->buffer.data();
        body.size = s->buffer.size();
        set_expiry(*s->conn, s->deadline);
        auto [ec, n] = co_await http::async_read_some(s->conn->stream, s->conn->buffer, s->parser, use_tuple);
        std::size_t got = s->buffer.size() - s->parser.get().body().size;
        if (settle_read(*s, ec)) {
            if (got > 0) got = read_at_hand(*s, got);
        } else if (s->cancelled && got == 0) {
            co_return LogEnd{};
        }
        if (got > 0) co_return std::string(s->buffer.data(), got);
    }
}

}  // namespace

void LogStreamCanceller::cancel() const {
    auto state = state_.lock();
    if (!state) return;
    asio::post(state->strand, [weak = state_] {
        auto s = weak.lock();
        if (!s) return;
        s->cancelled = true;
        if (s->conn) {
            beast::error_code ignored;
            beast::get_lowest_layer(s->conn->stream).socket().close(ignored);
        }
    });
}

LogStream::LogStream(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {}
LogStream::LogStream(LogStream&&) noexcept = default;
LogStream& LogStream::operator=(LogStream&&) noexcept = default;
LogStream::~LogStream() = default;

asio::awaitable<LogStreamItem> LogStream::next() {
    auto state = state_;
    if (!state || (!state->conn && !state->pending_error)) co_return LogEnd{};
    try {
        auto reading = run_on(state->strand, read_next(state));
        co_return co_await std::move(reading);
    } catch (const boost::system::system_error& e) {  // the awaiting task was cancelled
        co_return Error{"error reading the log stream: " + e.code().message()};
    }
}

LogStreamCanceller LogStream::canceller() const { return LogStreamCanceller(state_); }

unsigned LogStream::status() const { return state_ ? state_->status : 0; }

// ---------------------------------------------------------------------------------------------

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::create(HttpSettings settings) {
    return std::shared_ptr<HttpClient>(new HttpClient(std::make_shared<Impl>(std::move(settings))));
}

std::size_t HttpClient::idle_connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->idle.size();
}

namespace {

// Runs one attempt of a request on the strand of a pooled connection, or of a fresh one. A pooled
// connection that the server had closed before any response byte (`stale`) is retried once on a
// fresh connection.
template <typename AttemptType>
asio::awaitable<decltype(AttemptType::result)> with_one_retry(
    ImplPtr impl, Target t, Deadline deadline,
    asio::awaitable<AttemptType> (*once)(ImplPtr, std::unique_ptr<Connection>, Strand, Target, Deadline)) {
    auto executor = co_await asio::this_coro::executor;
    for (int attempt = 0;; ++attempt) {
        auto conn = attempt == 0 ? impl->take_idle(t.pool_key) : nullptr;
        Strand strand = conn ? conn->strand : asio::make_strand(executor);
        AttemptType result;
        try {
            auto on_strand = run_on(strand, once(impl, std::move(conn), strand, t, deadline));
            result = co_await std::move(on_strand);
        } catch (const boost::system::system_error& e) {  // the awaiting task was cancelled
            co_return Error{failure(t, "request", e.code())};
        }
        if (!result.stale || attempt > 0) co_return std::move(result.result);
    }
}

}  // namespace

asio::awaitable<Result<HttpResponse>> HttpClient::get(std::shared_ptr<HttpClient> client, boost::urls::url url,
                                                      RequestAuth auth, std::optional<std::chrono::milliseconds> timeout) {
    auto target = make_target(std::move(url), std::move(auth));
    if (auto* err = std::get_if<Error>(&target)) co_return *err;
    ImplPtr impl = client->impl_;
    Deadline deadline = timeout ? Deadline(Clock::now() + *timeout) : impl->deadline();
    co_return co_await with_one_retry(impl, std::get<Target>(std::move(target)), deadline, &get_once);
}

namespace {

// A log stream may stay quiet for hours: TCP keepalive probes find a peer that vanished without
// closing (30 s idle, then 10 s apart, given up after 3), where reading alone would wait forever.
void set_stream_keepalive(Connection& conn) {
    auto& socket = beast::get_lowest_layer(conn.stream).socket();
    int fd = socket.native_handle();
    int on = 1, idle = 30, interval = 10, probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

struct StreamAttempt {
    Result<std::shared_ptr<detail::StreamState>> result;
    bool stale = false;
};

asio::awaitable<StreamAttempt> open_stream_once(ImplPtr impl, std::unique_ptr<Connection> conn, Strand strand,
                                                Target t, Deadline deadline) {
    co_await asio::this_coro::throw_if_cancelled(false);  // cancelled operations report errors instead
    bool reused = conn != nullptr;
    if (!conn) {
        auto opened = co_await connect(impl, strand, t, deadline);
        if (auto* err = std::get_if<Error>(&opened)) co_return StreamAttempt{*err};
        conn = std::move(std::get<std::unique_ptr<Connection>>(opened));
    }
    set_stream_keepalive(*conn);
    auto state = std::make_shared<detail::StreamState>(impl, t, deadline, std::move(conn));
    bool stale = false;
    if (auto err = co_await exchange(impl, *state->conn, t, deadline, state->parser, reused, stale))
        co_return StreamAttempt{*err, stale};
    state->status = state->parser.get().result_int();
    co_return StreamAttempt{std::move(state)};
}

}  // namespace

asio::awaitable<Result<LogStream>> HttpClient::get_stream(std::shared_ptr<HttpClient> client,
                                                          boost::urls::url url, RequestAuth auth) {
    auto target = make_target(std::move(url), std::move(auth));
    if (auto* err = std::get_if<Error>(&target)) co_return *err;
    ImplPtr impl = client->impl_;
    auto opened =
        co_await with_one_retry(impl, std::get<Target>(std::move(target)), impl->deadline(), &open_stream_once);
    if (auto* err = std::get_if<Error>(&opened)) co_return *err;
    co_return LogStream(std::move(std::get<std::shared_ptr<detail::StreamState>>(opened)));
}

}  // namespace corvane::kube

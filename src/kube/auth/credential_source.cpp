/*
 * Supplies the credentials for cluster requests from one of three sources chosen when the source
 * is created: a credential plugin, a token file or a fixed token. Plugin entries live in a
 * process-wide registry keyed by everything that shapes the plugin's answer, so every source built
 * for the same user entry shares one cached answer and one run at a time. current() returns the
 * cached answer while it holds, and otherwise runs the plugin off the calling thread; a token file
 * is re-read when it is too old or after a 401. renew_after_unauthorized() drops the credentials
 * that failed, so the next current() fetches fresh ones.
 */
#include "kube/auth/credential_source.hpp"

#include "kube/auth/plugin_activity.hpp"
#include "kube/config/wipe.hpp"
#include "runtime/own_threads.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace corvane::kube {

namespace asio = boost::asio;
using SystemClock = std::chrono::system_clock;

// One user entry's plugin, shared by every client built for it during the program's life.
struct CredentialSource::PluginEntry {
    ExecConfig exec;
    // Two locks: run_mutex is held for a whole plugin run, while mutex only guards auth and
    // expiry, so a request checking valid() never waits behind a running plugin.
    std::mutex run_mutex;  // one run at a time; waiters then take its answer
    std::mutex mutex;
    std::optional<RequestAuth> auth;
    std::optional<SystemClock::time_point> expiry;

    // The cached credentials when they still hold for a while.
    std::optional<RequestAuth> valid(std::chrono::seconds margin) {
        std::lock_guard lock(mutex);
        // Without an expiry the credentials hold until they are dropped. With one, the margin
        // counts: expiry 12:00:00 and now 11:59:56 gives 11:59:56 + 5 s = 12:00:01, which is not
        // before the expiry, so the plugin is run again.
        if (auth && (!expiry || SystemClock::now() + margin < *expiry)) return auth;
        return std::nullopt;
    }
};

namespace {

// A credential counts as expired this long before its expiry, so that no request leaves with it
// just before it runs out.
constexpr std::chrono::seconds EXPIRY_MARGIN{5};

// Entries are added and never removed here; forget_plugin_credentials only clears what they hold.
std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<CredentialSource::PluginEntry>> registry;

// Plugin entries are told apart by everything that could change their answer.
std::string entry_key(const ExecConfig& exec, const Cluster& cluster) {
    // The '\0' separators keep the fields apart, so args ("ab", "c") and ("a", "bc") give
    // different keys; '\1' separates the args from the env.
    std::string key = exec.api_version + '\0' + exec.command;
    for (const auto& a : exec.args) key += '\0' + a;
    key += '\1';
    for (const auto& e : exec.env) key += e.name + '=' + e.value + '\0';
    // The server is part of the key only when the plugin is told about the cluster, since only
    // then can it change the answer.
    if (exec.provide_cluster_info) key += '\1' + std::string(cluster.server.buffer());
    return key;
}

// Rejects control bytes other than tab, and DEL, which cannot appear in a header value; bytes from
// 0x80 up pass.
bool is_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

std::string trim(std::string text) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && space(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

Result<std::string> read_token_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The message carries errno as the failed open left it.
    if (!in) return Error{"Cannot read the token file " + path + ": " + std::strerror(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Error{"Cannot read the token file " + path};
    std::string raw = text.str();
    std::string token = trim(raw);
    // The untrimmed copy also holds the secret, so it is wiped before it is dropped.
    cleanse(raw);
    if (token.empty()) return Error{"The token file " + path + " is empty"};
    if (!is_header_value(token)) return Error{"The token in " + path + " cannot be sent as an HTTP header value"};
    return token;
}

// Whether PEM text holds a certificate and a private key (without passphrase). Only checked
// here: the HTTP client reads them for each connection it opens.
bool certificate_and_key(const std::string& cert_pem, const std::string& key_pem) {
    auto read = [](const std::string& pem, auto parse, auto release) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        auto* object = bio ? parse(bio) : nullptr;
        BIO_free(bio);
        bool ok = object != nullptr;
        if (object) release(object);
        return ok;
    };
    bool ok = read(cert_pem, [](BIO* b) { return PEM_read_bio_X509(b, nullptr, nullptr, nullptr); }, X509_free) &&
              read(key_pem, [](BIO* b) { return PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr); }, EVP_PKEY_free);
    // Failed parses leave entries on this thread's OpenSSL error queue; clearing them keeps them
    // out of later OpenSSL calls.
    ERR_clear_error();
    return ok;
}

// A token and a client certificate may both be present; each is checked before it is used. On
// success the token and key are wiped from the plugin's answer, since auth now holds its own
// copies.
Result<RequestAuth> auth_of(ExecCredential& cred, const std::string& command) {
    RequestAuth auth;
    if (!cred.token.empty()) {
        if (!is_header_value(cred.token))
            return Error{"credential plugin \"" + command + "\": the token cannot be sent as an HTTP header value"};
        auth.authorization = "Bearer " + cred.token;
    }
    if (!cred.client_certificate_pem.empty()) {
        if (!certificate_and_key(cred.client_certificate_pem, cred.client_key_pem))
            return Error{"credential plugin \"" + command + "\": the client certificate or key is not valid PEM"};
        auth.identity = std::make_shared<ClientIdentity>(cred.client_certificate_pem, cred.client_key_pem);
    }
    cleanse(cred.token);
    cleanse(cred.client_key_pem);
    return auth;
}

}  // namespace

void forget_plugin_credentials() {
    std::lock_guard lock(registry_mutex);
    for (auto& [key, entry] : registry) {
        std::lock_guard entry_lock(entry->mutex);
        entry->auth.reset();
        entry->expiry.reset();
    }
}

Result<std::shared_ptr<CredentialSource>> CredentialSource::create(const KubeContext& context,
                                                                   const CredentialOptions& options) {
    const AuthInfo& user = context.user;
    // The order of the checks gives the precedence: auth-provider is an error, then exec, then
    // token file, then fixed token.
    if (user.auth_provider)
        return Error{"The user of context \"" + context.name + "\" uses the auth-provider \"" + user.auth_provider->name +
                     "\", which is no longer supported; switch to its credential plugin (users[].user.exec)"};
    // Success with a null source: requests then go out without credentials.
    if (!user.exec && !user.token_file && !user.token) return std::shared_ptr<CredentialSource>();
    std::shared_ptr<CredentialSource> source(new CredentialSource());
    source->cluster_ = context.cluster;
    source->options_ = options;
    if (user.exec) {
        std::string key = entry_key(*user.exec, context.cluster);
        std::lock_guard lock(registry_mutex);
        // operator[] inserts an empty pointer for a new key, and the entry is filled in below
        // while the registry lock is still held.
        auto& entry = registry[key];
        if (!entry) {
            entry = std::make_shared<PluginEntry>();
            entry->exec = *user.exec;
        }
        source->plugin_ = entry;
    } else if (user.token_file) {
        // The file is read now, so a missing or empty file is reported when the source is created
        // rather than on the first request.
        auto token = read_token_file(*user.token_file);
        if (auto* err = std::get_if<Error>(&token)) return *err;
        source->token_file_ = user.token_file;
        source->file_token_ = std::move(std::get<std::string>(token));
        source->file_read_at_ = options.now();
    } else {
        if (!is_header_value(*user.token))
            return Error{"Invalid kubeconfig - the token cannot be sent as an HTTP header value"};
        source->token_ = user.token;
    }
    return source;
}

asio::awaitable<Result<RequestAuth>> CredentialSource::current() {
    if (plugin_) {
        // Fast path: a valid cached answer is returned without switching threads.
        if (auto auth = plugin_->valid(EXPIRY_MARGIN)) co_return *auth;
        auto entry = plugin_;
        Cluster cluster = cluster_;
        auto limit = options_.plugin_time_limit;
        // The lambda holds copies of the entry pointer, cluster and time limit rather than this,
        // so the run touches only the shared entry.
        std::function<Result<RequestAuth>(const std::atomic<bool>&)> run_plugin =
            [entry, cluster, limit](const std::atomic<bool>& quitting) -> Result<RequestAuth> {
            std::lock_guard run(entry->run_mutex);
            // Requests that queued on run_mutex take the answer of the run before them instead of
            // starting the plugin again.
            if (auto auth = entry->valid(EXPIRY_MARGIN)) return *auth;  // another request ran it meanwhile
            if (quitting) return Error{"credential plugin \"" + entry->exec.command + "\" was not run: the program is quitting"};
            auto activity = PluginActivity::begin(entry->exec.command);
            ExecRunOptions run_options;
            run_options.time_limit = limit;
            run_options.cancelled = [&quitting, &activity] { return quitting || activity->cancelled(); };
            run_options.on_stderr = [activity](std::string_view text) { activity->append_standard_error(text); };
            auto cred = run_exec_plugin(entry->exec, cluster, run_options);
            if (auto* err = std::get_if<Error>(&cred)) return *err;
            auto& value = std::get<ExecCredential>(cred);
            auto expiry = value.expiry;
            auto auth = auth_of(value, entry->exec.command);
            // Only a good answer is cached; an error goes back to this caller alone, and the next
            // request runs the plugin again.
            if (auto* a = std::get_if<RequestAuth>(&auth)) {
                std::lock_guard lock(entry->mutex);
                entry->auth = *a;
                entry->expiry = expiry;
            }
            return auth;
        };
        auto auth = co_await runtime::on_own_thread<Result<RequestAuth>>(std::move(run_plugin));
        co_return auth;
    }
    if (token_file_) {
        std::lock_guard lock(mutex_);
        auto now = options_.now();
        // A re-read happens after a 401 or once the contents reach the maximum age: read at t=0
        // with the default 60 s, a request at t=60 s reads the file again.
        if (file_stale_ || now - file_read_at_ >= options_.token_file_max_age) {
            auto token = read_token_file(*token_file_);
            // A failed re-read returns the error and keeps the old token and the stale flag, so
            // the next request tries again.
            if (auto* err = std::get_if<Error>(&token)) co_return *err;
            cleanse(file_token_);
            file_token_ = std::move(std::get<std::string>(token));
            file_read_at_ = now;
            file_stale_ = false;
        }
        co_return RequestAuth{"Bearer " + file_token_, nullptr};
    }
    if (token_) co_return RequestAuth{"Bearer " + *token_, nullptr};
    co_return RequestAuth{};
}

bool CredentialSource::renew_after_unauthorized(const RequestAuth& used) {
    if (plugin_) {
        std::lock_guard lock(plugin_->mutex);
        // Drops the cache only when it still holds the credentials that failed; if another request
        // has already replaced them, the newer ones are kept.
        if (plugin_->auth && plugin_->auth->authorization == used.authorization &&
            plugin_->auth->identity == used.identity) {
            plugin_->auth.reset();
            plugin_->expiry.reset();
        }
        // True even when nothing was dropped, since the cache may already hold newer credentials
        // to retry with.
        return true;
    }
    if (token_file_) {
        std::lock_guard lock(mutex_);
        file_stale_ = true;
        return true;
    }
    return false;
}

}  // namespace corvane::kube

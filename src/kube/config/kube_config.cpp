/*
 * Reads cluster configuration files into KubeConfig. Each file is read whole, checked to be UTF-8
 * and a single YAML document, then walked one mapping at a time with MapReader, so duplicate keys
 * and wrong types become errors naming the dotted path and position. load_default takes the
 * KUBECONFIG list or the home default, skips missing files, resolves each file's relative paths
 * against its own directory and merges the rest in order, the first file to set an entry or field
 * winning. context() then picks one context, its cluster and its user by exact name, refusing
 * ambiguous names and unusable users.
 */
#include "kube/config/kube_config.hpp"

#include "kube/config/wipe.hpp"

#include <boost/url/parse.hpp>
#include <glib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace corvane::kube {

namespace {

// Counts every file that load_if_present found present, whether or not it could be read or parsed;
// config_files_read returns it.
std::atomic<std::uint64_t> files_read{0};

// UTF-8 validation that, unlike g_utf8_validate, accepts NUL as the valid code point it is.
bool is_utf8(std::string_view text) {
    // Validates the text piece by piece between NULs: "a\0b" checks "a" then "b"; a trailing NUL
    // leaves an empty remainder, which ends the loop with success.
    while (!text.empty()) {
        auto nul = text.find('\0');
        auto piece = text.substr(0, nul);
        if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    return true;
}

// Reads a whole file; the error is the system's text. `missing` tells a file that does not exist.
Result<std::string> read_file(const std::filesystem::path& path, bool* missing = nullptr) {
    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // ENOTDIR counts as missing too: a path running through a regular file names nothing that
        // exists.
        if (missing) *missing = err == ENOENT || err == ENOTDIR;
        return Error{std::strerror(err)};
    }
    std::string data;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error{std::strerror(err)};
        }
        // A zero-byte read is end of file.
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// Standard alphabet with "=" padding. Line breaks and spaces between groups are accepted
// (PEM tools wrap base64), everything else outside the alphabet is rejected: OpenSSL's decoder
// would take a "-" as end of input and succeed with nothing.
std::optional<std::string> decode_base64(std::string_view text) {
    // After the first '=' only whitespace or more '=' may follow: "QQ==QQ" is rejected here,
    // "QQ==\n" is accepted.
    bool padding_seen = false;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '+' || c == '/';
        if (c == '=') padding_seen = true;
        else if (alpha && padding_seen) return std::nullopt;
        else if (!alpha && !space) return std::nullopt;
    }
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                        &EVP_ENCODE_CTX_free);
    // Failing to allocate the decoder counts as undecodable input.
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    // Every 4 characters yield at most 3 bytes and whitespace only lengthens the input, so this is
    // an upper bound plus 3 spare bytes: 8 characters give room for 9.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n = 0, m = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    // A negative result from either step means malformed input; the OpenSSL error queue is cleared
    // so the failure is not left for later OpenSSL calls on this thread to find.
    if (EVP_DecodeUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), dst + n, &m) < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The length is what the update step wrote plus what the final step wrote, e.g. 3 bytes for
    // "QUJD".
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// ---------------------------------------------------------------------------------------------
// YAML records. yaml-cpp keeps duplicate keys and converts loosely, so every mapping is walked
// by hand: duplicates and wrong types are errors, unknown keys are ignored.

struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string where(const YAML::Node& node) {
    YAML::Mark mark = node.Mark();
    // yaml-cpp counts lines and columns from 0, shown here from 1; a node with no recorded
    // position adds nothing.
    if (mark.is_null()) return {};
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

[[noreturn]] void fail(const std::string& path, const std::string& what, const YAML::Node& node) {
    throw DecodeFailure((path.empty() ? "" : path + ": ") + what + where(node));
}

std::string type_name(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null: return "null";
        case YAML::NodeType::Scalar: return "a scalar";
        case YAML::NodeType::Sequence: return "a sequence";
        case YAML::NodeType::Map: return "a mapping";
        // Covers Undefined, the type of a node that does not exist.
        default: return "nothing";
    }
}

std::string child(const std::string& path, const std::string& key) {
    // "" and "clusters" give "clusters"; "clusters[0]" and "name" give "clusters[0].name".
    return path.empty() ? key : path + "." + key;
}

// Indexes a mapping's scalar keys once at construction; a node that is not a mapping, or a key
// given twice, throws DecodeFailure before any field is read.
class MapReader {
public:
    MapReader(YAML::Node node, std::string path) : node_(std::move(node)), path_(std::move(path)) {
        if (!node_.IsMap()) fail(path_, "invalid type: " + type_name(node_) + ", expected a mapping", node_);
        for (auto it = node_.begin(); it != node_.end(); ++it) {
            // Non-scalar keys are neither looked up nor checked for duplicates.
            if (!it->first.IsScalar()) continue;  // not a key of ours
            const std::string& key = it->first.Scalar();
            // emplace reports false when the key is already in entries_, which is how a repeated
            // key is found.
            if (!entries_.emplace(key, it->second).second)
                fail(path_, "duplicate field `" + key + "`", it->first);
        }
    }

    std::optional<YAML::Node> optional(const std::string& key) const {
        auto it = entries_.find(key);
        // A key whose value is null, as in "namespace:" or "namespace: ~", counts as absent.
        if (it == entries_.end() || it->second.IsNull()) return std::nullopt;
        return it->second;
    }

    // Unlike optional, a null value is returned as it is: the caller's type check rejects it, or,
    // for "user", treats it as an empty entry.
    YAML::Node required(const std::string& key) const {
        auto it = entries_.find(key);
        if (it == entries_.end()) fail(path_, "missing field `" + key + "`", node_);
        return it->second;
    }

    std::string path(const std::string& key) const { return child(path_, key); }

private:
    YAML::Node node_;
    std::string path_;
    std::map<std::string, YAML::Node> entries_;
};

std::string as_text(const YAML::Node& node, const std::string& path) {
    // Any scalar is taken as text, so an unquoted number or boolean comes back as the characters
    // written.
    if (!node.IsScalar()) fail(path, "invalid type: " + type_name(node) + ", expected a string", node);
    return node.Scalar();
}

bool as_bool(const YAML::Node& node, const std::string& path) {
    // Only scalars that yaml-cpp's convert<bool> accepts pass; "maybe" or a mapping is a type
    // error.
    bool value = false;
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value))
        fail(path, "invalid type: " + type_name(node) + ", expected a boolean", node);
    return value;
}

template <typename T, typename Read>
std::vector<T> as_list(const YAML::Node& node, const std::string& path, Read read) {
    std::vector<T> out;
    // kubectl itself writes an empty list as null.
    if (node.IsNull()) return out;
    if (!node.IsSequence()) fail(path, "invalid type: " + type_name(node) + ", expected a sequence", node);
    // Each element's path carries its index, e.g. "users[2]", so an error inside points at the
    // entry.
    for (std::size_t i = 0; i < node.size(); ++i) out.push_back(read(node[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

std::optional<std::string> opt_text(const MapReader& m, const std::string& key) {
    if (auto n = m.optional(key)) return as_text(*n, m.path(key));
    return std::nullopt;
}

std::optional<bool> opt_bool(const MapReader& m, const std::string& key) {
    if (auto n = m.optional(key)) return as_bool(*n, m.path(key));
    return std::nullopt;
}

std::string req_text(const MapReader& m, const std::string& key) { return as_text(m.required(key), m.path(key)); }

// Tools write whatever they like into an extension (a mapping, a list, a text): it is kept as text.
NamedExtension read_named_extension(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    NamedExtension out;
    out.name = opt_text(m, "name").value_or("");
    // A scalar keeps its exact text; a mapping or list is re-emitted by YAML::Dump rather than
    // copied from the file.
    if (auto value = m.optional("extension"))
        out.extension.extension = value->IsScalar() ? value->Scalar() : YAML::Dump(*value);
    return out;
}

std::optional<std::vector<NamedExtension>> opt_extensions(const MapReader& m) {
    if (auto n = m.optional("extensions"))
        return as_list<NamedExtension>(*n, m.path("extensions"), read_named_extension);
    return std::nullopt;
}

boost::urls::url read_server(const YAML::Node& node, const std::string& path) {
    std::string text = as_text(node, path);
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) fail(path, "invalid absolute URL '" + text + "': " + parsed.error().message(), node);
    boost::urls::url url(*parsed);
    if (url.has_authority() && url.encoded_path().empty()) {
        // set_path("/") would write "/./" here (Boost.URL 1.81): insert the slash in the text.
        text.insert(url.scheme().size() + 3 + url.encoded_authority().size(), "/");
        url = boost::urls::url(*boost::urls::parse_uri(text));
    }
    return url;
}

// Only name, cluster and cluster.server are required; every other cluster field stays unset when
// absent or null.
NamedCluster read_named_cluster(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    NamedCluster out;
    out.name = req_text(m, "name");
    MapReader c(m.required("cluster"), m.path("cluster"));
    out.cluster.server = read_server(c.required("server"), c.path("server"));
    out.cluster.insecure_skip_tls_verify = opt_bool(c, "insecure-skip-tls-verify");
    out.cluster.tls_server_name = opt_text(c, "tls-server-name");
    out.cluster.proxy_url = opt_text(c, "proxy-url");
    out.cluster.certificate_authority_file = opt_text(c, "certificate-authority");
    out.cluster.certificate_authority_data = opt_text(c, "certificate-authority-data");
    out.cluster.extensions = opt_extensions(c);
    return out;
}

ExecEnvVar read_exec_env(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    // A missing name or value becomes empty; an empty name is refused by unusable_user only when a
    // context selects this user.
    return ExecEnvVar{opt_text(m, "name").value_or(""), opt_text(m, "value").value_or("")};
}

std::string read_arg(const YAML::Node& node, const std::string& path) { return as_text(node, path); }

ExecConfig read_exec(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    ExecConfig out;
    // A missing command or apiVersion is read as empty instead of failing the file; context()
    // refuses such a user only when it is chosen.
    out.command = opt_text(m, "command").value_or("");
    // Every argument must be a scalar; a nested list or mapping fails with its index in the path.
    if (auto args = m.optional("args")) out.args = as_list<std::string>(*args, m.path("args"), read_arg);
    if (auto env = m.optional("env")) out.env = as_list<ExecEnvVar>(*env, m.path("env"), read_exec_env);
    out.api_version = opt_text(m, "apiVersion").value_or("");
    out.install_hint = opt_text(m, "installHint");
    out.provide_cluster_info = opt_bool(m, "provideClusterInfo").value_or(false);
    out.interactive_mode = opt_text(m, "interactiveMode").value_or("");
    // The older plugin versions predate the setting and default to IfAvailable, as kubectl does;
    // v1 requires it.
    if (out.interactive_mode.empty() && (out.api_version == "client.authentication.k8s.io/v1beta1" ||
                                         out.api_version == "client.authentication.k8s.io/v1alpha1"))
        out.interactive_mode = "IfAvailable";
    return out;
}

NamedAuthInfo read_named_auth_info(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    NamedAuthInfo out;
    out.name = req_text(m, "name");
    // `user: {}` is what kubectl writes for a user without credentials; null means the same.
    YAML::Node body = m.required("user");
    if (body.IsNull()) return out;
    // Only a null `user` is tolerated; any other value that is not a mapping fails in MapReader.
    MapReader u(body, m.path("user"));
    out.user.username = opt_text(u, "username");
    out.user.password = opt_text(u, "password");
    out.user.token = opt_text(u, "token");
    out.user.token_file = opt_text(u, "tokenFile");
    out.user.client_certificate_file = opt_text(u, "client-certificate");
    out.user.client_certificate_data = opt_text(u, "client-certificate-data");
    out.user.client_key_file = opt_text(u, "client-key");
    out.user.client_key_data = opt_text(u, "client-key-data");
    out.user.impersonate = opt_text(u, "impersonate");
    if (auto exec = u.optional("exec")) out.user.exec = read_exec(*exec, u.path("exec"));
    if (auto provider = u.optional("auth-provider")) {
        MapReader p(*provider, u.path("auth-provider"));
        // Only the provider's name is kept; it is all context() needs to refuse the entry with
        // advice.
        out.user.auth_provider = AuthProvider{opt_text(p, "name").value_or("")};
    }
    return out;
}

NamedContext read_named_context(const YAML::Node& node, const std::string& path) {
    MapReader m(node, path);
    NamedContext out;
    out.name = req_text(m, "name");
    MapReader c(m.required("context"), m.path("context"));
    // Both names are required here, but whether the named cluster and user exist is checked only
    // in context().
    out.context.cluster = req_text(c, "cluster");
    out.context.user = req_text(c, "user");
    out.context.namespace_ = opt_text(c, "namespace");
    out.context.extensions = opt_extensions(c);
    return out;
}

KubeConfig read_config(const YAML::Node& node) {
    MapReader m(node, "");
    KubeConfig out;
    out.kind = opt_text(m, "kind");
    out.api_version = opt_text(m, "apiVersion");
    if (auto p = m.optional("preferences")) {
        MapReader pm(*p, "preferences");
        out.preferences = Preferences{opt_bool(pm, "colors"), opt_extensions(pm)};
    }
    // Each section may be missing: the file can be one part of a merged configuration.
    if (auto n = m.optional("clusters")) out.clusters = as_list<NamedCluster>(*n, "clusters", read_named_cluster);
    if (auto n = m.optional("users")) out.users = as_list<NamedAuthInfo>(*n, "users", read_named_auth_info);
    if (auto n = m.optional("contexts")) out.contexts = as_list<NamedContext>(*n, "contexts", read_named_context);
    // An absent current-context is empty, which merge treats as unset.
    out.current_context = opt_text(m, "current-context").value_or("");
    out.extensions = opt_extensions(m);
    return out;
}

// Where each document of a YAML text starts; the documents themselves are not built.
class DocumentStarts final : public YAML::EventHandler {
public:
    // Only each document's start mark is recorded; every content event is ignored, so no nodes are
    // built.
    void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

    // The latest document start, read by count_documents after each document is handled.
    YAML::Mark start;
};

// The number of documents in `text`; throws YAML::Exception where the text is not YAML.
// yaml-cpp 0.7 never moves past a "," outside a flow collection: it reports an empty document
// there, then the same one again and again, so that LoadAll collects them until the memory runs
// out. A document that starts where the one before it started is that case.
std::size_t count_documents(std::string_view text) {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    DocumentStarts events;
    std::size_t count = 0;
    // Empty until the first document; then the byte offset of the last start seen.
    std::optional<int> previous_start;
    while (parser.HandleNextDocument(events)) {
        // Offsets are compared rather than lines, so two documents on one line are still told
        // apart.
        if (previous_start == events.start.pos)
            throw DecodeFailure("invalid YAML: no document can be read at line " + std::to_string(events.start.line + 1) +
                                " column " + std::to_string(events.start.column + 1));
        previous_start = events.start.pos;
        ++count;
    }
    return count;
}

// Every entry of `list` whose name equals `name`: none, one or more than one.
template <typename T>
Result<const T*> find_unique(const std::vector<T>& list, std::string_view name, std::string_view what,
                             std::string_view context_name) {
    // The whole list is scanned rather than stopping at the first match, so a second entry with
    // the name is found; errors name the context, not the entry searched for.
    const T* found = nullptr;
    for (const T& entry : list) {
        if (entry.name != name) continue;
        if (found) return Error{"ambiguous " + std::string(what) + " " + std::string(context_name)};
        found = &entry;
    }
    if (!found) return Error{"unknown " + std::string(what) + " " + std::string(context_name)};
    return found;
}

// What to install instead of a removed built-in auth-provider.
std::string auth_provider_advice(const std::string& provider) {
    if (provider == "gcp")
        return "switch it to the gke-gcloud-auth-plugin credential plugin (install it with "
               "\"gcloud components install gke-gcloud-auth-plugin\", then run \"gcloud container clusters "
               "get-credentials\" again)";
    if (provider == "azure")
        return "switch it to the kubelogin credential plugin (\"kubelogin convert-kubeconfig\")";
    if (provider == "oidc")
        return "switch it to an OIDC credential plugin such as kubelogin (\"kubectl oidc-login\")";
    // Any provider without specific advice gets the generic one.
    return "switch it to a credential plugin (user.exec)";
}

// Why a user entry cannot be used as it stands, in the words kubectl's checks use; none when it can.
std::optional<std::string> unusable_user(const AuthInfo& user, const std::string& user_name,
                                         std::string_view context_name) {
    // Checks run in a fixed order and only the first failure is reported; a user with neither
    // auth-provider nor exec always passes, since tokens, certificates and passwords are not
    // looked at here.
    const std::string who = "user \"" + user_name + "\" of context \"" + std::string(context_name) + "\"";
    if (user.auth_provider)
        return "The " + who + " uses the auth-provider \"" + user.auth_provider->name +
               "\", which is no longer supported: " + auth_provider_advice(user.auth_provider->name) + ".";
    if (!user.exec) return std::nullopt;
    const ExecConfig& exec = *user.exec;
    if (exec.command.empty()) return "The credential plugin of the " + who + " names no command.";
    if (exec.api_version.empty()) return "The credential plugin of the " + who + " has no apiVersion.";
    for (const auto& var : exec.env)
        if (var.name.empty()) return "The credential plugin of the " + who + " has an env entry without a name.";
    const std::string& mode = exec.interactive_mode;
    if (mode.empty()) return "The credential plugin of the " + who + " has no interactiveMode.";
    // The three modes are matched exactly and case-sensitively: "never" is invalid.
    if (mode != "Never" && mode != "IfAvailable" && mode != "Always")
        return "The credential plugin of the " + who + " has an invalid interactiveMode \"" + mode + "\".";
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Result<std::filesystem::path> home_dir() {
    // A set, non-empty HOME wins; otherwise the password database entry of the real user id is
    // asked.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion; 1024 bytes is the start then.
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd pwd{};
        passwd* result = nullptr;
        int rc = ::getpwuid_r(::getuid(), &pwd, buf.data(), buf.size(), &result);
        // ERANGE means the buffer was too small: it doubles on each of up to 8 tries, reaching
        // 131072 bytes from a 1024 start.
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // Any other error, no entry or an empty directory ends the search with the error below.
        if (rc == 0 && result && result->pw_dir && *result->pw_dir) return std::filesystem::path(result->pw_dir);
        break;
    }
    return Error{"Could not determine home dir!"};
}

Result<std::filesystem::path> KubeConfig::default_path() {
    auto home = home_dir();
    if (auto* err = std::get_if<Error>(&home)) return *err;
    return std::get<std::filesystem::path>(home) / ".kube" / "config";
}

Result<std::vector<std::filesystem::path>> KubeConfig::paths() {
    const char* list = std::getenv("KUBECONFIG");
    // An unset or empty KUBECONFIG falls back to the single default path.
    if (!list || !*list) {
        auto path = default_path();
        if (auto* err = std::get_if<Error>(&path)) return *err;
        return std::vector<std::filesystem::path>{std::get<std::filesystem::path>(path)};
    }
    std::vector<std::filesystem::path> out;
    std::string_view rest = list;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Empty entries, as in "a::b" or a trailing colon, are skipped, and a repeated path keeps
        // only its first place: "a:b:a" gives a, b.
        if (!entry.empty() && std::find(out.begin(), out.end(), std::filesystem::path(entry)) == out.end())
            out.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

namespace {

// One file of the configuration: absent when it does not exist, an error naming it when it
// cannot be read or parsed.
Result<std::optional<KubeConfig>> load_if_present(const std::filesystem::path& path) {
    bool missing = false;
    auto text = read_file(path, &missing);
    // Counted even when the read fails for a reason other than absence, such as missing
    // permission.
    if (!missing) ++files_read;
    if (auto* err = std::get_if<Error>(&text)) {
        // A missing file is not an error here; the callers decide what absence means.
        if (missing) return std::optional<KubeConfig>();
        return Error{path.string() + ": " + err->message};
    }
    auto config = KubeConfig::parse(std::get<std::string>(text));
    if (auto* err = std::get_if<Error>(&config)) return Error{path.string() + ": " + err->message};
    auto& loaded = std::get<KubeConfig>(config);
    std::error_code ec;
    // Relative paths inside the file belong to its own directory; if the absolute path cannot be
    // formed, the given path's parent, possibly empty, is used instead.
    auto dir = std::filesystem::absolute(path, ec).parent_path();
    loaded.resolve_paths(ec ? path.parent_path() : dir);
    return std::optional<KubeConfig>(std::move(loaded));
}

std::string join_paths(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path.string();
    return out;
}

template <typename T>
void append_new_names(std::vector<T>& into, std::vector<T>&& later) {
    std::set<std::string> known;
    // Names already present win: a later file's cluster "prod" is dropped when an earlier file had
    // one.
    for (const auto& entry : into) known.insert(entry.name);
    // Repeats within the later file stay: resolving such a name reports it as ambiguous.
    for (auto& entry : later)
        if (!known.contains(entry.name)) into.push_back(std::move(entry));
}

void resolve(std::optional<std::string>& file, const std::filesystem::path& dir) {
    // Empty and absolute values are left alone; "certs/ca.pem" read with dir "/srv/kube" becomes
    // "/srv/kube/certs/ca.pem".
    if (file && !file->empty() && std::filesystem::path(*file).is_relative()) *file = (dir / *file).string();
}

}  // namespace

Result<KubeConfig> KubeConfig::load_default() {
    auto listed = paths();
    if (auto* err = std::get_if<Error>(&listed)) return *err;
    const auto& files = std::get<std::vector<std::filesystem::path>>(listed);
    std::optional<KubeConfig> merged;
    for (const auto& path : files) {
        auto one = load_if_present(path);
        // A file that exists but cannot be read or parsed stops the whole load; missing ones are
        // skipped.
        if (auto* err = std::get_if<Error>(&one)) return *err;
        auto& config = std::get<std::optional<KubeConfig>>(one);
        if (!config) continue;
        // Files merge in listed order, so the earliest file wins every conflict.
        if (merged) merged->merge(std::move(*config));
        else merged = std::move(*config);
    }
    if (!merged) {
        // A KUBECONFIG made only of colons leaves no files at all.
        if (files.empty()) return Error{"KUBECONFIG names no cluster configuration file"};
        if (files.size() == 1) return Error{files.front().string() + ": No such file or directory"};
        return Error{"None of the cluster configuration files exists: " + join_paths(files)};
    }
    return std::move(*merged);
}

Result<KubeConfig> KubeConfig::load(const std::filesystem::path& path) {
    // Unlike load_default, a single named file that is missing is an error.
    auto one = load_if_present(path);
    if (auto* err = std::get_if<Error>(&one)) return *err;
    auto& config = std::get<std::optional<KubeConfig>>(one);
    if (!config) return Error{path.string() + ": No such file or directory"};
    return std::move(*config);
}

// A field is filled from `later` only where this configuration left it unset, so with merges done
// in file order the first file to set a field decides it.
void KubeConfig::merge(KubeConfig later) {
    append_new_names(clusters, std::move(later.clusters));
    append_new_names(users, std::move(later.users));
    append_new_names(contexts, std::move(later.contexts));
    if (current_context.empty()) current_context = std::move(later.current_context);
    if (!kind) kind = std::move(later.kind);
    if (!api_version) api_version = std::move(later.api_version);
    if (!preferences) preferences = std::move(later.preferences);
    if (!extensions) extensions = std::move(later.extensions);
}

// Done per file before merging, since each file's relative paths belong to that file's directory.
void KubeConfig::resolve_paths(const std::filesystem::path& dir) {
    for (auto& named : clusters) resolve(named.cluster.certificate_authority_file, dir);
    for (auto& named : users) {
        AuthInfo& user = named.user;
        resolve(user.client_certificate_file, dir);
        resolve(user.client_key_file, dir);
        resolve(user.token_file, dir);
        // A bare command name is looked up on PATH; one with a '/' is a file name.
        if (user.exec && user.exec->command.find('/') != std::string::npos) {
            std::optional<std::string> command = user.exec->command;
            resolve(command, dir);
            user.exec->command = *command;
        }
    }
}

Result<KubeConfig> KubeConfig::parse(std::string_view text) {
    // UTF-8 is checked before YAML parsing, so invalid bytes give one fixed message.
    if (!is_utf8(text)) return Error{"stream did not contain valid UTF-8"};
    try {
        // Documents are counted first with an event-only parse that builds no nodes; only a text
        // of exactly one document is then parsed again to be built.
        const std::size_t documents = count_documents(text);
        // An empty file (or one of only comments) is an empty configuration, as for kubectl.
        if (documents == 0) return KubeConfig{};
        if (documents > 1)
            return Error{"deserializing from YAML containing more than one document is not supported"};
        return read_config(YAML::Load(std::string(text)));
    } catch (const DecodeFailure& e) {
        return Error{e.what()};
    } catch (const YAML::Exception& e) {
        return Error{e.what()};
    }
}

Result<KubeContext> KubeConfig::context(std::string_view name) const {
    // The context must match exactly one entry by name, then its cluster and user must each match
    // one entry by the names it holds.
    auto ctx = find_unique(contexts, name, "context", name);
    if (auto* err = std::get_if<Error>(&ctx)) return *err;
    const Context& c = std::get<const NamedContext*>(ctx)->context;
    auto cluster = find_unique(clusters, c.cluster, "cluster", name);
    if (auto* err = std::get_if<Error>(&cluster)) return *err;
    auto user = find_unique(users, c.user, "auth-info", name);
    if (auto* err = std::get_if<Error>(&user)) return *err;
    const AuthInfo& auth = std::get<const NamedAuthInfo*>(user)->user;
    // The user is checked only here, when a context selects it, so an unusable user elsewhere in
    // the file does not stop loading.
    if (auto refused = unusable_user(auth, c.user, name)) return Error{*refused};
    return KubeContext{std::string(name), std::get<const NamedCluster*>(cluster)->cluster, auth, c.namespace_};
}

Result<std::optional<std::string>> get_from_b64data_or_file(const std::optional<std::string>& data,
                                                            const std::optional<std::string>& file) {
    // Inline data wins over a file when both are set; with neither, the result is an empty
    // optional, not an error.
    if (data) {
        auto bytes = decode_base64(*data);
        if (!bytes) return Error{"Unable to decode base64."};
        if (!is_utf8(*bytes)) {
            // Decoded bytes that are not UTF-8 are passed to cleanse before the error is returned,
            // as are unreadable file contents below.
            cleanse(*bytes);
            return Error{"Unable to convert to string."};
        }
        return std::optional<std::string>(std::move(*bytes));
    }
    if (file) {
        // The file is read as named; relative names were already resolved by resolve_paths only if
        // they came through it.
        auto text = read_file(*file);
        if (auto* err = std::get_if<Error>(&text))
            return Error{"Unable to open file " + *file + ": " + err->message + "."};
        auto& content = std::get<std::string>(text);
        if (!is_utf8(content)) {
            cleanse(content);
            return Error{"File data is not UTF-8: " + *file + "."};
        }
        return std::optional<std::string>(std::move(content));
    }
    return std::optional<std::string>();
}

std::uint64_t config_files_read() { return files_read.load(); }

}  // namespace corvane::kube

/*
 * Runs a credential plugin as a child process and turns its output into credentials.
 * run_exec_plugin checks the configuration, finds the executable on PATH or, failing that, on the
 * login shell's PATH, and builds its environment: the inherited one, the configured variables and
 * KUBERNETES_EXEC_INFO with the JSON from exec_info_json. run_process spawns the child in its own
 * process group, reads its standard output and error with poll until both close, and kills the
 * group on timeout or cancellation. parse_exec_credential then checks the JSON answer, and the
 * plugin's standard output is wiped on every path once it has been read.
 */
#include "kube/auth/exec_credential.hpp"

#include "kube/config/rfc3339.hpp"
#include "kube/config/wipe.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane::kube {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Output beyond these caps (1 MiB of standard output, 64 KiB of standard error) is read and
// dropped.
constexpr std::size_t MAX_STDOUT = 1 << 20;
constexpr std::size_t MAX_STDERR = 64 << 10;
constexpr auto LOGIN_SHELL_LIMIT = std::chrono::seconds(5);

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes plus room for the terminating NUL: 5
    // bytes give 4 * 2 + 1 = 9, and EVP_EncodeBlock writes 8 characters and returns 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Owns one descriptor and closes it on destruction, so each early return closes the pipe ends
// opened so far.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct ProcessOutput {
    int exit_status = -1;  // the exit code; -1 when ended by a signal
    std::string out;
    std::string err;
};

// Runs `argv[0]` (a path) with `env`, stdin from /dev/null; standard output and error are
// collected (bounded). Fails when the time limit passes or `cancelled` says so; the child is killed.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                  std::chrono::milliseconds limit, const std::function<bool()>& cancelled,
                                  const std::function<void(std::string_view)>& on_stderr) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};
    Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};
    Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a plugin that tries to prompt reads end-of-file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own: it cannot read the terminal, and a kill reaches its children.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so the child does not inherit signals the calling thread has blocked.
    posix_spawnattr_setsigmask(&attr, &none);

    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write ends are closed right away; otherwise the read ends would never see
    // end-of-file after the child exits.
    out_write.reset();
    err_write.reset();
    if (rc != 0) return Error{"cannot run " + argv[0] + ": " + std::strerror(rc)};

    ProcessOutput result;
    auto deadline = Clock::now() + limit;
    std::optional<std::string> failure;
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        if (cancelled && cancelled()) {
            failure = "cancelled";
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failure = "timeout";
            break;
        }
        pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
        // poll ignores a negative descriptor, so a closed stream drops out. Waking at least every
        // 100 ms lets the cancel check run even while the child is silent.
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
        if (n < 0 && errno != EINTR) {
            failure = std::string("poll: ") + std::strerror(errno);
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // Zero bytes (end-of-file) or a read error closes that stream; the loop ends once both
            // are closed.
            if (got <= 0) {
                (i == 0 ? out_read : err_read).reset();
                continue;
            }
            std::string& into = i == 0 ? result.out : result.err;
            std::size_t cap = i == 0 ? MAX_STDOUT : MAX_STDERR;
            // Reading continues past the cap so that the child never blocks on a full pipe; e.g.
            // with stdout at the 1 MiB cap, keep is min(got, 0) = 0.
            std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got), cap - std::min(cap, into.size()));
            into.append(buffer, keep);
            // The callback gets every chunk of standard error, including what the cap drops.
            if (i == 1 && on_stderr && got > 0) on_stderr(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    // The child leads its own group (pgroup 0), so -pid reaches it and every process it started.
    if (failure) ::kill(-pid, SIGKILL);
    int status = 0;
    // The child is reaped on every path, after a kill as well, so it never stays a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure) return Error{*failure};
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<std::string> search_path(const std::string& command, std::string_view path) {
    while (true) {
        auto colon = path.find(':');
        std::string dir(path.substr(0, colon));
        // An empty PATH entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then
        // ., then /bin.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + command;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

// PATH as the user's login shell sets it; a program started from the desktop often has less.
const std::string& login_shell_path() {
    static std::once_flag once;
    static std::string path;
    // The shell runs once per process; if it fails the path stays empty and is not asked for
    // again.
    std::call_once(once, [] {
        std::string shell;
        if (const char* s = std::getenv("SHELL"); s && *s) shell = s;
        if (shell.empty()) {
            if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell) shell = pw->pw_shell;
        }
        // Only an absolute shell path is run, since run_process does no PATH search of its own.
        if (shell.empty() || shell.front() != '/') return;
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
        auto out = run_process({shell, "-l", "-c", "printf '%s' \"$PATH\""}, env,
                               std::chrono::duration_cast<std::chrono::milliseconds>(LOGIN_SHELL_LIMIT), {}, {});
        if (auto* o = std::get_if<ProcessOutput>(&out); o && o->exit_status == 0) {
            // Shell start-up files may print; PATH is the last line.
            auto nl = o->out.rfind('\n');
            path = nl == std::string::npos ? o->out : o->out.substr(nl + 1);
        }
    });
    return path;
}

std::string stderr_suffix(const std::string& err) {
    std::string text = trimmed(err);
    return text.empty() ? "" : std::string(PLUGIN_OUTPUT_MARKER) + text;
}

}  // namespace

std::string_view without_plugin_output(std::string_view message) {
    // Without the marker, find gives npos and the whole message is returned.
    return message.substr(0, message.find(PLUGIN_OUTPUT_MARKER));
}

std::optional<std::string> find_command(const std::string& command) {
    // A command containing a slash is returned as it stands, without checking that it exists.
    if (command.find('/') != std::string::npos) return command;
    const char* path = std::getenv("PATH");
    if (auto found = search_path(command, path ? path : "/usr/local/bin:/usr/bin:/bin")) return found;
    const std::string& shell_path = login_shell_path();
    // The login shell is only asked when the inherited PATH has no match.
    if (!shell_path.empty()) return search_path(command, shell_path);
    return std::nullopt;
}

std::string exec_info_json(const ExecConfig& exec, const Cluster& cluster) {
    json spec = {{"interactive", false}};
    if (exec.provide_cluster_info) {
        json c = {{"server", std::string(cluster.server.buffer())}};
        if (cluster.tls_server_name) c["tls-server-name"] = *cluster.tls_server_name;
        if (cluster.insecure_skip_tls_verify.value_or(false)) c["insecure-skip-tls-verify"] = true;
        if (cluster.proxy_url) c["proxy-url"] = *cluster.proxy_url;
        auto ca = get_from_b64data_or_file(cluster.certificate_authority_data, cluster.certificate_authority_file);
        // A CA that cannot be read is left out of the JSON rather than failing the plugin run.
        if (auto* pem = std::get_if<std::optional<std::string>>(&ca); pem && *pem)
            c["certificate-authority-data"] = base64_encode(**pem);
        spec["cluster"] = std::move(c);
    }
    json info = {{"apiVersion", exec.api_version}, {"kind", "ExecCredential"}, {"spec", std::move(spec)}};
    return info.dump();
}


Result<ExecCredential> parse_exec_credential(std::string_view output, const ExecConfig& exec) {
    // Parsing without exceptions: bad JSON comes back as a discarded value.
    json doc = json::parse(output, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Error{"the plugin's output is not an ExecCredential (JSON object)"};
    std::string version = doc.value("apiVersion", "");
    // The answer must name exactly the API version the configuration asked for.
    if (version != exec.api_version)
        return Error{"the plugin is configured to use API version " + exec.api_version + ", it returned version " +
                     (version.empty() ? "(none)" : version)};
    auto status = doc.find("status");
    if (status == doc.end() || !status->is_object()) return Error{"the plugin's ExecCredential has no status"};
    ExecCredential cred;
    auto text = [&](const char* key) -> std::string {
        auto it = status->find(key);
        // A missing or non-string field reads as empty, and the checks below treat it as absent.
        return it != status->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    cred.token = text("token");
    cred.client_certificate_pem = text("clientCertificateData");
    cred.client_key_pem = text("clientKeyData");
    // A certificate and its key must come together; a token may stand alone or beside them.
    if (cred.client_certificate_pem.empty() != cred.client_key_pem.empty())
        return Error{"the plugin's ExecCredential has a client certificate without key or a key without certificate"};
    if (cred.token.empty() && cred.client_certificate_pem.empty())
        return Error{"the plugin's ExecCredential has neither a token nor a client certificate"};
    if (auto exp = text("expirationTimestamp"); !exp.empty()) {
        cred.expiry = parse_rfc3339(exp);
        if (!cred.expiry) return Error{"the plugin's ExecCredential has an invalid expirationTimestamp"};
    }
    return cred;
}

Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const Cluster& cluster, const ExecRunOptions& options) {
    std::string name = "credential plugin \"" + exec.command + "\"";
    // Standard input is /dev/null, so a plugin that insists on a terminal cannot be served.
    if (exec.interactive_mode == "Always")
        return Error{name + " needs an interactive terminal (interactiveMode: Always), which a desktop program does "
                            "not have; run the command in a terminal first or change interactiveMode"};
    if (exec.api_version != "client.authentication.k8s.io/v1" &&
        exec.api_version != "client.authentication.k8s.io/v1beta1")
        return Error{name + ": unsupported apiVersion \"" + exec.api_version + "\""};
    auto path = find_command(exec.command);
    if (!path) {
        std::string text = name + ": executable \"" + exec.command + "\" not found";
        if (exec.install_hint && !trimmed(*exec.install_hint).empty()) text += "\n\n" + trimmed(*exec.install_hint);
        return Error{text};
    }
    std::vector<std::string> argv{*path};
    argv.insert(argv.end(), exec.args.begin(), exec.args.end());
    std::vector<std::string> env;
    // Inherited variables are dropped when the configuration sets the same name, and
    // KUBERNETES_EXEC_INFO is always dropped, so each name appears once with the configured value.
    auto overridden = [&](std::string_view entry) {
        auto eq = entry.find('=');
        std::string_view key = entry.substr(0, eq);
        if (key == "KUBERNETES_EXEC_INFO") return true;
        for (const auto& e : exec.env)
            if (e.name == key) return true;
        return false;
    };
    for (char** e = environ; e && *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    for (const auto& e : exec.env) env.push_back(e.name + "=" + e.value);
    env.push_back("KUBERNETES_EXEC_INFO=" + exec_info_json(exec, cluster));

    auto ran = run_process(argv, env, options.time_limit, options.cancelled, options.on_stderr);
    if (auto* err = std::get_if<Error>(&ran)) {
        // run_process reports timeout and cancellation as these bare words, and they are turned
        // into messages here. A limit of 300 s reads "5 minutes", while 90 s reads "90 seconds".
        if (err->message == "timeout") {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count();
            return Error{name + " did not answer within " +
                         (seconds >= 60 && seconds % 60 == 0 ? std::to_string(seconds / 60) + " minutes"
                                                             : std::to_string(seconds) + " seconds")};
        }
        if (err->message == "cancelled") return Error{name + " was cancelled"};
        return Error{name + ": " + err->message};
    }
    auto& out = std::get<ProcessOutput>(ran);
    // Standard output holds the secrets, so it is wiped on every return path from here, including
    // the errors below.
    struct Wipe {
        std::string& s;
        ~Wipe() { cleanse(s); }
    } wipe{out.out};
    if (out.exit_status != 0)
        return Error{name + " failed (" +
                     (out.exit_status < 0 ? std::string("ended by a signal") : "exit status " + std::to_string(out.exit_status)) +
                     ")" + stderr_suffix(out.err)};
    auto cred = parse_exec_credential(out.out, exec);
    if (auto* err = std::get_if<Error>(&cred)) return Error{name + ": " + err->message + stderr_suffix(out.err)};
    return cred;
}

}  // namespace corvane::kube

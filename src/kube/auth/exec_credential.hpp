#pragma once
// Credential plugins ("user.exec"): the program is run directly (no shell) with its arguments,
// standard input from /dev/null and KUBERNETES_EXEC_INFO in its environment, and prints an
// ExecCredential with a bearer token or a client certificate and key on standard output.
// Blocking; callers run it off the main thread.

#include "kube/config/kube_config.hpp"
#include "runtime/result.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::kube {

// A plugin's error ends with what it wrote on standard error, after this marker. The user sees
// it (a login may tell them what to do there); logs keep only what comes before it, because a
// plugin may print anything there, secrets included.
inline constexpr std::string_view PLUGIN_OUTPUT_MARKER = "\nThe plugin wrote: ";
// `message` without a plugin's output, for logs.
std::string_view without_plugin_output(std::string_view message);

struct ExecCredential {
    std::string token;                    // empty when the plugin gave a certificate
    std::string client_certificate_pem;
    std::string client_key_pem;
    std::optional<std::chrono::system_clock::time_point> expiry;  // absent: valid until a 401
};

struct ExecRunOptions {
    std::chrono::milliseconds time_limit = std::chrono::minutes(5);
    // Called with each piece of the plugin's standard error as it arrives (device-code logins
    // print their instructions there). Never logged.
    std::function<void(std::string_view)> on_stderr;
    std::function<bool()> cancelled;  // true: the plugin is stopped
};

// The ExecCredential for the plugin's KUBERNETES_EXEC_INFO: the same apiVersion,
// spec.interactive false, spec.cluster when the entry asks for cluster information.
std::string exec_info_json(const ExecConfig& exec, const Cluster& cluster);

// Reads the plugin's standard output; errors name what is wrong, never the output itself.
Result<ExecCredential> parse_exec_credential(std::string_view output, const ExecConfig& exec);


// Runs the plugin and reads its answer. Errors carry the plugin's standard error.
Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const Cluster& cluster, const ExecRunOptions& options);

// Where `command` is run from: itself when it holds a '/', else the first match on PATH, else on
// the PATH of the user's login shell (asked once per process, with a time limit).
std::optional<std::string> find_command(const std::string& command);

}  // namespace corvane::kube

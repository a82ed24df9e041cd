#pragma once
// The user's cluster configuration: the files named by KUBECONFIG merged, or ~/.kube/config;
// their records as plain data, the resolution and validation of a context, and the data they
// hold inline or by file name. Never written. (The client cache reads it only when it changed.)

#include "runtime/result.hpp"

#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kube {

// An extension's value, whatever its YAML shape, kept as text and never interpreted: a scalar as
// it stands, a mapping or a list as YAML.
struct Extension {
    std::string extension;
};

struct NamedExtension {
    std::string name;
    Extension extension;
};

struct Preferences {
    std::optional<bool> colors;
    std::optional<std::vector<NamedExtension>> extensions;
};

struct Cluster {
    boost::urls::url server;  // absolute; an authority with an empty path gets the path "/"
    std::optional<bool> insecure_skip_tls_verify;           // "insecure-skip-tls-verify"
    std::optional<std::string> tls_server_name;             // "tls-server-name": SNI and verified name
    std::optional<std::string> proxy_url;                   // "proxy-url": http(s) CONNECT proxy
    std::optional<std::string> certificate_authority_file;  // "certificate-authority"
    std::optional<std::string> certificate_authority_data;  // "certificate-authority-data" (base64)
    std::optional<std::vector<NamedExtension>> extensions;
};

struct NamedCluster {
    std::string name;
    Cluster cluster;
};

// One entry of a credential plugin's environment ("env": name/value pairs).
struct ExecEnvVar {
    std::string name;
    std::string value;
    bool operator==(const ExecEnvVar&) const = default;
};

// "user.exec": a program that prints an ExecCredential with a token or a client certificate.
struct ExecConfig {
    std::string command;  // resolved against the defining file's directory when it holds a '/'
    std::vector<std::string> args;  // "args" (null: none)
    std::vector<ExecEnvVar> env;    // "env" (null: none)
    std::string api_version;        // "apiVersion": client.authentication.k8s.io/v1 or /v1beta1
    std::optional<std::string> install_hint;  // "installHint"
    bool provide_cluster_info = false;        // "provideClusterInfo"
    std::string interactive_mode;             // "interactiveMode": Never, IfAvailable, Always (or empty)
    bool operator==(const ExecConfig&) const = default;
};

// "user.auth-provider": the removed built-in providers (gcp, azure, oidc); only its name is kept.
struct AuthProvider {
    std::string name;
};

// A user's credentials.
struct AuthInfo {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> token;
    std::optional<std::string> token_file;               // "tokenFile"
    std::optional<ExecConfig> exec;                      // "exec": credential plugin
    std::optional<AuthProvider> auth_provider;           // "auth-provider"
    std::optional<std::string> client_certificate_file;  // "client-certificate"
    std::optional<std::string> client_certificate_data;  // "client-certificate-data" (base64)
    std::optional<std::string> client_key_file;          // "client-key"
    std::optional<std::string> client_key_data;          // "client-key-data" (base64)
    std::optional<std::string> impersonate;
};

struct NamedAuthInfo {
    std::string name;
    AuthInfo user;
};

struct Context {
    std::string cluster;
    std::string user;
    std::optional<std::string> namespace_;
    std::optional<std::vector<NamedExtension>> extensions;
};

struct NamedContext {
    std::string name;
    Context context;
};

// One context resolved into copies of its cluster and user.
struct KubeContext {
    std::string name;
    Cluster cluster;
    AuthInfo user;
    std::optional<std::string> namespace_;
};

struct KubeConfig {
    std::optional<std::string> kind;
    std::optional<std::string> api_version;
    std::optional<Preferences> preferences;
    std::vector<NamedCluster> clusters;
    std::vector<NamedAuthInfo> users;
    std::vector<NamedContext> contexts;
    std::string current_context;
    std::optional<std::vector<NamedExtension>> extensions;

    // $HOME/.kube/config, or the user database's home directory when HOME is unset or empty.
    static Result<std::filesystem::path> default_path();
    // The files the configuration is read from: KUBECONFIG's ':'-separated entries when it is set
    // and not empty (empty entries and repeats left out, order kept), otherwise default_path().
    static Result<std::vector<std::filesystem::path>> paths();
    // The user's configuration: every existing file of paths() merged in order (the first file
    // defining a cluster, user or context name wins with its whole entry; the first non-empty
    // current-context wins). A listed file that is missing is skipped; one that cannot be read or
    // parsed fails with its name. Fails, naming the files, when none of them exists.
    static Result<KubeConfig> load_default();
    // Reads and parses one file; relative paths in it become absolute against its directory.
    static Result<KubeConfig> load(const std::filesystem::path& path);
    // Parses the text of a configuration file: exactly one YAML document. Every section may be
    // absent (a file may hold only a part of a merged configuration).
    static Result<KubeConfig> parse(std::string_view text);

    // Adds the entries of a later file: names this configuration already has are left out,
    // current-context and the other single values are taken only where still absent or empty.
    void merge(KubeConfig later);
    // Makes the relative file names (certificate authority, client certificate and key, token
    // file, a plugin command holding a '/') absolute against `dir`.
    void resolve_paths(const std::filesystem::path& dir);

    // Resolves a context by its exact name; unknown or doubled entries fail, and so do users
    // that kubectl would refuse (a removed auth-provider, an incomplete credential plugin).
    Result<KubeContext> context(std::string_view name) const;
};

// The home directory: HOME when set and not empty, otherwise the user database entry of the
// current user id. Fails with "Could not determine home dir!".
Result<std::filesystem::path> home_dir();

// Inline base64 `data` wins over the file named by `file` (relative to the working directory;
// loaded configurations hold absolute names); absent when both are. The result must be UTF-8
// text. File failures name the file.
Result<std::optional<std::string>> get_from_b64data_or_file(const std::optional<std::string>& data,
                                                            const std::optional<std::string>& file);

// Configuration files read so far by this process (the benchmark counts them).
std::uint64_t config_files_read();

}  // namespace corvane::kube

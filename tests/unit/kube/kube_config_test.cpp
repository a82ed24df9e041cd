/*
 * Tests the kubeconfig loader through its public calls: parsing YAML text into KubeConfig records,
 * finding and merging the files named by KUBECONFIG or the home directory, resolving a context
 * name into its cluster, user and namespace, and turning inline base64 or file credentials into
 * text, certificates and keys. Every call returns a Result that the tests unwrap with ok() or read
 * with error_of(). The helper types pin HOME, KUBECONFIG and a temporary directory for the length
 * of one scope and restore them in their destructors, so no test leaks environment or files into
 * the next. Most tests go through the same order: parse or load, then context(), then the
 * credential helpers.
 */
#include "kube/config/kube_config.hpp"
#include "kube/transport/tls_material.hpp"

#include "fake_api_server.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

using namespace corvane::kube;
using corvane::Error;
using corvane::Result;
using corvane::kube::testing::base64;
using corvane::kube::testing::error_of;
using corvane::kube::testing::ok;
using corvane::kube::testing::read_text;
using corvane::kube::testing::test_certs;
namespace fs = std::filesystem;

namespace {

// A temporary directory that is removed again.
struct ConfigDir {
    // The created directory; the destructor deletes it together with everything the test wrote
    // below it.
    fs::path path;
    ConfigDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array and not a pointer to a string literal.
        char tmpl[] = "/tmp/corvane-kube-config-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~ConfigDir() { fs::remove_all(path); }
    // Writes text to a file under the directory and returns its full path, so tests can pass that
    // path straight to the loader.
    fs::path write(const std::string& name, const std::string& text) const {
        // Creates any missing intermediate directories, so nested names such as "conf/config" or
        // ".kube/config" can be written directly.
        fs::create_directories((path / name).parent_path());
        // Binary mode writes the bytes unchanged, which the non-UTF-8 fixture with its embedded
        // NUL needs; the temporary stream is flushed and closed at the end of this statement,
        // before the path is returned.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

// Sets or unsets an environment variable for one test.
struct ScopedEnv {
    // The variable this object controls, kept so the destructor can restore it.
    std::string name;
    // Empty when the variable was unset beforehand, so restoring can tell "unset" apart from "set
    // to an empty string".
    std::optional<std::string> saved;
    ScopedEnv(std::string var, const char* value) : name(std::move(var)) {
        // The old value is copied out before setenv runs, because setenv may invalidate the
        // pointer getenv returned.
        if (const char* h = std::getenv(name.c_str())) saved = h;
        // A null value unsets the variable while an empty string sets it to empty; tests such as
        // the KUBECONFIG list cases rely on those two being different.
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        // Puts back the exact earlier state: the saved value, or no variable at all.
        if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// Pins HOME and unsets KUBECONFIG, so every default path is derived from HOME alone.
struct ScopedHome {
    // Members are built in declaration order, HOME first and then KUBECONFIG, and restored in the
    // reverse order.
    ScopedEnv home, kubeconfig{"KUBECONFIG", nullptr};
    explicit ScopedHome(const char* value) : home("HOME", value) {}
};

// Root of the checked-in kubeconfig fixtures used by the fixture and merge tests.
const fs::path KUBECONFIGS = fs::path(CORVANE_FIXTURES_DIR) / "kubeconfigs";

// Home directory of the current user taken from the user database, or an empty string when the uid
// has no entry; used as the expected fallback when HOME is empty or unset.
std::string passwd_home() {
    passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_dir : "";
}

// Returns the certificate's subject common name; the zero-filled buffer yields an empty string
// when there is no such entry and truncates longer names to 255 characters.
std::string common_name(X509* cert) {
    char buf[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
    return buf;
}

// Sets every field the records read, plus one unknown top-level key, so a single parse checks both
// full coverage and that unknown keys are skipped instead of rejected.
const char* FULL_CONFIG = R"(
apiVersion: v1
kind: Config
preferences:
  colors: true
  extensions:
  - name: pref-ext
    extension: {extension: "payload"}
clusters:
- name: prod
  cluster:
    server: https://k8s.example.com:6443
    insecure-skip-tls-verify: false
    certificate-authority: /etc/ca.pem
    certificate-authority-data: Q0E=
    extensions:
    - name: c-ext
      extension:
        extension: text
- name: rancher
  cluster:
    server: https://rancher.example.com/k8s/clusters/c-1
users:
- name: alice
  user:
    username: alice
    password: hunter2
    token: abc
    tokenFile: /tmp/token
    client-certificate: /tmp/a.crt
    client-certificate-data: Q0VSVA==
    client-key: /tmp/a.key
    client-key-data: S0VZ
    impersonate: bob
    exec: {command: some-plugin, apiVersion: client.authentication.k8s.io/v1}
    auth-provider: {name: oidc}
contexts:
- name: prod
  context:
    cluster: prod
    user: alice
    namespace: team-a
    extensions: []
- name: rancher
  context: {cluster: rancher, user: alice}
current-context: prod
some-future-key: {nested: [1, 2, 3]}
)";

}  // namespace

TEST(KubeConfigLoad, ReadsEveryRecordAndIgnoresUnknownKeys) {
    const KubeConfig& cfg = ok(KubeConfig::parse(FULL_CONFIG));
    EXPECT_EQ(cfg.kind, "Config");
    EXPECT_EQ(cfg.api_version, "v1");
    ASSERT_TRUE(cfg.preferences);
    EXPECT_EQ(cfg.preferences->colors, true);
    ASSERT_EQ(cfg.preferences->extensions->size(), 1u);
    // An extension payload is kept as YAML text re-emitted in flow style, so the quotes of the
    // input do not survive.
    EXPECT_EQ(cfg.preferences->extensions->at(0).extension.extension, "{extension: payload}");
    ASSERT_EQ(cfg.clusters.size(), 2u);
    const Cluster& prod = cfg.clusters[0].cluster;
    EXPECT_EQ(prod.server.buffer(), "https://k8s.example.com:6443/");  // empty path becomes "/"
    EXPECT_EQ(prod.insecure_skip_tls_verify, false);
    EXPECT_EQ(prod.certificate_authority_file, "/etc/ca.pem");
    EXPECT_EQ(prod.certificate_authority_data, "Q0E=");
    EXPECT_EQ(prod.extensions->at(0).name, "c-ext");
    EXPECT_EQ(cfg.clusters[1].cluster.server.buffer(), "https://rancher.example.com/k8s/clusters/c-1");
    // at() instead of [] so an empty user list fails the test instead of reading out of range.
    const AuthInfo& u = cfg.users.at(0).user;
    EXPECT_EQ(u.username, "alice");
    EXPECT_EQ(u.password, "hunter2");
    EXPECT_EQ(u.token, "abc");
    EXPECT_EQ(u.token_file, "/tmp/token");
    EXPECT_EQ(u.client_certificate_file, "/tmp/a.crt");
    EXPECT_EQ(u.client_certificate_data, "Q0VSVA==");
    EXPECT_EQ(u.client_key_file, "/tmp/a.key");
    EXPECT_EQ(u.client_key_data, "S0VZ");
    EXPECT_EQ(u.impersonate, "bob");
    // Parsing keeps exec and auth-provider side by side; only resolving a context refuses an
    // auth-provider, as the context tests show.
    ASSERT_TRUE(u.exec && u.auth_provider);
    EXPECT_EQ(u.exec->command, "some-plugin");
    EXPECT_EQ(u.auth_provider->name, "oidc");
    EXPECT_EQ(cfg.contexts.at(0).context.namespace_, "team-a");
    EXPECT_EQ(cfg.current_context, "prod");
}

TEST(KubeConfigLoad, OptionalKeysMayBeAbsent) {
    const KubeConfig& cfg = ok(KubeConfig::parse(R"(
clusters: [{name: c, cluster: {server: "https://10.0.0.1"}}]
users: [{name: u, user: {}}]
contexts: [{name: x, context: {cluster: c, user: u}}]
current-context: does-not-exist
)"));
    // Absent optional keys stay empty optionals instead of default values, so a caller can tell an
    // absent key from an empty one.
    EXPECT_FALSE(cfg.kind || cfg.api_version || cfg.preferences || cfg.extensions);
    EXPECT_FALSE(cfg.users[0].user.token);
    // namespace_ takes a trailing underscore because namespace is a C++ keyword.
    EXPECT_FALSE(cfg.contexts[0].context.namespace_);
    // A current-context that names nothing loads; only resolving it fails.
    EXPECT_EQ(error_of(cfg.context(cfg.current_context)), "unknown context does-not-exist");
}

// Each case changes one piece of an otherwise valid file; errors are matched as substrings because
// the messages carry a location prefix such as "users[0].user" that names the record at fault.
TEST(KubeConfigLoad, RejectsFilesThatDoNotMatchTheRecords) {
    const std::string ctx = "contexts: [{name: x, context: {cluster: c, user: u}}]\ncurrent-context: x\n";
    const std::string users = "users: [{name: u, user: {}}]\n";
    const std::string clusters = "clusters: [{name: c, cluster: {server: 'https://h'}}]\n";
    struct Case {
        std::string name, yaml, error;
    };
    const std::vector<Case> cases = {
        {"server absent", "clusters: [{name: c, cluster: {}}]\n" + users + ctx,
         "clusters[0].cluster: missing field `server`"},
        {"context without user", clusters + users + "contexts: [{name: x, context: {cluster: c}}]\ncurrent-context: x\n",
         "contexts[0].context: missing field `user`"},
        {"top-level key twice", clusters + users + users + ctx, "duplicate field `users`"},
        {"nested key twice", clusters + "users: [{name: u, user: {token: a, token: b}}]\n" + ctx,
         "users[0].user: duplicate field `token`"},
        {"server not an absolute URL", "clusters: [{name: c, cluster: {server: /api}}]\n" + users + ctx,
         "invalid absolute URL"},
        {"plugin argument not a text", clusters + "users: [{name: u, user: {exec: {args: [[a]]}}}]\n" + ctx,
         "users[0].user.exec.args[0]: invalid type: a sequence, expected a string"},
        {"list of the wrong type", "clusters: text\n" + users + ctx, "invalid type: a scalar, expected a sequence"},
        {"boolean of the wrong type",
         "clusters: [{name: c, cluster: {server: 'https://h', insecure-skip-tls-verify: maybe}}]\n" + users + ctx,
         "expected a boolean"},
        {"record of the wrong type", clusters + "users: [{name: u, user: [token]}]\n" + ctx,
         "users[0].user: invalid type: a sequence, expected a mapping"},
        {"two documents", clusters + users + ctx + "---\n" + clusters + users + ctx, "more than one document"},
        {"broken second document", clusters + users + ctx + "---\n[unclosed\n", "yaml-cpp"},
        {"not YAML", "clusters: [\n", "yaml-cpp"},
        {"not UTF-8", clusters + users + ctx + "# \xff\xfe\n", "UTF-8"},
    };
    // Every case has to fail: error_of on a successful result gives an empty string, which
    // contains none of the expected texts.
    for (const auto& c : cases) {
        auto result = KubeConfig::parse(c.yaml);
        EXPECT_NE(error_of(result).find(c.error), std::string::npos)
            << c.name << ": got \"" << error_of(result) << "\", want \"" << c.error << "\"";
    }
}

TEST(KubeConfigLoad, StrayCommaOutsideAFlowCollectionFailsInsteadOfHanging) {
    // The YAML library reported an empty document at such a comma again and again without moving
    // on: parsing never ended and took all the memory. Checked on a thread of its own so that a
    // hang fails this test at once instead of filling the memory.
    const std::string valid = "clusters: []\nusers: []\ncontexts: []\ncurrent-context: ''\n";
    // Stray commas at the start of a stream, before a key, after a block sequence, after a
    // document marker and after an explicit document end that follows a valid document.
    const std::vector<std::string> texts = {",", ", clusters: []", "- a\n,", "---\n,\n", "---\n" + valid + "...\n,"};
    for (const std::string& text : texts) {
        // The promise is held in a shared_ptr copied into the thread, so it stays alive while a
        // hung parse runs on after this loop iteration has ended.
        auto done = std::make_shared<std::promise<Result<KubeConfig>>>();
        auto result = done->get_future();
        // Detached because a hung thread can never be joined; a timeout ends the whole process
        // instead.
        std::thread([done, text] { done->set_value(KubeConfig::parse(text)); }).detach();
        // Twenty seconds leaves a correct parse plenty of room, even on a slow or busy build
        // machine.
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "parsing \"%s\" does not end\n", text.c_str());
            std::abort();
        }
        // Each text has to give an error; an empty message would mean it was accepted or failed
        // silently.
        EXPECT_FALSE(error_of(result.get()).empty()) << text;
    }
}

TEST(KubeConfigLoad, ReadsLeniently) {
    // What kubectl accepts: null lists, absent sections (a part of a merged configuration), an
    // empty file, extensions of any shape, a user without a body.
    struct Case {
        const char* name;
        std::string yaml;
    };
    // Every case here has to load without error; the cases need no field checks because they are
    // incomplete on purpose.
    for (const auto& c : std::vector<Case>{
             {"null lists", "clusters: null\nusers: null\ncontexts: null\ncurrent-context: ''\n"},
             {"no sections", "kind: Config\n"},
             {"empty file", ""},
             {"only comments", "# nothing yet\n"},
             {"only users", "users: [{name: u, user: {token: t}}]\n"},
             {"null user body", "users: [{name: u, user: null}]\n"},
             {"extension written as a mapping",
              "clusters: [{name: c, cluster: {server: 'https://h', extensions: [{name: e, extension: "
              "{last-update: today, provider: some-tool}}]}}]\n"},
             {"extension payloads of every shape",
              "extensions: [{name: a, extension: [x, y]}, {name: b, extension: 3}, {name: c}, {extension: {x: {y: z}}}]\n"},
         }) {
        auto result = KubeConfig::parse(c.yaml);
        EXPECT_FALSE(corvane::is_error(result)) << c.name << ": " << error_of(result);
    }
    // A mapping payload is re-emitted as flow YAML with its keys kept in input order.
    const KubeConfig& cfg = ok(KubeConfig::parse(
        "clusters: [{name: c, cluster: {server: 'https://h', extensions: [{name: e, extension: {provider: p, version: v1}}]}}]\n"));
    EXPECT_EQ(cfg.clusters[0].cluster.extensions->at(0).extension.extension, "{provider: p, version: v1}");
    // An absent current-context reads as an empty string rather than an error.
    EXPECT_TRUE(cfg.current_context.empty());
}

// The files as the tools write them, each resolved at its current context.
TEST(KubeConfigFixtures, ToolWrittenFilesResolve) {
    // The lambda copies the loaded configuration out of the Result, so each local below owns its
    // own value.
    auto load = [](const char* file) { return ok(KubeConfig::load(KUBECONFIGS / file)); };

    KubeConfig minikube = load("minikube.yaml");
    KubeContext mk = ok(minikube.context(minikube.current_context));
    // The fixture names these files relatively; loading rewrites them against the fixture file's
    // own directory.
    EXPECT_EQ(mk.cluster.certificate_authority_file, (KUBECONFIGS / "ca.crt").string());
    EXPECT_EQ(mk.user.client_certificate_file, (KUBECONFIGS / "profiles/minikube/client.crt").string());
    EXPECT_EQ(mk.user.client_key_file, (KUBECONFIGS / "profiles/minikube/client.key").string());
    EXPECT_NE(mk.cluster.extensions->at(0).extension.extension.find("provider: minikube.sigs.k8s.io"),
              std::string::npos);
    EXPECT_EQ(mk.namespace_, "default");
    // The certificate files are not there: the message names the file.
    EXPECT_EQ(error_of(client_certificate(mk.user)),
              "Unable to open file " + (KUBECONFIGS / "profiles/minikube/client.crt").string() +
                  ": No such file or directory.");

    KubeConfig kind = load("kind.yaml");
    KubeContext kd = ok(kind.context("kind-kind"));
    EXPECT_EQ(kd.cluster.server.buffer(), "https://127.0.0.1:39391/");
    EXPECT_TRUE(kd.user.client_certificate_data && kd.user.client_key_data && kd.cluster.certificate_authority_data);

    // Context names containing colons and slashes are looked up by exact string equality.
    const std::string arn = "arn:aws:eks:us-west-2:111122223333:cluster/demo";
    KubeConfig eks = load("eks.yaml");
    EXPECT_EQ(eks.current_context, arn);
    KubeContext ek = ok(eks.context(arn));
    ASSERT_TRUE(ek.user.exec);
    EXPECT_EQ(ek.user.exec->command, "aws");  // a bare name stays a name to look up on PATH
    EXPECT_EQ(ek.user.exec->args,
              (std::vector<std::string>{"--region", "us-west-2", "eks", "get-token", "--cluster-name", "demo",
                                        "--output", "json"}));
    EXPECT_EQ(ek.user.exec->env, (std::vector<ExecEnvVar>{{"AWS_PROFILE", "dev"}}));
    EXPECT_EQ(ek.user.exec->api_version, "client.authentication.k8s.io/v1beta1");
    EXPECT_EQ(ek.user.exec->interactive_mode, "IfAvailable");  // v1beta1's default
    EXPECT_FALSE(ek.user.exec->provide_cluster_info);

    KubeConfig gke = load("gke.yaml");
    KubeContext gk = ok(gke.context(gke.current_context));
    ASSERT_TRUE(gk.user.exec);
    EXPECT_EQ(gk.user.exec->command, "gke-gcloud-auth-plugin");
    EXPECT_TRUE(gk.user.exec->args.empty() && gk.user.exec->env.empty());
    EXPECT_TRUE(gk.user.exec->provide_cluster_info);
    // rfind(prefix, 0) == 0 is a starts-with check: it only searches for a match at position 0.
    EXPECT_EQ(gk.user.exec->install_hint.value_or("").rfind("Install gke-gcloud-auth-plugin for use with kubectl", 0), 0u);

    KubeConfig aks = load("aks.yaml");
    KubeContext ak = ok(aks.context("demo"));
    ASSERT_TRUE(ak.user.exec);
    EXPECT_EQ(ak.user.exec->command, "kubelogin");
    EXPECT_EQ(ak.user.exec->args.at(2), "devicecode");
    EXPECT_TRUE(ak.user.exec->env.empty());
    EXPECT_NE(ak.user.exec->install_hint.value_or("").find("kubelogin is not installed"), std::string::npos);

    KubeConfig openshift = load("openshift.yaml");
    // Context names with slashes, colons and an "@" resolve exactly like plain names.
    KubeContext admin = ok(openshift.context("default/api-crc-testing:6443/kube:admin"));
    EXPECT_EQ(admin.user.token, "sha256~corvane-fake-api-token-7Q3XzK");
    EXPECT_EQ(admin.cluster.insecure_skip_tls_verify, true);
    KubeContext reader = ok(openshift.context("team-a/reader@api-crc-testing"));
    EXPECT_EQ(reader.user.token_file, (KUBECONFIGS / "secrets/reader.token").string());
    EXPECT_EQ(reader.namespace_, "team-a");
}

// Unset or empty KUBECONFIG falls back to HOME/.kube/config; otherwise the value is split on ':',
// empty entries are dropped and later duplicates are skipped. For example, "/a::rel/b:/a:" splits
// into "/a", "", "rel/b", "/a" and "", which leaves "/a" and "rel/b". A lone ":" leaves no names
// at all, and then there is no fallback to the home file.
TEST(KubeConfigFiles, KubeconfigListsTheFilesElseTheHomeFile) {
    ScopedEnv home("HOME", "/some/home");
    struct Case {
        const char* value;
        std::vector<fs::path> paths;
    };
    for (const auto& c : std::vector<Case>{
             {nullptr, {"/some/home/.kube/config"}},
             {"", {"/some/home/.kube/config"}},
             {"/a", {"/a"}},
             {"/a::rel/b:/a:", {"/a", "rel/b"}},
             {":", {}},
         }) {
        ScopedEnv kubeconfig("KUBECONFIG", c.value);
        // The expected paths keep relative entries relative; they are not turned into absolute
        // paths at this stage.
        EXPECT_EQ(ok(KubeConfig::paths()), c.paths) << (c.value ? c.value : "(unset)");
    }
}

// The list names a missing file, a, an empty entry, b by a relative name and c. The missing file
// is skipped because other files in the list exist, and for every name the first file that defines
// it wins.
TEST(KubeConfigFiles, MergesInOrderAndTheFirstDefinitionWins) {
    ConfigDir dir;
    for (const char* name : {"a.yaml", "b.yaml", "c.yaml"})
        fs::copy_file(KUBECONFIGS / "merge" / name, dir.path / name);
    fs::create_directory(dir.path / "elsewhere");
    // Moving b means its relative entry only resolves when the working directory is the temporary
    // directory.
    fs::rename(dir.path / "b.yaml", dir.path / "elsewhere/b.yaml");
    const std::string list = (dir.path / "missing.yaml").string() + ":" + (dir.path / "a.yaml").string() + "::" +
                             "elsewhere/b.yaml:" + (dir.path / "c.yaml").string();
    // HOME points into the temporary directory so no real configuration of the user running the
    // tests can leak in; KUBECONFIG is set after ScopedHome has cleared it.
    ScopedHome home(dir.path.c_str());
    ScopedEnv kubeconfig("KUBECONFIG", list.c_str());
    fs::path saved = fs::current_path();
    fs::current_path(dir.path);  // the relative entry names a file under the working directory
    auto result = KubeConfig::load_default();
    // The working directory is restored before any check runs, so later tests run in the original
    // directory whatever this test's result.
    fs::current_path(saved);
    const KubeConfig& cfg = ok(result);

    EXPECT_EQ(cfg.current_context, "dev");  // b's is empty, c's comes later
    KubeContext dev = ok(cfg.context("dev"));
    EXPECT_EQ(dev.cluster.server.buffer(), "https://dev.example.com:6443/");  // a's, not c's
    // The path lies under the temporary directory, so the relative name was resolved against the
    // directory of the file that defined it, not against the working directory.
    EXPECT_EQ(dev.cluster.certificate_authority_file, (dir.path / "certs/ca.crt").string());
    EXPECT_EQ(dev.user.token, "sha256~corvane-fake-api-token-7Q3XzK");  // b's, not c's
    // Names only c defines are there; those defined earlier are not doubled.
    EXPECT_EQ(ok(cfg.context("prod")).cluster.server.buffer(), "https://prod.example.com:6443/");
    // Names defined in several files appear once, so the merged lists hold one record per distinct
    // name.
    EXPECT_EQ(cfg.clusters.size(), 2u);
    EXPECT_EQ(cfg.users.size(), 1u);
    EXPECT_EQ(cfg.contexts.size(), 2u);
}

TEST(KubeConfigFiles, FailuresNameTheFiles) {
    ConfigDir dir;
    const fs::path good = dir.write("good.yaml", "current-context: x\n");
    const fs::path broken = dir.write("broken.yaml", "clusters: [\n");
    const fs::path unreadable = dir.write("unreadable.yaml", "current-context: y\n");
    // With no permission bits, opening the file fails for any user other than root.
    fs::permissions(unreadable, fs::perms::none);
    const fs::path missing = dir.path / "missing.yaml";
    ScopedHome home(dir.path.c_str());
    struct Case {
        std::string kubeconfig, error;
    };
    // A broken file is reported with its path as a prefix; when every listed file is missing, one
    // message lists them all; a single missing name gives that file's own open error; empty
    // KUBECONFIG reports the home default file; and a list of only separators gives its own
    // message.
    std::vector<Case> cases = {
        {good.string() + ":" + broken.string(), broken.string() + ": yaml-cpp"},
        {missing.string() + ":" + (dir.path / "also-missing").string(),
         "None of the cluster configuration files exists: " + missing.string() + ", " +
             (dir.path / "also-missing").string()},
        {missing.string(), missing.string() + ": No such file or directory"},
        {"", (dir.path / ".kube/config").string() + ": No such file or directory"},
        {"::", "KUBECONFIG names no cluster configuration file"},
    };
    if (::geteuid() != 0)  // root reads any file
        cases.push_back({good.string() + ":" + unreadable.string(), unreadable.string() + ": Permission denied"});
    for (const auto& c : cases) {
        ScopedEnv kubeconfig("KUBECONFIG", c.kubeconfig.c_str());
        std::string got = error_of(KubeConfig::load_default());
        // A prefix match: the messages may carry further detail after the part checked.
        EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.kubeconfig << ": got \"" << got << "\"";
    }
}

// Relative names of credential files and of exec commands are resolved against the directory of
// the defining file; absolute names, and commands without a directory part, are left untouched.
TEST(KubeConfigFiles, RelativeNamesFollowTheDefiningFile) {
    ConfigDir dir;
    const fs::path file = dir.write("conf/config", R"(
clusters: [{name: c, cluster: {server: "https://h", certificate-authority: ../ca.pem}}]
users:
- {name: rel, user: {client-certificate: a.crt, client-key: keys/a.key, tokenFile: tok, exec: {command: bin/plugin, apiVersion: v, interactiveMode: Never}}}
- {name: abs, user: {client-certificate: /abs/a.crt, exec: {command: on-path, apiVersion: v, interactiveMode: Never}}}
contexts: [{name: rel, context: {cluster: c, user: rel}}, {name: abs, context: {cluster: c, user: abs}}]
)");
    const KubeConfig& cfg = ok(KubeConfig::load(file));
    const fs::path conf = dir.path / "conf";
    KubeContext rel = ok(cfg.context("rel"));
    // The joined path keeps its ".." unnormalised, so the expected value is built the same way.
    EXPECT_EQ(rel.cluster.certificate_authority_file, (conf / "../ca.pem").string());
    EXPECT_EQ(rel.user.client_certificate_file, (conf / "a.crt").string());
    EXPECT_EQ(rel.user.client_key_file, (conf / "keys/a.key").string());
    EXPECT_EQ(rel.user.token_file, (conf / "tok").string());
    // A command with a directory part counts as a path, so it is resolved like the files.
    EXPECT_EQ(rel.user.exec->command, (conf / "bin/plugin").string());
    KubeContext abs = ok(cfg.context("abs"));
    EXPECT_EQ(abs.user.client_certificate_file, "/abs/a.crt");
    // A bare command name stays as written, to be looked up on PATH later.
    EXPECT_EQ(abs.user.exec->command, "on-path");
}

// These configurations all parse; only context() refuses them, with a message that names both the
// user and the context and then gives a hint.
TEST(KubeConfigContext, RefusesUsersKubectlRefuses) {
    const std::string head = "clusters: [{name: c, cluster: {server: 'https://h'}}]\n"
                             "contexts: [{name: ctx, context: {cluster: c, user: 'u:1'}}]\n"
                             "users: [{name: 'u:1', user: ";
    struct Case {
        const char* name;
        std::string user, error;
    };
    // The user name contains a colon and is quoted in the message, so names with odd characters
    // stay readable in errors.
    const std::string who = "user \"u:1\" of context \"ctx\"";
    for (const auto& c : std::vector<Case>{
             {"gcp", "{auth-provider: {name: gcp, config: {access-token: x}}}", "gke-gcloud-auth-plugin"},
             {"azure", "{auth-provider: {name: azure}}", "kubelogin convert-kubeconfig"},
             {"oidc", "{auth-provider: {name: oidc, config: {id-token: x}}}", "OIDC credential plugin"},
             {"other provider", "{auth-provider: {name: custom}}", "\"custom\", which is no longer supported"},
             {"no command", "{exec: {apiVersion: client.authentication.k8s.io/v1beta1}}", "names no command"},
             {"no apiVersion", "{exec: {command: p, interactiveMode: Never}}", "has no apiVersion"},
             {"v1 without interactiveMode", "{exec: {command: p, apiVersion: client.authentication.k8s.io/v1}}",
              "has no interactiveMode"},
             {"unknown interactiveMode",
              "{exec: {command: p, apiVersion: client.authentication.k8s.io/v1, interactiveMode: Sometimes}}",
              "invalid interactiveMode \"Sometimes\""},
             {"env without name",
              "{exec: {command: p, apiVersion: client.authentication.k8s.io/v1beta1, env: [{value: x}]}}",
              "env entry without a name"},
         }) {
        // The closing braces and bracket finish the user mapping and the users list that head
        // leaves open.
        const KubeConfig& cfg = ok(KubeConfig::parse(head + c.user + "}]\n"));
        std::string got = error_of(cfg.context("ctx"));
        EXPECT_NE(got.find(who), std::string::npos) << c.name << ": " << got;
        EXPECT_NE(got.find(c.error), std::string::npos) << c.name << ": " << got;
    }
    // Always is kept: the client refuses it with its own message.
    const KubeConfig& always = ok(KubeConfig::parse(
        head + "{exec: {command: p, apiVersion: client.authentication.k8s.io/v1, interactiveMode: Always}}}]\n"));
    // The Always mode survives resolution unchanged.
    EXPECT_EQ(ok(always.context("ctx")).user.exec->interactive_mode, "Always");
}

// Lookups compare exact, case-sensitive names, and two records with the same name are ambiguous
// even when their bodies are identical.
TEST(KubeConfigContext, ResolvesByExactNameAndReportsTheRequestedName) {
    const KubeConfig& cfg = ok(KubeConfig::parse(R"(
clusters:
- {name: c1, cluster: {server: "https://one"}}
- {name: twice, cluster: {server: "https://a"}}
- {name: twice, cluster: {server: "https://a"}}
users:
- {name: u1, user: {token: t1}}
- {name: dup-user, user: {}}
- {name: dup-user, user: {}}
contexts:
- {name: good, context: {cluster: c1, user: u1, namespace: ns1}}
- {name: same, context: {cluster: c1, user: u1}}
- {name: same, context: {cluster: c1, user: u1}}
- {name: no-cluster, context: {cluster: missing, user: u1}}
- {name: two-clusters, context: {cluster: twice, user: u1}}
- {name: no-user, context: {cluster: c1, user: missing}}
- {name: two-users, context: {cluster: c1, user: dup-user}}
current-context: good
)"));
    const KubeContext& good = ok(cfg.context("good"));
    EXPECT_EQ(good.name, "good");
    EXPECT_EQ(good.cluster.server.buffer(), "https://one/");
    EXPECT_EQ(good.user.token, "t1");
    EXPECT_EQ(good.namespace_, "ns1");

    struct Case {
        const char* name;
        const char* error;
    };
    // Each error names the context that was requested, not the missing record: context
    // "no-cluster" points at cluster "missing", yet the message says "unknown cluster no-cluster".
    for (auto [name, error] : {Case{"Good", "unknown context Good"}, Case{"same", "ambiguous context same"},
                               Case{"no-cluster", "unknown cluster no-cluster"},
                               Case{"two-clusters", "ambiguous cluster two-clusters"},
                               Case{"no-user", "unknown auth-info no-user"},
                               Case{"two-users", "ambiguous auth-info two-users"}})
        EXPECT_EQ(error_of(cfg.context(name)), error) << name;
}

// default_path is HOME/.kube/config; only when HOME is empty or unset does it fall back to the
// user database.
TEST(KubeConfigPath, HomeFromEnvironmentElseUserDatabase) {
    {
        ScopedHome home("/some/home");
        EXPECT_EQ(ok(KubeConfig::default_path()), fs::path("/some/home/.kube/config"));
    }
    // A precondition of the loop below: without a user database entry the expected path would be
    // meaningless.
    ASSERT_FALSE(passwd_home().empty());
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        ScopedHome home(value);
        EXPECT_EQ(ok(KubeConfig::default_path()), fs::path(passwd_home()) / ".kube" / "config");
    }
}

TEST(KubeConfigPath, LoadDefaultReadsTheFileUnderHome) {
    ConfigDir dir;
    ScopedHome home(dir.path.c_str());
    // With KUBECONFIG unset, a missing home file gives its path followed by the system error text.
    EXPECT_EQ(error_of(KubeConfig::load_default()), (dir.path / ".kube/config").string() + ": No such file or directory");
    dir.write(".kube/config", "clusters: []\nusers: []\ncontexts: []\ncurrent-context: x\n");
    EXPECT_EQ(ok(KubeConfig::load_default()).current_context, "x");
}

// Inline data takes precedence, so the file is not opened at all and may even be missing. The
// base64 decoder tolerates line breaks but rejects bad characters, missing padding and data after
// padding. The decoded bytes must be UTF-8. Neither source gives an empty optional, while empty
// data gives an empty string.
TEST(KubeConfigData, InlineDataWinsOverTheFileAndMustBeUtf8Text) {
    ConfigDir dir;
    fs::path text_file = dir.write("text.pem", "from the file");
    // Built with an explicit length of three so the embedded NUL stays part of the file contents.
    fs::path binary_file = dir.write("binary.pem", std::string("\xff\xfe\x00", 3));
    const std::optional<std::string> none;
    using Opt = std::optional<std::string>;
    struct Case {
        const char* name;
        Opt data, file;
        Result<Opt> expected;
    };
    const std::vector<Case> cases = {
        {"data wins over a missing file", base64("inline"), "/does/not/exist", Opt("inline")},
        {"data wins over a readable file", base64("inline"), text_file.string(), Opt("inline")},
        {"line breaks inside base64", "aW5s\naW5l\n", none, Opt("inline")},
        {"file alone", none, text_file.string(), Opt("from the file")},
        {"neither", none, none, Opt()},
        {"empty data", "", none, Opt("")},
        {"invalid base64", "not base64!", none, Error{"Unable to decode base64."}},
        {"missing padding", "aW5saW5", none, Error{"Unable to decode base64."}},
        {"dash is not base64", "-aW5s", none, Error{"Unable to decode base64."}},
        {"data after padding", "aQ==aW5s", none, Error{"Unable to decode base64."}},
        {"decoded bytes not UTF-8", base64("\xc3\x28"), none, Error{"Unable to convert to string."}},
        {"missing file", none, "/does/not/exist", Error{"Unable to open file /does/not/exist: No such file or directory."}},
        {"file not UTF-8", none, binary_file.string(), Error{"File data is not UTF-8: " + binary_file.string() + "."}},
    };
    // Results are compared whole, so both success values and error messages have to match exactly.
    for (const auto& c : cases) EXPECT_EQ(get_from_b64data_or_file(c.data, c.file), c.expected) << c.name;
}

// Called directly, the function reads a relative name against the working directory; only loading
// a configuration rewrites names against the defining file.
TEST(KubeConfigData, RelativeFileNamesFollowTheWorkingDirectory) {
    ConfigDir dir;
    dir.write("ca.pem", "relative");
    fs::path saved = fs::current_path();
    fs::current_path(dir.path);
    auto result = get_from_b64data_or_file(std::nullopt, "ca.pem");
    fs::current_path(saved);
    // Restoring the directory before the check keeps a failure here from changing the directory
    // later tests run in.
    EXPECT_EQ(result, (Result<std::optional<std::string>>(std::optional<std::string>("relative"))));
}

// Credentials are parsed from PEM text, whether inline or read from a file.
TEST(KubeConfigCredentials, CertificateAndKeyFromPem) {
    const fs::path& certs = test_certs();
    std::string cert = read_text(certs / "client.crt");
    std::string chain = cert + read_text(certs / "client-ca.crt");

    AuthInfo user;
    // A user without any certificate or key fields gives an empty optional rather than an error.
    EXPECT_FALSE(ok(client_certificate(user)));
    EXPECT_FALSE(ok(client_key(user)));

    // A chain gives its first certificate.
    user.client_certificate_data = base64(chain);
    // std::get moves the optional X509Ptr out of the Result, so the certificate's ownership passes
    // to parsed.
    auto parsed = std::move(std::get<std::optional<X509Ptr>>(client_certificate(user)));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(common_name(parsed->get()), "corvane-test-user");

    // Both key files have to be accepted, so the reader handles more than one PEM key form.
    for (const char* key : {"client.key", "client-rsa.key"}) {
        user.client_key_file = (certs / key).string();
        EXPECT_TRUE(ok(client_key(user))) << key;
    }

    struct Case {
        const char* name;
        AuthInfo user;
        std::string error;
    };
    AuthInfo text_cert, text_key, key_as_cert, encrypted_key, bad_file;
    text_cert.client_certificate_data = base64("just text");
    text_key.client_key_data = base64("just text");
    key_as_cert.client_certificate_file = (certs / "client.key").string();
    encrypted_key.client_key_file = (certs / "client-encrypted.key").string();
    bad_file.client_key_file = "/does/not/exist";
    // Text, a key in place of a certificate and a key that needs a passphrase all fail with the
    // same not-PEM message.
    for (const auto& c : {Case{"text as certificate", text_cert, "Invalid kubeconfig - client cert is not PEM-encoded"},
                          Case{"key as certificate", key_as_cert, "Invalid kubeconfig - client cert is not PEM-encoded"},
                          Case{"text as key", text_key, "Invalid kubeconfig - client key is not PEM-encoded"},
                          Case{"key needing a passphrase", encrypted_key,
                               "Invalid kubeconfig - client key is not PEM-encoded"},
                          Case{"missing key file", bad_file,
                               "Unable to open file /does/not/exist: No such file or directory."}}) {
        // The case exercises the certificate reader when a certificate field is set, and the key
        // reader otherwise.
        std::string got = c.user.client_certificate_data || c.user.client_certificate_file
                              ? error_of(client_certificate(c.user))
                              : error_of(client_key(c.user));
        EXPECT_EQ(got, c.error) << c.name;
    }
}

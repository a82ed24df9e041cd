/*
 * Starts a Python fake of the cluster API as a child process and talks to it over two pipes, one
 * line at a time. It also writes cluster configuration files that point at it, all sharing one
 * certificate directory from test_certs. The constructor blocks until the child prints its port.
 * command writes a line, and read_line returns the next reply line, keeping extra bytes in
 * pending_ between calls. The destructor closes the command pipe and reaps the child, killing it
 * if it lingers.
 */
#include "fake_api_server.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::kube::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto REPLY_TIMEOUT = 20s;

// Makes a fresh directory and runs make_certs.sh on it, throwing if either step fails. When
// destroyed, it removes the directory and everything in it, ignoring errors.
struct CertDir {
    fs::path path;
    CertDir() {
        char tmpl[] = "/tmp/corvane-kube-certs-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
        std::string cmd = std::string(CORVANE_FIXTURES_DIR) + "/make_certs.sh " + path.string();
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_certs.sh failed");
    }
    ~CertDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const fs::path& test_certs() {
    // Making them costs most of a second of processor time, and every test is a process of its
    // own: a test run makes one set for all (scripts/test) and names it in CORVANE_TEST_CERTS.
    static const fs::path shared = [] {
        const char* dir = std::getenv("CORVANE_TEST_CERTS");
        return dir && *dir ? fs::path(dir) : fs::path();
    }();
    // The environment variable is read once. When it is unset or empty, the first call makes a
    // private set that lasts until the process exits.
    if (!shared.empty()) return shared;
    static CertDir dir;
    return dir.path;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for every three input bytes plus a terminating NUL,
    // and returns the count without the NUL: 5 bytes give a 9-byte buffer and n of 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

FakeApiServer::FakeApiServer() : FakeApiServer(Options{}) {}

FakeApiServer::FakeApiServer(Options options) : options_(std::move(options)) {
    const fs::path& certs = test_certs();
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(CORVANE_FIXTURES_DIR) + "/fake_kube_api.py",
                                     "--cert", (certs / (options_.cert + ".crt")).string(),
                                     "--key", (certs / (options_.cert + ".key")).string(),
                                     "--token", options_.token};
    if (options_.client_ca) {
        args.push_back("--client-ca");
        args.push_back((certs / "client-ca.crt").string());
    }
    if (!options_.tokens_file.empty()) {
        args.push_back("--tokens-file");
        args.push_back(options_.tokens_file);
    }
    // O_CLOEXEC keeps each pipe end out of the executed program, except the two that dup2 copies
    // onto standard input and output, which do not carry the flag.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed in this process, a read sees end of file once the child exits,
    // and read_line reports that as an error reply.
    to_server_ = in[1];
    from_server_ = out[0];
    std::string first = read_line();
    // The server's first line must be PORT followed by the port number. Anything else, including
    // read_line's error text, aborts construction.
    if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("fake API server did not start: " + first);
    port_ = std::stoi(first.substr(5));
}

FakeApiServer::~FakeApiServer() {
    if (to_server_ >= 0) ::close(to_server_);  // end of input stops the server
    if (from_server_ >= 0) ::close(from_server_);
    if (pid_ > 0) {
        // Waits up to 100 times 20 ms, about 2 s, for the child to exit on its own, then kills and
        // reaps it.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string FakeApiServer::url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_);
}

std::string FakeApiServer::read_line() {
    // The deadline covers the whole call, not each read: a poll timeout or interruption just loops
    // back to check it again. Failures come back as text starting with ERR, not as exceptions, so
    // command's check reports them.
    auto deadline = std::chrono::steady_clock::now() + REPLY_TIMEOUT;
    for (;;) {
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return "ERR no reply from the fake API server";
        pollfd p{from_server_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        ssize_t n = ::read(from_server_, buf, sizeof buf);
        if (n <= 0) return "ERR the fake API server exited";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string FakeApiServer::command(const std::string& line) {
    // The server reads one command per line, so an embedded LF would split this into two commands
    // and put the replies out of step.
    if (line.find('\n') != std::string::npos) {
        ADD_FAILURE() << "a command is one line (write escapes such as \\n instead): " << line;
        return "ERR";
    }
    std::string text = line + "\n";
    if (::write(to_server_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "could not write to the fake API server";
    std::string reply = read_line();
    // This check does not stop the test: the reply is returned even when it starts with ERR.
    EXPECT_NE(reply.rfind("ERR", 0), 0u) << line << " -> " << reply;
    return reply;
}

nlohmann::json FakeApiServer::requests() { return nlohmann::json::parse(command("requests")); }

void write_kubeconfig(const fs::path& home, const std::vector<ConfigContext>& contexts,
                      const std::string& current_context) {
    const fs::path& certs = test_certs();
    std::string ca = base64(read_text(certs / "ca.crt"));
    std::string cert = base64(read_text(certs / "client.crt"));
    std::string key = base64(read_text(certs / "client.key"));
    // Each context gets its own NAME-cluster entry and, unless with_user is false, a NAME-user
    // entry; the context refers to NAME-user either way. A user with neither certificate nor token
    // is written as an empty map, and no users at all as an empty list.
    std::string clusters = "clusters:\n", users = "users:\n", ctxs = "contexts:\n";
    for (const auto& c : contexts) {
        clusters += "- name: " + c.name + "-cluster\n  cluster:\n    server: \"" + c.server +
                    "\"\n    certificate-authority-data: " + ca + "\n";
        if (c.with_user) {
            users += "- name: " + c.name + "-user\n  user:\n";
            if (c.client_cert) users += "    client-certificate-data: " + cert + "\n    client-key-data: " + key + "\n";
            if (!c.token.empty()) users += "    token: " + c.token + "\n";
            if (!c.client_cert && c.token.empty()) users += "    {}\n";
        }
        ctxs += "- name: " + c.name + "\n  context:\n    cluster: " + c.name + "-cluster\n    user: " + c.name +
                "-user\n";
    }
    if (users == "users:\n") users = "users: []\n";
    std::string yaml = "apiVersion: v1\nkind: Config\n" + clusters + users + ctxs +
                       "current-context: \"" + current_context + "\"\n";
    fs::create_directories(home / ".kube");
    // Written to a side file and then renamed, so a reader of the configuration sees either the
    // old file or the whole new one.
    fs::path tmp = home / ".kube" / "config.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << yaml;
    }
    fs::rename(tmp, home / ".kube" / "config");
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/corvane-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool FakeApiServer::wait_streams(const std::string& ns, const std::string& pod, int count) {
    // Polls up to 200 times 25 ms, about 5 s, comparing the reply text with the decimal count.
    for (int i = 0; i < 200; ++i) {
        if (command("streams " + ns + " " + pod) == std::to_string(count)) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

}  // namespace corvane::kube::testing

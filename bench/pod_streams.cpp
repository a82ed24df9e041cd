// Throughput of one pod log reader following many pods at once. Each pod of the fake cluster
// API server writes numbered lines as fast as it can; the program's ingestion task (default
// rules, no pause between cycles, as in ingest_bench: the program's 500 ms cycle would measure
// its pacing, not the reader) reads them through the reader. Every line that reaches the task is
// checked: each pod's lines must arrive whole, in order, none missing, none garbled.
// The reference, in the same run: `kubectl logs -f` of one more pod of the same kind, flooded at
// the same time; it shows what one stream of this server can carry.
//
// Usage: pod_streams [PODS] [SECONDS] [LINE_BYTES]   (defaults 50, 10, 200)

#include "ingest/ingestion_task.hpp"
#include "ingest/rule_channel.hpp"
#include "kube/kubernetes_log_reader.hpp"
#include "rules/highlighter.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace kt = corvane::kube::testing;

namespace {

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The server's flood line number `seq` of `pod` (see tests/fixtures/fake_kube_api.py).
std::string flood_line(const std::string& pod, std::uint64_t seq, std::size_t size) {
    char head[64];
    std::snprintf(head, sizeof head, "%s %010llu ", pod.c_str(), static_cast<unsigned long long>(seq));
    std::string h(head);
    std::string unit = std::to_string(seq) + ".";
    std::string body;
    std::size_t want = size > h.size() + 1 ? size - h.size() - 1 : 1;
    while (body.size() < want) body += unit;
    body.resize(want);
    return h + body;
}

// Checks the lines of every pod as they arrive.
struct Checker {
    explicit Checker(std::size_t bytes) : line_bytes(bytes) {}
    std::size_t line_bytes;
    std::mutex mutex;
    std::map<std::string, std::uint64_t> next_seq;  // by label
    std::uint64_t good_bytes = 0;                    // line bytes without the label, line feed included
    std::uint64_t bad_lines = 0;
    std::uint64_t total_bytes = 0;                   // what reached the task's output

    void take(const std::string& text) {
        std::lock_guard lock(mutex);
        total_bytes += text.size();
        std::size_t start = 0;
        while (start < text.size()) {
            auto nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            std::string_view line(text.data() + start, nl - start);
            start = nl + 1;
            auto close = line.find("]\t");
            if (line.empty() || line[0] != '[' || close == std::string_view::npos) {
                ++bad_lines;
                continue;
            }
            std::string label(line.substr(1, close - 1));
            std::string_view rest = line.substr(close + 2);
            std::uint64_t seq = next_seq[label]++;
            if (rest != flood_line("load-" + label, seq, line_bytes)) {
                if (bad_lines++ < 3) std::fprintf(stderr, "bad line from %s: %.60s\n", label.c_str(), std::string(rest).c_str());
            } else {
                good_bytes += rest.size() + 1;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    int pods = argc > 1 ? std::atoi(argv[1]) : 50;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    std::size_t line_bytes = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 200;

    kt::FakeApiServer server;
    kt::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    kt::write_kubeconfig(home.path(), {kt::ConfigContext{"bench", server.url(), true, true, ""}}, "bench");
    server.command("ns add load");
    std::vector<std::string> names;
    for (int i = 0; i < pods; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "load-%02d", i);
        names.emplace_back(name);
        server.command("pod add load " + names.back());
    }

    runtime::Runtime rt;
    Checker checker(line_bytes);
    std::atomic<std::uint64_t> data_messages{0};
    TabCallback callback = [&](TabMessage msg) {
        auto* tv = std::get_if<tab_msg::TextViewMsg>(&msg);
        if (!tv) return;
        if (auto* data = std::get_if<text_view_msg::Data>(&tv->msg)) {
            ++data_messages;
            checker.take(data->result.text);
        }
    };
    auto [tx, rx] = make_rule_channel();
    RulesUpdate first;
    first.added = get_default_highlighters();
    sort_by_id(first.added);
    tx.send(std::move(first));
    long rss_before = rss_kib();
    spawn_ingestion_task(rt.executor(),
                         std::make_unique<kube::KubernetesLogReader>(KubernetesSource{names, "bench", "load", 600}),
                         callback, std::move(rx), std::chrono::milliseconds(0));
    for (const auto& name : names)
        if (!server.wait_streams("load", name, 1)) {
            std::fprintf(stderr, "pod %s was not followed\n", name.c_str());
            return 2;
        }

    // The reference stream: kubectl on a pod of the same kind that the reader does not follow.
    server.command("pod add load ref-00");
    std::string kubeconfig = (home.path() / ".kube" / "config").string();
    std::string kubectl_out = (home.path() / "kubectl.out").string();
    std::string cmd = "timeout " + std::to_string(seconds + 3) + " kubectl --kubeconfig " + kubeconfig +
                      " logs -f -n load ref-00 > " + kubectl_out + " 2>/dev/null";
    std::thread kubectl([&] { [[maybe_unused]] int rc = std::system(cmd.c_str()); });
    bool with_reference = server.wait_streams("load", "ref-00", 1);

    double cpu0 = cpu_seconds();
    auto t0 = Clock::now();
    for (const auto& name : names)
        server.command("flood load " + name + " " + std::to_string(seconds) + " " + std::to_string(line_bytes));
    server.command("flood load ref-00 " + std::to_string(seconds) + " " + std::to_string(line_bytes));
    long rss_max = rss_kib();
    std::uint64_t sent = 0;
    for (;;) {
        std::this_thread::sleep_for(250ms);
        rss_max = std::max(rss_max, rss_kib());
        if (Clock::now() - t0 < std::chrono::seconds(seconds)) continue;
        sent = 0;
        for (const auto& name : names) sent += std::stoull(server.command("sent load " + name));
        std::lock_guard lock(checker.mutex);
        if (checker.good_bytes + checker.bad_lines >= sent || Clock::now() - t0 > std::chrono::seconds(seconds + 30))
            break;
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;
    kubectl.join();
    // The floods started one after another, so the last ones may still have been sending when
    // the rate was taken: count what was sent once the server has stopped sending, and what
    // arrived of it.
    for (auto until = Clock::now() + 30s; Clock::now() < until;) {
        std::uint64_t now_sent = 0;
        for (const auto& name : names) now_sent += std::stoull(server.command("sent load " + name));
        bool settled = now_sent == sent;
        sent = now_sent;
        std::lock_guard lock(checker.mutex);
        if (settled && checker.good_bytes + checker.bad_lines >= sent) break;
        std::this_thread::sleep_for(250ms);
    }
    std::uint64_t kubectl_bytes = 0;
    {
        std::ifstream in(kubectl_out, std::ios::binary | std::ios::ate);
        if (in) kubectl_bytes = static_cast<std::uint64_t>(in.tellg());
    }
    tx.send_stop();

    std::lock_guard lock(checker.mutex);
    double per_stream = static_cast<double>(checker.good_bytes) / pods / wall;
    double reference = static_cast<double>(kubectl_bytes) / seconds;
    std::printf("pods %d, %d s of flood, lines of %zu bytes\n", pods, seconds, line_bytes);
    std::printf("server sent          %.1f MB\n", static_cast<double>(sent) / 1e6);
    std::printf("reached the task     %.1f MB in %.1f s: %.2f MB/s in all, %.1f KB/s per stream (%llu Data messages)\n",
                static_cast<double>(checker.good_bytes) / 1e6, wall, static_cast<double>(checker.good_bytes) / 1e6 / wall,
                per_stream / 1e3, static_cast<unsigned long long>(data_messages.load()));
    std::printf("lost bytes           %lld\n", static_cast<long long>(sent) - static_cast<long long>(checker.good_bytes));
    std::printf("garbled lines        %llu\n", static_cast<unsigned long long>(checker.bad_lines));
    std::printf("resident memory      %.1f MB before, %.1f MB at most\n", rss_before / 1024.0, rss_max / 1024.0);
    std::printf("processor time       %.2f s of %.1f s (reader, decoding, matching)\n", cpu, wall);
    if (with_reference && kubectl_bytes > 0) {
        std::printf("kubectl, one stream  %.1f KB/s\n", reference / 1e3);
        std::printf("ratio, all streams   %.2f (reader's total / kubectl's one stream; the server's limit is shared)\n",
                    static_cast<double>(checker.good_bytes) / wall / reference);
        std::printf("ratio per stream     %.3f (reader / kubectl)\n", per_stream / reference);
    } else {
        std::printf("kubectl reference    not measured\n");
    }
    return checker.bad_lines == 0 && static_cast<std::uint64_t>(checker.good_bytes) == sent ? 0 : 1;
}

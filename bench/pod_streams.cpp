// One pod log reader following many pods of two containers each while the server ends every log
// stream after 1000 lines, as API servers and load balancers in front of them do: the reader has
// to resume each stream where it left off. Every container of the fake cluster API server writes
// numbered lines at a steady rate, kept for replay like a real container log; the program's
// ingestion task (default rules, at the program's own cycle period unless told otherwise) reads
// them through the reader. Every line that reaches the task is checked: whole, labelled with its
// own stream, in order, none twice, none missing. The order across streams is checked at the real
// period because the merge's hold-back is measured against it; with a period of 0 the task only
// yields between cycles (the reader's top speed) and spins, so that its processor time then
// follows the machine's load rather than the work done.
//
// The reference, in the same run: kubectl following one of the same containers through the same
// cuts, started again after each cut from the time stamp of the last line it printed
// (`--since-time`), which is what a script around kubectl does.
//
// A container writing more lines in one second than a stream carries before it is ended cannot be
// resumed past that second quickly (the server resumes from whole seconds), so keep
// LINES_PER_SECOND well below 1000.
//
// The tab shows the server's time stamps, and every line must come at or after the time of the
// line before it: the streams of the tab are merged by time. With HISTORY_SECONDS the pods start
// writing that long before the tab opens, so that it begins with a history of every stream (three
// replicas with 10 s of history, cut after it and every 10 s of the 30 s live:
// `pod_streams 3 30 200 100 10`, or `pod_streams.sh replicas`).
//
// Usage: pod_streams [PODS] [SECONDS] [LINE_BYTES] [LINES_PER_SECOND] [HISTORY_SECONDS] [PERIOD_MS]
//        (defaults 20, 10, 200, 500, 0, the program's cycle period)
// POD_STREAMS_GATHER_MS sets how long a stream task gathers lines after a read that found little
// (0: every read handed on at once), to compare with the program's own.

#include "ingest/ingestion_task.hpp"
#include "ingest/rule_channel.hpp"
#include "kube/follow/kubernetes_log_reader.hpp"
#include "kube/follow/log_resume.hpp"
#include "kube/config/kube_config.hpp"
#include "kube/transport/tls_material.hpp"
#include "rules/highlighter.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace corvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace kt = corvane::kube::testing;

namespace {

constexpr int CUT_EVERY = 1000;
const std::vector<std::string> CONTAINERS = {"app", "sidecar"};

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

// The server's numbered line `seq` of `stream` ("pod/container"), without its line feed (see
// flood_line in tests/fixtures/fake_kube_api.py).
std::string numbered_line(const std::string& stream, std::uint64_t seq, std::size_t size) {
    char head[96];
    std::snprintf(head, sizeof head, "%s %010llu ", stream.c_str(), static_cast<unsigned long long>(seq));
    std::string h(head);
    std::string unit = std::to_string(seq) + ".";
    std::string body;
    std::size_t want = size > h.size() + 1 ? size - h.size() - 1 : 1;
    while (body.size() < want) body += unit;
    body.resize(want);
    return h + body;
}

// The lines of one stream as they arrive: each must be the next one.
struct StreamTally {
    std::uint64_t next = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t lost = 0;
    std::uint64_t bytes = 0;  // of lines taken, line feed included, without the label
};

struct Tallies {
    std::map<std::string, StreamTally> streams;  // by "pod/container"
    std::uint64_t garbled = 0;

    // A line as the server wrote it ("pod/container SEQ PAYLOAD").
    bool take(std::string_view line, std::size_t line_bytes, std::string* stream_out = nullptr) {
        auto space = line.find(' ');
        if (space == std::string_view::npos || line.size() < space + 11) return false;
        std::string stream(line.substr(0, space));
        std::uint64_t seq = std::strtoull(std::string(line.substr(space + 1, 10)).c_str(), nullptr, 10);
        if (line != numbered_line(stream, seq, line_bytes)) return false;
        StreamTally& t = streams[stream];
        if (seq < t.next) {
            ++t.duplicated;
        } else {
            t.lost += seq - t.next;
            t.next = seq + 1;
            t.bytes += line.size() + 1;
        }
        if (stream_out) *stream_out = stream;
        return true;
    }

    std::uint64_t sum(std::uint64_t StreamTally::*field) const {
        std::uint64_t n = 0;
        for (const auto& [key, t] : streams) n += t.*field;
        return n;
    }
};

// What reaches the ingestion task: the server's time stamp, a space, "[label]\t" + the server's
// line, the label being the text after the pod name's last "-" and "/container".
struct TaskChecker {
    std::size_t line_bytes;
    std::mutex mutex;
    Tallies tallies;
    std::int64_t last_time = 0;
    std::string last_stream;         // of the line with the latest stamp shown so far
    std::uint64_t out_of_order = 0;  // lines stamped before the line shown before them
    std::int64_t worst_ms = 0;       // how far the worst of them went back

    void take(const std::string& text) {
        std::lock_guard lock(mutex);
        std::size_t start = 0;
        while (start < text.size()) {
            auto nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            std::string_view line(text.data() + start, nl - start);
            start = nl + 1;
            auto space = line.find(' ');
            auto time = space == std::string_view::npos ? std::nullopt : kube::parse_log_time(line.substr(0, space));
            if (time) line = line.substr(space + 1);
            auto close = line.find("]\t");
            std::string stream;
            if (line.empty() || line[0] != '[' || close == std::string_view::npos ||
                !tallies.take(line.substr(close + 2), line_bytes, &stream)) {
                if (tallies.garbled++ < 3) std::fprintf(stderr, "garbled line: %.80s\n", std::string(line).c_str());
                continue;
            }
            if (time) {
                if (*time < last_time) {
                    // The first few are shown: which stream fell behind which, and by how much.
                    auto back_ms = (last_time - *time) / 1000000;
                    worst_ms = std::max(worst_ms, back_ms);
                    if (out_of_order++ < 5)
                        std::fprintf(stderr, "out of order: %s line %llu stamped %lld ms before the %s line shown before it\n",
                                     stream.c_str(), static_cast<unsigned long long>(tallies.streams[stream].next - 1),
                                     static_cast<long long>(back_ms), last_stream.c_str());
                } else {
                    last_time = *time;
                    last_stream = stream;
                }
            }
            std::string label(line.substr(1, close - 1));
            if (stream.substr(stream.rfind('-') + 1) != label && tallies.garbled++ < 3)
                std::fprintf(stderr, "line of %s labelled %s\n", stream.c_str(), label.c_str());
        }
    }
};

pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// kubectl following one container, started again after every end of its stream from the time
// stamp of the last line it printed; its output (time stamp, space, line) goes to one file.
class KubectlFollower {
public:
    KubectlFollower(std::string kubeconfig, std::string ns, std::string pod, std::string container, std::string out)
        : out_(std::move(out)),
          thread_([this, kubeconfig = std::move(kubeconfig), ns = std::move(ns), pod = std::move(pod),
                   container = std::move(container)] { run(kubeconfig, ns, pod, container); }) {}
    ~KubectlFollower() { stop(); }

    void stop() {
        stopping_ = true;
        if (pid_t pid = pid_.load(); pid > 0) ::kill(pid, SIGTERM);
        if (thread_.joinable()) thread_.join();
    }
    int runs() const { return runs_; }
    bool failed() const { return failed_; }

    // The lines printed so far, checked and counted.
    Tallies tallies(std::size_t line_bytes) const {
        Tallies t;
        std::ifstream in(out_);
        std::string line;
        while (std::getline(in, line)) {
            auto space = line.find(' ');
            if (space == std::string::npos || !t.take(std::string_view(line).substr(space + 1), line_bytes)) ++t.garbled;
        }
        return t;
    }

private:
    void run(const std::string& kubeconfig, const std::string& ns, const std::string& pod, const std::string& container) {
        std::string since;
        while (!stopping_) {
            std::vector<std::string> args = {"kubectl", "--kubeconfig", kubeconfig, "logs", "-f", "--timestamps",
                                             "-n", ns, pod, "-c", container};
            if (!since.empty()) args.push_back("--since-time=" + since);
            pid_t pid = spawn(args, out_);
            if (pid < 0) {
                failed_ = true;
                return;
            }
            pid_ = pid;
            if (stopping_) ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid_ = -1;
            ++runs_;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                if (!stopping_) failed_ = true;
                return;
            }
            since = last_stamp();
        }
    }

    std::string last_stamp() const {
        std::ifstream in(out_);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return last.substr(0, last.find(' '));
    }

    std::string out_;
    std::atomic<bool> stopping_{false};
    std::atomic<pid_t> pid_{-1};
    std::atomic<int> runs_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    int pods = argc > 1 ? std::atoi(argv[1]) : 20;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    std::size_t line_bytes = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 200;
    int rate = argc > 4 ? std::atoi(argv[4]) : 500;
    int history = argc > 5 ? std::atoi(argv[5]) : 0;
    auto period = argc > 6 ? std::chrono::milliseconds(std::atoi(argv[6])) : INGEST_PERIOD;

    kt::FakeApiServer server;
    kt::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    kt::write_kubeconfig(home.path(), {kt::ConfigContext{"bench", server.url(), true, true, ""}}, "bench");
    server.command("ns add load");
    server.command("end-every " + std::to_string(CUT_EVERY));
    std::string container_list = CONTAINERS[0] + "," + CONTAINERS[1];
    std::vector<std::string> names;
    for (int i = 0; i < pods; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "load-%02d", i);
        names.emplace_back(name);
        server.command("pod add load " + names.back() + " ready " + container_list);
    }
    int streams = pods * static_cast<int>(CONTAINERS.size());

    runtime::Runtime rt;
    TaskChecker checker{line_bytes, {}, {}, 0, {}, 0, 0};
    TabCallback callback = [&](TabMessage msg) {
        auto* tv = std::get_if<tab_msg::TextViewMsg>(&msg);
        if (!tv) return;
        if (auto* data = std::get_if<text_view_msg::Data>(&tv->msg)) checker.take(data->result.text);
    };
    auto [tx, rx] = make_rule_channel();
    RulesUpdate first;
    first.added = get_default_highlighters();
    sort_by_id(first.added);
    tx.send(std::move(first));
    long rss_before = rss_kib();
    const auto reads_before = kube::config_files_read();
    const auto contexts_before = kube::tls_contexts_built();
    auto produce = [&] {
        for (const auto& name : names)
            server.command("produce load " + name + " " + std::to_string(rate) + " " +
                           std::to_string(seconds + history) + " " + std::to_string(line_bytes));
    };
    auto t0 = Clock::now();
    if (history > 0) {
        produce();
        std::this_thread::sleep_for(std::chrono::seconds(history));
    }
    KubernetesSource source{names, "bench", "load", 600};
    source.timestamps = true;
    kube::PodReaderTiming timing;
    if (const char* gather = std::getenv("POD_STREAMS_GATHER_MS")) timing.gather = std::chrono::milliseconds(std::atoi(gather));
    spawn_ingestion_task(rt.executor(),
                         std::make_unique<kube::KubernetesLogReader>(source, kube::STREAM_QUEUE_CAPACITY, timing),
                         callback, std::move(rx), period);
    for (const auto& name : names)
        if (!server.wait_streams("load", name, static_cast<int>(CONTAINERS.size()))) {
            std::fprintf(stderr, "pod %s was not followed\n", name.c_str());
            return 2;
        }

    std::string kubeconfig = (home.path() / ".kube" / "config").string();
    const std::string reference_stream = names[0] + "/" + CONTAINERS[0];
    KubectlFollower kubectl(kubeconfig, "load", names[0], CONTAINERS[0], (home.path() / "kubectl.out").string());
    bool with_reference = server.wait_streams("load", names[0], static_cast<int>(CONTAINERS.size()) + 1);

    double cpu0 = cpu_seconds();
    if (history == 0) {
        t0 = Clock::now();
        produce();
    }
    long rss_max = rss_kib();
    // Waits until the pods have stopped writing and every line written has arrived (or long past
    // the time it should have).
    std::map<std::string, std::uint64_t> written;  // lines of each container, by pod
    std::optional<double> task_done, kubectl_done;
    auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    auto written_by = [&](const std::string& stream) { return written[stream.substr(0, stream.find('/'))]; };
    for (;;) {
        std::this_thread::sleep_for(250ms);
        rss_max = std::max(rss_max, rss_kib());
        if (since_start() < seconds + history) continue;
        bool settled = true;
        for (const auto& name : names) {
            std::uint64_t n = std::stoull(server.command("produced load " + name));
            settled = settled && n == written[name];
            written[name] = n;
        }
        if (since_start() > seconds + history + 60) break;
        if (!settled) continue;
        if (!task_done) {
            std::lock_guard lock(checker.mutex);
            bool all = checker.tallies.streams.size() == static_cast<std::size_t>(streams);
            for (const auto& [key, t] : checker.tallies.streams) all = all && t.next >= written_by(key);
            if (all) task_done = since_start();
        }
        if (with_reference && !kubectl_done) {
            auto k = kubectl.tallies(line_bytes);
            if (k.streams.count(reference_stream) && k.streams[reference_stream].next >= written_by(reference_stream))
                kubectl_done = since_start();
        }
        if (task_done && (kubectl_done || !with_reference || kubectl.failed())) break;
    }
    double cpu = cpu_seconds() - cpu0;
    kubectl.stop();
    tx.send_stop();
    std::uint64_t log_requests = 0;
    for (const auto& name : names)
        log_requests += std::stoull(server.command("count /api/v1/namespaces/load/pods/" + name + "/log"));

    std::lock_guard lock(checker.mutex);
    Tallies& task = checker.tallies;
    // Lost: skipped while later lines arrived; missing: not arrived when the run gave up waiting.
    std::uint64_t lost = task.sum(&StreamTally::lost);
    std::uint64_t missing = 0;
    std::uint64_t written_all = 0;
    for (const auto& name : names)
        for (const auto& container : CONTAINERS) {
            std::uint64_t n = written[name];
            written_all += n;
            auto found = task.streams.find(name + "/" + container);
            std::uint64_t got = found == task.streams.end() ? 0 : found->second.next;
            if (got < n) missing += n - got;
        }
    std::uint64_t duplicated = task.sum(&StreamTally::duplicated);
    std::uint64_t good_bytes = task.sum(&StreamTally::bytes);
    double wall = task_done.value_or(since_start());
    double per_stream = static_cast<double>(good_bytes) / streams / wall;

    std::printf("%d pods of %zu containers, %d lines/s each for %d s, lines of %zu bytes, every stream ended after %d lines\n",
                pods, CONTAINERS.size(), rate, seconds + history, line_bytes, CUT_EVERY);
    std::printf("the tab's cycle period %lld ms, stream tasks gather %lld ms\n", static_cast<long long>(period.count()),
                static_cast<long long>(timing.gather.count()));
    if (history > 0) std::printf("the tab opened after %d s of history\n", history);
    std::printf("written by the server  %llu lines, %.1f MB\n", static_cast<unsigned long long>(written_all),
                static_cast<double>(written_all) * static_cast<double>(line_bytes) / 1e6);
    std::printf("reached the task       %.1f MB in %.1f s: %.2f MB/s in all, %.1f KB/s per stream%s\n",
                static_cast<double>(good_bytes) / 1e6, wall, static_cast<double>(good_bytes) / 1e6 / wall,
                per_stream / 1e3, task_done ? "" : " (NOT ALL ARRIVED)");
    std::printf("log requests           %llu for %d streams\n", static_cast<unsigned long long>(log_requests), streams);
    std::printf("duplicated lines       %llu\n", static_cast<unsigned long long>(duplicated));
    std::printf("lost lines             %llu\n", static_cast<unsigned long long>(lost));
    if (missing) std::printf("not arrived            %llu lines, after waiting 60 s\n", static_cast<unsigned long long>(missing));
    std::printf("garbled lines          %llu\n", static_cast<unsigned long long>(task.garbled));
    std::printf("lines out of time order %llu", static_cast<unsigned long long>(checker.out_of_order));
    if (checker.out_of_order) std::printf(", the worst %lld ms back", static_cast<long long>(checker.worst_ms));
    std::printf("\n");
    std::printf("kubeconfig files read  %llu, TLS contexts built %llu (the reader's, in %.0f s)\n",
                static_cast<unsigned long long>(kube::config_files_read() - reads_before),
                static_cast<unsigned long long>(kube::tls_contexts_built() - contexts_before), wall);
    std::printf("resident memory        %.1f MB before, %.1f MB at most\n", rss_before / 1024.0, rss_max / 1024.0);
    std::printf("processor time         %.2f s in %.1f s (reader, decoding, matching), %.3f s per MB received\n", cpu,
                wall, good_bytes > 0 ? cpu / (static_cast<double>(good_bytes) / 1e6) : 0.0);
    auto k = kubectl.tallies(line_bytes);
    if (with_reference && kubectl_done && k.streams.count(reference_stream)) {
        const StreamTally& r = k.streams[reference_stream];
        double reference = static_cast<double>(r.bytes) / *kubectl_done;
        std::printf("kubectl, one stream    %.1f KB/s in %.1f s, %d runs, %llu duplicated and %llu lost lines\n",
                    reference / 1e3, *kubectl_done, kubectl.runs(), static_cast<unsigned long long>(r.duplicated),
                    static_cast<unsigned long long>(r.lost));
        std::printf("ratio per stream       %.3f (reader / kubectl)\n", per_stream / reference);
    } else {
        std::printf("kubectl reference      not measured%s\n", kubectl.failed() ? " (kubectl failed)" : "");
    }
    return task.garbled == 0 && lost == 0 && missing == 0 && duplicated == 0 && checker.out_of_order == 0 ? 0 : 1;
}

// Throughput of a tab's ingestion pipeline on a large log file: the file reader, decoding and
// matching with the default rules, driven by the real ingestion task with no pause between
// cycles. The reference is matching alone over the same text, already decoded, in memory,
// measured in the same run; the ratio pipeline / matching-only is the figure to watch.
//
// Usage: ingest_bench FILE [ROUNDS] [PHASE]
//   each figure is the best of ROUNDS runs (default 3); with PHASE only the phases whose name
//   contains it run (for a profiler), and the ratio is not printed.

#include "ingest/apply_rules_update.hpp"
#include "ingest/ingestion_task.hpp"
#include "ingest/log_file_reader.hpp"
#include "rules/decode_data.hpp"
#include "rules/search.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;

namespace {

// From the first byte: a tab opens a big file at its last window, the benchmark reads it all.
std::unique_ptr<LogFileReader> open_or_exit(const std::string& path) {
    auto opened = LogFileReader::open(path, RestartAt::Beginning);
    if (auto* error = std::get_if<Error>(&opened)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error->message.c_str());
        std::exit(2);
    }
    return std::get<std::unique_ptr<LogFileReader>>(std::move(opened));
}

boost::asio::awaitable<void> read_all(LogFileReader& reader, const std::function<void(std::string&&)>& take) {
    for (;;) {
        ReadResult read = co_await reader.read();
        if (auto* error = std::get_if<Error>(&read)) {
            std::fprintf(stderr, "read failed: %s\n", error->message.c_str());
            std::exit(2);
        }
        auto& chunk = std::get<std::string>(read);
        if (chunk.empty()) co_return;
        take(std::move(chunk));
    }
}

// Reads the file at `path` to its last complete line, one chunk at a time on one private context,
// handing every chunk to `take`.
void for_each_chunk(const std::string& path, const std::function<void(std::string&&)>& take) {
    auto reader = open_or_exit(path);
    boost::asio::io_context ctx;
    auto done = boost::asio::co_spawn(ctx, read_all(*reader, take), boost::asio::use_future);
    ctx.run();
    done.get();
}

std::vector<CompiledRule> default_rules() {
    std::vector<CompiledRule> rules;
    apply_rules_update(rules, RulesUpdate{get_default_highlighters(), {}, {}, std::nullopt, 0});
    return rules;
}

double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Page faults served without I/O, for the whole process: first touches of fresh memory.
long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Figure {
    double seconds = 1e300;
    long faults = 0;  // in the fastest run
};

// One measured piece of work; `prepare`, when given, runs untimed before each run.
struct Phase {
    const char* name;
    std::function<void()> run;
    std::function<void()> prepare;
    Figure best;
};

// Best of `rounds` runs of each phase, in seconds of processor time of the whole process (user
// and system): idle pool threads cost nothing, and other load on the machine does not count.
// The phases take turns round by round, so that a stretch of heavy load elsewhere on the machine
// (which slows every phase through shared caches and cores) does not fall on one phase alone.
void measure(int rounds, std::vector<Phase>& phases) {
    for (int i = 0; i < rounds; ++i) {
        for (auto& phase : phases) {
            if (phase.prepare) phase.prepare();
            const long faults = minor_faults();
            const double start = cpu_seconds();
            phase.run();
            const double seconds = cpu_seconds() - start;
            if (seconds < phase.best.seconds) phase.best = Figure{seconds, minor_faults() - faults};
        }
    }
}

// Passes everything through to the file reader and reports the first empty chunk: the file
// has then been consumed to its end.
class EndSignallingReader final : public LogReader {
public:
    EndSignallingReader(std::unique_ptr<LogFileReader> inner, std::promise<void>& done)
        : inner_(std::move(inner)), done_(done) {}
    boost::asio::awaitable<ReadResult> read() override {
        ReadResult result = co_await inner_->read();
        if (auto* chunk = std::get_if<std::string>(&result); chunk && chunk->empty() && !signalled_) {
            signalled_ = true;
            done_.set_value();
        }
        co_return result;
    }
    boost::asio::awaitable<void> init() override { return inner_->init(); }
    ChangeStatus check_changes() override { return inner_->check_changes(); }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<LogFileReader> inner_;
    std::promise<void>& done_;
    bool signalled_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const char* only = argc > 3 ? argv[3] : nullptr;  // measure only the phases whose name has this
    const auto rules = default_rules();

    // The chunks as read, and decoded exactly as the task would see them, for the decoding-only
    // and matching-only references.
    std::vector<std::string> raw;
    std::vector<std::string> decoded;
    std::uint64_t file_bytes = 0;
    for_each_chunk(path, [&](std::string&& chunk) {
        file_bytes += chunk.size();
        if (only) return;  // a profiling run of some phases: keep the process lean
        raw.push_back(chunk);
        decoded.push_back(std::get<std::string>(decode_data(std::move(chunk))));
    });
    if (file_bytes == 0) {
        std::fprintf(stderr, "%s has no complete line\n", path.c_str());
        return 2;
    }
    const double mb = static_cast<double>(file_bytes) / 1e6;

    std::size_t sink = 0;  // keeps the work observable
    std::vector<std::string> owned;  // copies of the raw chunks, decoded in place
    std::vector<Phase> phases;
    phases.push_back({"read (LogFileReader)",
                      [&] { for_each_chunk(path, [&](std::string&& chunk) { sink += chunk.size(); }); }});
    phases.push_back({"decode only (in memory)",
                      [&] {
                          for (auto& chunk : owned) sink += std::get<std::string>(decode_data(std::move(chunk))).size();
                      },
                      [&] { owned = raw; }});
    phases.push_back({"read + decode", [&] {
                          for_each_chunk(path, [&](std::string&& chunk) {
                              sink += std::get<std::string>(decode_data(std::move(chunk))).size();
                          });
                      }});
    phases.push_back({"read + decode + search (no task)", [&] {
                          for_each_chunk(path, [&](std::string&& chunk) {
                              auto text = std::get<std::string>(decode_data(std::move(chunk)));
                              sink += search(text, rules, false).text.size();
                          });
                      }});
    phases.push_back({"search only (default rules)", [&] {
                          for (const auto& text : decoded) sink += search(text, rules, false).text.size();
                      }});
    phases.push_back({"pipeline (ingestion task)", [&] {
                          runtime::Runtime runtime;
                          std::promise<void> done;
                          auto [sender, receiver] = make_rule_channel();
                          sender.send(RulesUpdate{get_default_highlighters(), {}, {}, std::nullopt, 0});
                          std::atomic<std::size_t> shown{0};
                          TabCallback callback = [&](TabMessage msg) {
                              auto& text_view = std::get<tab_msg::TextViewMsg>(msg);
                              if (auto* data = std::get_if<text_view_msg::Data>(&text_view.msg))
                                  shown += data->result.text.size();
                          };
                          spawn_ingestion_task(runtime.executor(),
                                               std::make_unique<EndSignallingReader>(open_or_exit(path), done),
                                               callback, std::move(receiver), std::chrono::milliseconds(0));
                          done.get_future().wait();
                          sender.send_stop();
                          runtime.shutdown();
                          sink += shown;
                      }});
    if (only) {
        std::erase_if(phases,
                      [&](const Phase& p) { return std::string_view(p.name).find(only) == std::string_view::npos; });
    }
    measure(rounds, phases);
    owned.clear();

    auto line = [&](const char* name, const Figure& figure) {
        std::printf("%-34s %8.1f MB/s  (%.3f s, %ld minor faults)\n", name, mb / figure.seconds, figure.seconds,
                    figure.faults);
    };
    std::printf("file: %s, %.1f MB of complete lines, best of %d, processor time\n", path.c_str(), mb, rounds);
    for (const auto& phase : phases) line(phase.name, phase.best);
    if (phases.size() == 6) {
        const Figure& search_only = phases[4].best;
        const Figure& pipeline = phases[5].best;
        std::printf("pipeline / search-only ratio: %.2f (target >= 0.80)\n", search_only.seconds / pipeline.seconds);
    }
    std::fprintf(stderr, "(%zu)\n", sink);
    return 0;
}

// Following a file that a writer appends to at a fixed rate: a real tab with following on, the
// writer in a thread of this process. Prints the rate at which the tab showed text, how far it
// was behind when the writer stopped, whether it said so in its info bar, the longest main-loop
// iteration and the resident memory per MB shown. bench/follow_rate.sh runs several rates.
//
// With `stream`, the tab reads a stream made up in this process instead (as a pod's log: lines of
// LINE_BYTES (60), no file to read them again from, so the tab keeps them in its temporary file)
// and prints its resident memory every 10 s: what a long follow of a busy source costs.
//
// Usage: follow_rate MB_PER_SECOND SECONDS [stream [LINE_BYTES]]

#include "main_loop_probe.hpp"

#include "app/open_log_reader.hpp"
#include "app/ui_source.hpp"
#include "ingest/ingestion_link.hpp"
#include "runtime/runtime.hpp"
#include "view/log_view.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

using namespace corvane;
using namespace corvane::bench;

namespace {

// ASCII lines of about 120 bytes, every 50th an error: characters shown = bytes shown.
std::string make_line(std::uint64_t seq) {
    std::string line = "2024-06-01T08:00:00.000Z " + std::string(seq % 50 == 0 ? "ERROR" : "INFO ") +
                       " [worker-" + std::to_string(seq % 7) + "] seq " + std::to_string(seq) +
                       " request handled upstream pool latency bytes sent received";
    line.resize(119, '.');
    return line + "\n";
}

// A source that has `rate` bytes per second of lines ready, from when it is first read.
class MadeUpStream : public LogReader {
public:
    MadeUpStream(double rate, std::size_t line_bytes, std::atomic<std::uint64_t>& written)
        : rate_(rate), line_bytes_(line_bytes), written_(written) {}
    boost::asio::awaitable<ReadResult> read() override {
        if (!started_) {
            started_ = true;
            start_ = Clock::now();
        }
        const double due = rate_ * std::chrono::duration<double>(Clock::now() - start_).count();
        std::string out;
        while (static_cast<double>(bytes_ + out.size()) < due && out.size() < READ_CHUNK_LIMIT) {
            // Lengths vary a little around the given one, as a log's lines do.
            std::string line = make_line(seq_);
            line.resize(line_bytes_ - 6 + random_() % 11, '.');
            ++seq_;
            out += line;
            out += '\n';
        }
        bytes_ += out.size();
        written_ = bytes_;
        co_return out;
    }
    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override { return ChangeStatus::Proceed; }
    void stop() override {}

private:
    double rate_;
    std::size_t line_bytes_;
    std::atomic<std::uint64_t>& written_;
    bool started_ = false;
    Clock::time_point start_;
    std::uint64_t seq_ = 0;
    std::uint64_t bytes_ = 0;
    std::minstd_rand random_;
};

// A tab of `path` in a window of its own, following on, its reader made by `open_reader`.
class FollowingTab {
public:
    FollowingTab(const std::string& path, ReaderFactory open_reader)
        : source_([this](UiMessage msg) {
              if (auto* m = std::get_if<ui_msg::TabMsg>(&msg); m && tab_) tab_->handle(std::move(m->msg));
          }) {
        window_.set_default_size(1280, 600);
        auto accel = Gtk::AccelGroup::create();
        window_.add_accel_group(accel);
        LogView::Options options;
        options.open_reader = std::move(open_reader);
        options.start_task = spawn_on(runtime::current()->executor());
        tab_ = std::make_unique<LogView>(TabSpec{std::nullopt, FileSource{path}},
                                         make_tab_callback(source_.sender(), new_tab_id()), accel, options);
        window_.add(tab_->root());
        window_.show_all();
        tab_->handle(tab_msg::ViewMsg{view_msg::FollowTail{true}});
        run_until([] { return true; });
    }
    ~FollowingTab() {
        tab_->close();
        window_.remove();
        tab_.reset();
    }
    FollowingTab(const FollowingTab&) = delete;
    FollowingTab& operator=(const FollowingTab&) = delete;
    LogView& view() { return *tab_; }

private:
    Gtk::Window window_;
    std::unique_ptr<LogView> tab_;
    UiSource source_;
};

// The stream mode: resident memory every 10 s while the tab follows the made-up stream.
void follow_stream(double rate, std::chrono::seconds seconds, std::size_t line_bytes) {
    std::atomic<std::uint64_t> written{0};
    FollowingTab following("made-up stream", [&](const LogSource&) -> ReaderOrError {
        return std::unique_ptr<LogReader>(new MadeUpStream(rate, line_bytes, written));
    });
    LogView* tab = &following.view();
    const double rss_before = rss_mb();
    const TextStore& store = tab->text_view().store();
    const auto start = Clock::now();
    double worst_ms = 0;
    for (auto next = start + std::chrono::seconds(10); next <= start + seconds; next += std::chrono::seconds(10)) {
        Figures f = run_until([&] { return Clock::now() >= next; }, false);
        worst_ms = std::max(worst_ms, f.worst_ms);
        const double shown = static_cast<double>(store.byte_size()) + 0.0;
        std::printf("t=%.0f written_mb=%.0f kept_mb=%.0f lines_m=%.1f index_mb=%.1f cached_mb=%.1f rss_mb=%.1f "
                    "growth_mb=%.1f worst_ms=%.1f\n",
                    std::chrono::duration<double>(Clock::now() - start).count(), static_cast<double>(written) / 1e6,
                    shown / 1e6, static_cast<double>(store.line_count()) / 1e6,
                    static_cast<double>(store.index_bytes()) / 1e6, static_cast<double>(store.cached_bytes()) / 1e6,
                    f.rss_mb, f.rss_mb - rss_before, f.worst_ms);
        std::fflush(stdout);
    }
    std::printf("stream rate_mb_s=%.2f line_bytes=%zu worst_ms=%.1f rss_growth_mb=%.1f kept_mb=%.0f\n", rate / 1e6,
                line_bytes, worst_ms, rss_mb() - rss_before, static_cast<double>(store.byte_size()) / 1e6);
    // Then the matches pane for the Error rule over all that text, as one message: the lines of a
    // long follow read again from the temporary file where the pane needs them.
    auto rules = tab->toolbar().store();
    if (rules->children().size() >= 2) {
        tab->handle(tab_msg::ViewMsg{view_msg::SelectRule{
            std::string(Glib::ustring(rules->children()[1][tab->toolbar().columns().id]))}});
        const auto started = Clock::now();
        tab->handle(tab_msg::ViewMsg{view_msg::ShowMatches{true}});
        const double filled_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        Figures after = run_until([&] { return Clock::now() - started >= std::chrono::seconds(3); }, false);
        std::printf("pane filled_ms=%.1f lines=%llu worst_ms_after=%.1f\n", filled_ms,
                    static_cast<unsigned long long>(tab->text_view().pane_lines().line_count()), after.worst_ms);
    }
}

// The file mode's figures: `path` written at `rate` for `seconds` while `tab` follows it.
void follow_file_with(LogView& tab, const std::filesystem::path& path, double rate, std::chrono::seconds seconds) {
    const double rss_before = rss_mb();

    // The writer: a batch every 10 ms, as much as the rate allows by then.
    std::atomic<bool> writing{true};
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const auto start = Clock::now();
        std::uint64_t seq = 0, bytes = 0;
        while (writing) {
            const double due = rate * std::chrono::duration<double>(Clock::now() - start).count();
            std::string batch;
            while (static_cast<double>(bytes + batch.size()) < due) batch += make_line(seq++);
            out << batch << std::flush;
            bytes += batch.size();
            written = bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    bool behind_shown = false;
    const TextStore& store = tab.text_view().store();
    auto watch = Glib::signal_timeout().connect([&] {
        if (tab.info_bar().shown() && tab.info_bar().text().find("behind the end") != std::string::npos)
            behind_shown = true;
        return true;
    }, 100);
    const auto start = Clock::now();
    // A tab that cannot keep up always has work pending: stop at the time, not when idle.
    Figures f = run_until([&] { return Clock::now() - start >= seconds; }, false);
    writing = false;
    writer.join();
    watch.disconnect();

    // Everything the tab took in, also what it no longer keeps.
    const double shown = static_cast<double>(store.chars_dropped() + store.char_count());
    const double elapsed = f.total_s;
    std::printf("rate_mb_s=%.2f shown_mb_s=%.2f lag_mb=%.1f behind_bar=%s worst_ms=%.1f rss_growth_mb=%.1f mb_shown=%.1f\n",
                rate / 1e6, shown / 1e6 / elapsed, (static_cast<double>(written) - shown) / 1e6,
                behind_shown ? "yes" : "no", f.worst_ms, f.rss_mb - rss_before, shown / 1e6);
}

// A file written at `rate` by a thread of this process.
void follow_file(double rate, std::chrono::seconds seconds) {
    auto path = std::filesystem::temp_directory_path() / ("corvane-follow-rate-" + std::to_string(getpid()) + ".log");
    { std::ofstream create(path); }
    {
        FollowingTab following(path.string(), open_log_reader);
        follow_file_with(following.view(), path, rate, seconds);
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    const bool stream = argc >= 4 && std::string(argv[3]) == "stream";
    if (argc < 3 || (argc > 3 && !stream) || argc > 5) {
        std::fprintf(stderr, "usage: follow_rate MB_PER_SECOND SECONDS [stream [LINE_BYTES]]\n");
        return 2;
    }
    const double rate = std::stod(argv[1]) * 1e6;
    const auto seconds = std::chrono::seconds(std::stoi(argv[2]));
    if (!init_toolkit()) return 1;
    runtime::Runtime rt;
    runtime::set_current(&rt);
    if (stream)
        follow_stream(rate, seconds, argc > 4 ? std::max<std::size_t>(std::stoul(argv[4]), 40) : 60);
    else
        follow_file(rate, seconds);
    runtime::set_current(nullptr);
    rt.shutdown();
    return 0;
}

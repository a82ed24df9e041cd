// Following a file that a writer appends to at a fixed rate: a real tab with following on, the
// writer in a thread of this process. Prints the rate at which the tab showed text, how far it
// was behind when the writer stopped, whether it said so in its info bar, the longest main-loop
// iteration and the resident memory per MB shown. bench/follow_rate.sh runs several rates.
//
// Usage: follow_rate MB_PER_SECOND SECONDS

#include "main_loop_probe.hpp"

#include "app/open_log_reader.hpp"
#include "app/ui_source.hpp"
#include "ingest/ingestion_link.hpp"
#include "runtime/runtime.hpp"
#include "view/log_view.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: follow_rate MB_PER_SECOND SECONDS\n");
        return 2;
    }
    const double rate = std::stod(argv[1]) * 1e6;
    const auto seconds = std::chrono::seconds(std::stoi(argv[2]));
    if (!init_toolkit()) return 1;
    runtime::Runtime rt;
    runtime::set_current(&rt);

    auto path = std::filesystem::temp_directory_path() / ("corvane-follow-rate-" + std::to_string(getpid()) + ".log");
    { std::ofstream create(path); }

    Gtk::Window window;
    window.set_default_size(1280, 600);
    std::unique_ptr<LogView> tab;
    UiSource source([&](UiMessage msg) {
        if (auto* m = std::get_if<ui_msg::TabMsg>(&msg); m && tab) tab->handle(std::move(m->msg));
    });
    auto accel = Gtk::AccelGroup::create();
    window.add_accel_group(accel);
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = spawn_on(runtime::current()->executor());
    tab = std::make_unique<LogView>(TabSpec{std::nullopt, FileSource{path.string()}},
                                    make_tab_callback(source.sender(), new_tab_id()), accel, options);
    window.add(tab->root());
    window.show_all();
    tab->handle(tab_msg::ViewMsg{view_msg::FollowTail{true}});
    run_until([] { return true; });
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
    const TextStore& store = tab->text_view().store();
    auto watch = Glib::signal_timeout().connect([&] {
        if (tab->info_bar().shown() && tab->info_bar().text().find("behind the end") != std::string::npos)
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
    tab->close();
    window.remove();
    tab.reset();
    runtime::set_current(nullptr);
    rt.shutdown();
    std::filesystem::remove(path);
    return 0;
}

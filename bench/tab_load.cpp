// Loading a large log into a real tab. Prints, for one mode per run: the time until all text is
// in the tab, drawn and counted; the longest single main-loop iteration (the worst stall a user
// feels); the resident memory. bench/tab_load.sh runs every mode on the same file next to lnav
// and prints the ratios.
//
// Modes: tab-end (the tab as opened until it shows the file's last window), tab and tab-follow
// (the tab as opened until it has read back to the file's first line: the whole file). A
// compressed file is read from its start, so for it every mode waits for its whole text.
//
// With TAB_LOAD_PAGE_DOWN set (tab modes), Page Down is then held for 10 s at the top, the middle
// and the end of the text.
//
// Usage: tab_load FILE tab|tab-follow|tab-end [SEARCH]
// With SEARCH (tab modes only), once the file is loaded the text is searched for SEARCH as the
// search entry would search it, and the main loop keeps running for SEARCH_SECONDS while the
// task searches the whole text again; its figures are printed as a second line ("search ...").

#include "main_loop_probe.hpp"

#include "app/open_log_reader.hpp"
#include "app/ui_source.hpp"
#include "ingest/ingestion_link.hpp"
#include "ingest/log_file_reader.hpp"
#include "ingest/stream_decoder.hpp"
#include "model/compression.hpp"
#include "rules/compiled_rule.hpp"
#include "rules/decode_data.hpp"
#include "rules/search.hpp"
#include "runtime/runtime.hpp"
#include "view/log_text_view.hpp"
#include "view/log_text_widget.hpp"
#include "view/log_view.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr std::size_t CHUNK_BYTES = 512000;

// Longest time spent handling one tab message (the part of a stall that is the tab's own work),
// and that figure for the load alone when a search follows it.
double g_worst_handle_ms = 0;
double g_load_worst_handle_ms = -1;
// When the last tab message was handled: once a search has started, its answers are the last.
Clock::time_point g_last_handled;

constexpr auto SEARCH_SECONDS = std::chrono::seconds(8);

// Lines after line-end normalisation (CR LF and lone CR both end one line) from byte `from`.
// Read in blocks that end after a line feed (decoding never joins bytes across one), so that a
// file of many gigabytes is counted without holding it in memory, nor pushing it out of the
// page cache the tab then reads it from.
// A compressed file's lines are those of its text, decompressed block by block as well.
std::size_t count_lines(const std::string& path, std::uint64_t from) {
    constexpr std::size_t BLOCK = std::size_t{64} << 20;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    const Compression compression = detect_file_compression(path).value_or(Compression::None);
    std::unique_ptr<StreamDecoder> decoder;
    if (compression != Compression::None) decoder = StreamDecoder::create(compression);
    std::string carry, block(BLOCK, '\0'), input;
    std::size_t input_at = 0;
    std::size_t lines = 0;
    auto count = [&](std::string_view bytes) {
        auto decoded = decode_data(bytes);
        const std::string& text = std::get<std::string>(decoded);
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // The next block of text into `block`: its size, 0 at the end.
    auto next_block = [&]() -> std::size_t {
        if (!decoder) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            return static_cast<std::size_t>(in.gcount());
        }
        std::size_t filled = 0;
        bool more = true;  // the decoder asks for more input
        while (filled < block.size()) {
            if ((more || input_at == input.size()) && in) {
                input.erase(0, input_at);
                input_at = 0;
                const std::size_t kept = input.size();
                input.resize(kept + (std::size_t{1} << 20));
                in.read(input.data() + kept, static_cast<std::streamsize>(input.size() - kept));
                input.resize(kept + static_cast<std::size_t>(in.gcount()));
            }
            auto step = decoder->decode(std::string_view(input).substr(input_at), block.data() + filled,
                                        block.size() - filled, !in);
            if (std::holds_alternative<Error>(step)) break;
            const auto done = std::get<StreamDecoder::Step>(step);
            input_at += done.consumed;
            filled += done.produced;
            more = done.consumed == 0 && done.produced == 0;
            if (more && !in) break;
        }
        return filled;
    };
    for (;;) {
        const std::size_t got = next_block();
        if (got == 0) break;
        carry.append(block.data(), got);
        const std::size_t cut = carry.rfind('\n');
        if (cut == std::string::npos) continue;
        count(std::string_view(carry).substr(0, cut + 1));
        carry.erase(0, cut + 1);
    }
    count(carry);
    return lines;
}

// Where a tab opened on `path` starts reading: a compressed file is read from its start.
std::uint64_t window_start(const std::string& path) {
    if (detect_file_compression(path).value_or(Compression::None) != Compression::None) return 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    auto start = LogFileReader::window_start(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return start;
}

double g_window_s = -1;     // tab and tab-follow: the time until the window was shown
bool g_page_down = false;  // TAB_LOAD_PAGE_DOWN set: Page Down held through the loaded text

Figures run_tab(const std::string& path, bool follow, bool whole, std::size_t expected_lines,
                std::size_t window_lines, const std::optional<std::string>& search_text,
                Figures* search_figures) {
    Gtk::Window window;
    window.set_default_size(1280, 600);
    std::unique_ptr<LogView> tab;
    UiSource source([&](UiMessage msg) {
        if (auto* m = std::get_if<ui_msg::TabMsg>(&msg); m && tab) {
            auto t0 = Clock::now();
            tab->handle(std::move(m->msg));
            g_last_handled = Clock::now();
            g_worst_handle_ms = std::max(
                g_worst_handle_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    });
    auto accel = Gtk::AccelGroup::create();
    window.add_accel_group(accel);
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = spawn_on(runtime::current()->executor());
    // TAB_LOAD_STRUCTURED: JSON records shown structured, as a tab switched to that view.
    std::optional<TabPlace> place;
    if (getenv("TAB_LOAD_STRUCTURED") != nullptr) {
        place.emplace();
        place->structured = true;
    }
    tab = std::make_unique<LogView>(TabSpec{std::nullopt, FileSource{path}, place},
                                    make_tab_callback(source.sender(), new_tab_id()), accel, options);
    window.add(tab->root());
    window.show_all();
    if (follow) tab->handle(tab_msg::ViewMsg{view_msg::FollowTail{true}});

    const TextStore& text = tab->text_view().store();
    auto shown = [&](std::size_t n) { return text.line_count() >= n; };
    Figures f;
    if (whole) {
        // The file's last lines first, then read back to its first line.
        Figures window = run_until([&] { return shown(window_lines); });
        g_window_s = window.total_s;
        f = run_until([&] { return text.origin().has_value() && shown(expected_lines); });
        f.total_s += window.total_s;
        f.cpu_s += window.cpu_s;
        f.main_cpu_s += window.main_cpu_s;
        f.worst_ms = std::max(f.worst_ms, window.worst_ms);
    } else {
        f = run_until([&] { return shown(window_lines); });
    }
    auto store = tab->toolbar().store();
    for (const auto& row : store->children())
        fprintf(stderr, "  %s\n", Glib::ustring(row[tab->toolbar().columns().label]).c_str());
    if (getenv("TAB_LOAD_PANE") != nullptr && store->children().size() >= 3) {
        // The matches pane: shown for the Error rule (its lines listed at once, on the main
        // thread), then switched to the Warning rule, each timed as the one message it is.
        auto rule_id = [&](int i) {
            return std::string(Glib::ustring(store->children()[static_cast<unsigned>(i)][tab->toolbar().columns().id]));
        };
        auto timed = [&](ViewMessage msg) {
            auto started = Clock::now();
            tab->handle(tab_msg::ViewMsg{std::move(msg)});
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        };
        timed(view_msg::SelectRule{rule_id(1)});
        const double filled_ms = timed(view_msg::ShowMatches{true});
        const std::uint64_t listed = tab->text_view().pane_lines().line_count();
        const double switched_ms = timed(view_msg::SelectRule{rule_id(2)});
        printf("pane filled_ms=%.1f lines=%llu switched_ms=%.1f lines=%llu\n", filled_ms,
               static_cast<unsigned long long>(listed), switched_ms,
               static_cast<unsigned long long>(tab->text_view().pane_lines().line_count()));
        timed(view_msg::ShowMatches{false});
    }
    if (follow) {
        GtkAdjustment* adj = tab->text_view().text().vadjustment();
        fprintf(stderr, "  follow: at the end = %s\n",
                gtk_adjustment_get_value(adj) + gtk_adjustment_get_page_size(adj) >= gtk_adjustment_get_upper(adj) - 1
                    ? "yes"
                    : "no");
    }
    if (g_page_down) {
        // Page Down held (30 presses a second, a keyboard's repeat) from the top, from the middle
        // and towards the end, 10 s each: the longest iteration while the text scrolls.
        LogTextWidget& widget = tab->text_view().text();
        gtk_widget_grab_focus(widget.gobj());
        auto press = [&](guint keyval, guint state) {
            GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget.gobj())));
            event->key.time = GDK_CURRENT_TIME;
            event->key.keyval = keyval;
            event->key.state = state;
            gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_widget_event(widget.gobj(), event);
            gdk_event_free(event);
        };
        double worst = 0;
        for (double at : {0.0, 0.5, 0.95}) {
            const LineProjection& lines = tab->text_view().shown();
            TextPos from{lines.first_line() + static_cast<std::uint64_t>(at * static_cast<double>(lines.line_count())), 0};
            widget.selection().place(lines, from, false);
            widget.scroll_to_centre(from);
            run_until([] { return true; });
            auto started = Clock::now();
            auto repeat = Glib::signal_timeout().connect([&] { press(GDK_KEY_Page_Down, 0); return true; }, 33);
            Figures held = run_until([&] { return Clock::now() - started >= std::chrono::seconds(10); }, false);
            repeat.disconnect();
            worst = std::max(worst, held.worst_ms);
            fprintf(stderr, "  page down from line %llu: at line %llu after 10 s, longest iteration %.1f ms\n",
                    static_cast<unsigned long long>(from.line), static_cast<unsigned long long>(widget.top_line()),
                    held.worst_ms);
        }
        printf("page-down worst_ms=%.1f\n", worst);
    }
    if (search_text && search_figures) {
        // As the search entry does it: the text, then Enter. A pattern that matches nothing
        // sends no answer, so the loop runs for a fixed time, woken often enough to measure.
        g_load_worst_handle_ms = g_worst_handle_ms;
        g_worst_handle_ms = 0;
        auto tick = Glib::signal_timeout().connect([] { return true; }, 50);
        auto started = Clock::now();
        tab->handle(tab_msg::ViewMsg{view_msg::SearchTextChanged{*search_text}});
        tab->handle(tab_msg::ViewMsg{view_msg::Search{}});
        double apply_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        *search_figures = run_until([&] { return Clock::now() - started >= SEARCH_SECONDS; });
        search_figures->worst_ms = std::max(search_figures->worst_ms, apply_ms);
        tick.disconnect();
        fprintf(stderr, "  search: applying it took %.1f ms\n", apply_ms);
        printf("search answered_s=%.3f\n", std::chrono::duration<double>(g_last_handled - started).count());
        // Until the fixed time is up: the search's own work and the view's taking in its answers.
        printf("search cpu_s=%.3f main_cpu_s=%.3f\n", search_figures->cpu_s, search_figures->main_cpu_s);
        for (const auto& row : store->children())
            fprintf(stderr, "  %s\n", Glib::ustring(row[tab->toolbar().columns().label]).c_str());
    }
    tab->close();
    window.remove();
    return f;
}

// The reference: the text and tags prepared beforehand, fed to a bare view + map chunk by chunk,
// each chunk once the view has laid out the one before (an idle below the layout's priority).
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: tab_load FILE tab|tab-follow|tab-end [SEARCH]\n");
        return 2;
    }
    std::optional<std::string> search_text;
    if (argc == 4) search_text = argv[3];
    std::string path = argv[1], mode = argv[2];
    g_page_down = getenv("TAB_LOAD_PAGE_DOWN") != nullptr && mode != "tab-end";
    if (!init_toolkit()) return 1;
    runtime::Runtime rt;
    runtime::set_current(&rt);

    const std::size_t lines = count_lines(path, 0);
    const std::size_t window_lines = count_lines(path, window_start(path));

    // The toolkit's own memory (fonts, theme, GL stack) is there before any text.
    double rss_before = 0;
    {
        Gtk::Window warm;
        warm.show_all();
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        rss_before = rss_mb();
    }
    Figures f, search;
    f = run_tab(path, mode == "tab-follow", mode != "tab-end", lines, window_lines, search_text, &search);
    for (auto [at, ms, cpu_ms] : f.stalls)
        fprintf(stderr, "  stall at %.2f s: %.1f ms (%.1f ms running)\n", at, ms, cpu_ms);
    fprintf(stderr, "  longest message handling: %.1f ms\n",
                g_load_worst_handle_ms >= 0 ? g_load_worst_handle_ms : g_worst_handle_ms);
    if (search_text) {
        for (auto [at, ms, cpu_ms] : search.stalls)
            fprintf(stderr, "  search stall at %.2f s: %.1f ms (%.1f ms running)\n", at, ms, cpu_ms);
        fprintf(stderr, "  search: longest message handling: %.1f ms\n", g_worst_handle_ms);
        printf("search worst_ms=%.1f\n", search.worst_ms);
    }
    if (g_window_s >= 0) fprintf(stderr, "  the last window was shown after %.2f s\n", g_window_s);
    printf("%s total_s=%.3f worst_ms=%.1f rss_mb=%.1f rss_growth_mb=%.1f lines=%zu cpu_s=%.2f main_cpu_s=%.2f\n",
           mode.c_str(), f.total_s, f.worst_ms, f.rss_mb, f.rss_mb - rss_before,
           mode == "tab-end" ? window_lines : lines, f.cpu_s, f.main_cpu_s);
    runtime::set_current(nullptr);
    rt.shutdown();
    return 0;
}

// The cost of a frame of a tab's text: the same generated log, with one rule colouring its error
// lines, scrolled a page at a time through 10,000 pages, drawn by the log text widget (over the
// text store) and, as the reference in the same run, by the toolkit's text view over a text
// buffer with one tag. Each frame is timed from the scroll to the end of its drawing, the pending main-loop
// work in between included (a text view lays lines out then). Prints p50/p99/max per view, the
// time to put the text in, the resident memory growth, and the ratios.
//
// Usage: view_frame [SIZE_MB (20)] [PAGES (10000)]

#include "main_loop_probe.hpp"

#include "rules/compiled_rule.hpp"
#include "rules/search.hpp"
#include "store/text_store.hpp"
#include "view/log_overview.hpp"
#include "view/log_text_widget.hpp"
#include "view_model/rule_ranks.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

std::string make_log(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 200);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += "2026-12-13 12:00:" + std::to_string(10 + i % 50) + "." + std::to_string(100 + i % 900) +
                (i % 13 == 0 ? " ERROR " : " INFO  ") + "worker-" + std::to_string(i % 32) + " request " +
                std::to_string(i) + " took " + std::to_string(i % 997) + " ms status=" +
                (i % 13 == 0 ? "500" : "200") + "\n";
    }
    return text;
}

struct FrameFigures {
    double load_s = 0;
    double p50_ms = 0, p99_ms = 0, max_ms = 0;
    double rss_growth_mb = 0;
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void settle() {
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

// Scrolls `adjustment` a page at a time (going round at the end) and draws `view` each time.
FrameFigures time_frames(GtkWidget* view, GtkAdjustment* adjustment, int pages) {
    const int w = gtk_widget_get_allocated_width(view), h = gtk_widget_get_allocated_height(view);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    std::vector<double> frames;
    frames.reserve(static_cast<std::size_t>(pages));
    double value = 0;
    for (int i = 0; i < pages; ++i) {
        const double page = gtk_adjustment_get_page_size(adjustment);
        const double last = gtk_adjustment_get_upper(adjustment) - page;
        value += page;
        if (value > last) value = 0;
        auto t0 = Clock::now();
        gtk_adjustment_set_value(adjustment, value);
        // What a frame would run before drawing: the pending layout work, a bounded amount.
        for (int n = 0; n < 50 && gtk_events_pending(); ++n) gtk_main_iteration_do(FALSE);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(view, cr);
        cairo_destroy(cr);
        frames.push_back(ms_since(t0));
    }
    cairo_surface_destroy(surface);
    std::sort(frames.begin(), frames.end());
    FrameFigures f;
    f.p50_ms = frames[frames.size() / 2];
    f.p99_ms = frames[frames.size() * 99 / 100];
    f.max_ms = frames.back();
    return f;
}

std::vector<CompiledRule> error_rule(std::string& id) {
    Highlighter h;
    h.regex = "ERROR";
    h.color = "rgb(255,0,0)";
    id = h.id_text();
    return {compile_rule(h)};
}

FrameFigures run_widget(const std::string& text, int pages) {
    const double rss0 = rss_mb();
    auto t0 = Clock::now();
    TextStore store;
    RuleRanks ranks;
    std::string id;
    auto rules = error_rule(id);
    // As the tab takes results in: a chunk of text and its matches at a time.
    constexpr std::size_t CHUNK = 512000;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = std::min(text.size(), pos + CHUNK);
        end = text.find('\n', end - 1) + 1;
        SearchResult result = search(std::string_view(text).substr(pos, end - pos), rules, false);
        std::uint64_t first = store.append(result.text);
        store.add_matches(result, first);
        pos = end;
    }
    const RuleKey key = store.rule_key(id);
    ranks.add(key, false, "rgb(255,0,0)");
    const LineProjection shown(store);
    LogTextWidget widget(shown, ranks);
    widget.set_rule_colour(key, "rgb(255,0,0)");
    LogOverview overview(shown, ranks, widget);
    overview.set_rule_colour(key, "rgb(255,0,0)");
    Gtk::Window window;
    window.set_default_size(1280, 700);
    Gtk::Box box(Gtk::ORIENTATION_HORIZONTAL);
    Gtk::ScrolledWindow scrolled;
    scrolled.set_hexpand(true);
    gtk_container_add(GTK_CONTAINER(scrolled.gobj()), widget.gobj());
    box.add(scrolled);
    gtk_container_add(GTK_CONTAINER(box.gobj()), overview.gobj());
    window.add(box);
    window.show_all();
    widget.text_changed();
    overview.text_changed();
    settle();
    FrameFigures f;
    f.load_s = ms_since(t0) / 1000;
    FrameFigures frames = time_frames(widget.gobj(), widget.vadjustment(), pages);
    frames.load_s = f.load_s;
    frames.rss_growth_mb = rss_mb() - rss0;
    gtk_container_remove(GTK_CONTAINER(scrolled.gobj()), widget.gobj());
    gtk_container_remove(GTK_CONTAINER(box.gobj()), overview.gobj());
    return frames;
}

FrameFigures run_text_view(const std::string& text, int pages) {
    const double rss0 = rss_mb();
    auto t0 = Clock::now();
    std::string id;
    auto rules = error_rule(id);
    auto buffer = Gtk::TextBuffer::create();
    auto tag = buffer->create_tag(id);
    tag->property_background() = "rgb(255,0,0)";
    Gtk::TextView view(buffer);
    view.set_editable(false);
    Gtk::Window window;
    window.set_default_size(1280, 700);
    Gtk::ScrolledWindow scrolled;
    scrolled.add(view);
    window.add(scrolled);
    window.show_all();
    constexpr std::size_t CHUNK = 512000;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = std::min(text.size(), pos + CHUNK);
        end = text.find('\n', end - 1) + 1;
        SearchResult result = search(std::string_view(text).substr(pos, end - pos), rules, false);
        const int first = buffer->get_line_count() - 1;
        buffer->insert(buffer->end(), result.text);
        for (const auto& [rule, list] : result.matches)
            for (const MatchPos& m : list)
                buffer->apply_tag(tag, buffer->get_iter_at_line_index(first + static_cast<int>(m.line), static_cast<int>(m.start)),
                                  buffer->get_iter_at_line_index(first + static_cast<int>(m.line), static_cast<int>(m.end)));
        settle();
        pos = end;
    }
    FrameFigures f;
    f.load_s = ms_since(t0) / 1000;
    FrameFigures frames = time_frames(GTK_WIDGET(view.gobj()), view.get_vadjustment()->gobj(), pages);
    frames.load_s = f.load_s;
    frames.rss_growth_mb = rss_mb() - rss0;
    return frames;
}

void print(const char* name, const FrameFigures& f) {
    printf("%s load_s=%.3f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f rss_growth_mb=%.1f\n", name, f.load_s, f.p50_ms,
           f.p99_ms, f.max_ms, f.rss_growth_mb);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 20;
    const int pages = argc > 2 ? std::stoi(argv[2]) : 10000;
    if (!init_toolkit()) return 1;
    const std::string text = make_log(mb * 1024 * 1024);
    FrameFigures widget = run_widget(text, pages);
    print("widget", widget);
    FrameFigures reference = run_text_view(text, pages);
    print("text-view", reference);
    printf("ratio p50=%.3f p99=%.3f load=%.3f rss=%.3f\n", widget.p50_ms / reference.p50_ms,
           widget.p99_ms / reference.p99_ms, widget.load_s / reference.load_s,
           widget.rss_growth_mb / std::max(reference.rss_growth_mb, 0.1));
    return 0;
}

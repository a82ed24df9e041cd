// The tab together with its real ingestion task: rule changes racing with a chunk being read,
// and a tab closed while its Data is still queued.

#include "app/open_log_reader.hpp"
#include "view_tab_harness.hpp"

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::rule;
using test::TabHarness;

// Hands out queued chunks; a read can be held until the test releases it, so that the test
// controls exactly when the chunk is read relative to a rule change.
class GatedReader final : public LogReader {
public:
    struct Control {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::string> chunks;
        bool hold = false;      // the next read waits for `released`
        bool in_read = false;   // a held read is waiting
        bool released = false;
    };
    explicit GatedReader(std::shared_ptr<Control> c) : c_(std::move(c)) {}

    boost::asio::awaitable<ReadResult> read() override {
        std::unique_lock lock(c_->mutex);
        if (c_->hold) {
            c_->in_read = true;
            c_->cv.notify_all();
            c_->cv.wait(lock, [&] { return c_->released; });
            c_->hold = false;
            c_->in_read = false;
        }
        std::string chunk = std::move(c_->chunks.front());
        c_->chunks.pop_front();
        co_return chunk;
    }
    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override {
        std::lock_guard lock(c_->mutex);
        return c_->chunks.empty() ? ChangeStatus::Skip : ChangeStatus::Proceed;
    }
    void stop() override {}

private:
    std::shared_ptr<Control> c_;
};

LogView::Options gated_options(std::shared_ptr<GatedReader::Control> control) {
    LogView::Options options;
    options.open_reader = [control](const LogSource&) -> ReaderOrError {
        return std::unique_ptr<LogReader>(std::make_unique<GatedReader>(control));
    };
    options.start_task = test::task_on_runtime();
    options.period = 5ms;
    return options;
}

TEST(ViewIngestion, AChunkReadWithOldRulesIsSearchedAgainWithTheNewOnes) {
    auto control = std::make_shared<GatedReader::Control>();
    Highlighter a = rule("A", "a");
    Highlighter b = rule("B", "b");
    TabHarness h(std::vector<Highlighter>{a}, gated_options(control));
    const std::string A = a.id_text(), B = b.id_text();

    {
        std::lock_guard lock(control->mutex);
        control->chunks.push_back("a1\n");
    }
    ASSERT_TRUE(test::pump_until([&] {
        h.deliver();
        return h.label(a) == "A (1)";
    })) << h.label(a) << " text " << h.text();

    // The task starts reading the next chunk with the old rules...
    {
        std::lock_guard lock(control->mutex);
        control->chunks.push_back("a b\n");
        control->hold = true;
    }
    {
        std::unique_lock lock(control->mutex);
        ASSERT_TRUE(control->cv.wait_for(lock, 10s, [&] { return control->in_read; }));
    }
    // ...while the user adds rule B, and only then the chunk arrives.
    h.tab().apply_rules({a, b});
    {
        std::lock_guard lock(control->mutex);
        control->released = true;
    }
    control->cv.notify_all();

    ASSERT_TRUE(test::pump_until([&] {
        h.deliver();
        return h.label(a) == "A (2)" && h.label(b) == "B (1)";
    })) << h.label(a) << " " << h.label(b);
    // Let any further result of the task arrive: nothing may be counted twice.
    test::pump_until([&] {
        h.deliver();
        return false;
    }, 300ms);
    EXPECT_EQ(h.text(), "a1\na b\n");
    EXPECT_EQ(h.label(a), "A (2)");
    EXPECT_EQ(h.label(b), "B (1)");
    EXPECT_EQ(h.rule_matches(A), (std::deque<MatchPos>{{0, 0, 1}, {1, 0, 1}}));
    EXPECT_EQ(h.rule_matches(B), (std::deque<MatchPos>{{1, 2, 3}}));
    EXPECT_EQ(h.tagged(B), std::vector<std::string>{"1:2-3"});
    h.close();
}

TEST(ViewIngestion, LinesReadWithOldRulesAreSearchedAgainOnTheirOwn) {
    // The same race replayed as messages, in the order the task produces them.
    Highlighter a = rule("A", "a");
    Highlighter b = rule("B", "b");
    TabHarness h(std::vector<Highlighter>{a});
    h.take_updates();
    h.handle(test::data_msg(test::chunk("a1\n", {{a.id_text(), {{0, 0, 1}}}}, 0)));
    h.tab().apply_rules({a, b});
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].generation, 1u);
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].text->text(), "a1\n");

    // Read before the update was taken: generation 0. Its line goes in uncoloured, uncounted,
    // and only that line is sent to be searched with the rules of generation 1.
    h.handle(test::data_msg(test::chunk("a b\n", {{a.id_text(), {{0, 0, 1}}}}, 0)));
    EXPECT_EQ(h.text(), "a1\na b\n");
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(h.tagged(a.id_text()).size() == 1u);  // line 0 keeps the unchanged rule's colour
    updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].generation, 1u);
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].text->text(), "a b\n");
    EXPECT_EQ(updates[0].text->first_line(), 1u);
    EXPECT_TRUE(updates[0].added.empty() && updates[0].removed.empty() && updates[0].changed.empty());

    // An answer computed before the rule change is ignored; the answers to both requests count.
    SearchResult old = test::chunk("", {{a.id_text(), {{0, 0, 1}}}}, 0);
    old.full_rescan = true;
    h.handle(test::data_msg(old));
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
    SearchResult whole = test::chunk("", {{a.id_text(), {{0, 0, 1}}}}, 1);
    whole.full_rescan = true;
    h.handle(test::data_msg(whole));
    SearchResult part = test::chunk("", {{a.id_text(), {{0, 0, 1}}}, {b.id_text(), {{0, 2, 3}}}}, 1);
    part.full_rescan = true;
    part.first_line = 1;
    h.handle(test::data_msg(part));
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A (2)", "B (1)"}));
    EXPECT_EQ(h.tagged(b.id_text()), std::vector<std::string>{"1:2-3"});
    EXPECT_EQ(h.rule_matches(a.id_text()), (std::deque<MatchPos>{{0, 0, 1}, {1, 0, 1}}));
    EXPECT_TRUE(h.take_updates().empty());
}

TEST(ViewIngestion, AReSearchSharesTheTextAndAClearMakesItsAnswerStale) {
    Highlighter a = rule("A", "line 1");
    Highlighter b = rule("B", "line 2");
    TabHarness h(std::vector<Highlighter>{});
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += "line " + std::to_string(i) + "\n";
    h.handle(test::data_msg(test::chunk(text)));
    ASSERT_EQ(h.text().size(), text.size());
    h.take_updates();

    h.tab().apply_rules({a});
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].added.size(), 1u);
    EXPECT_EQ(updates[0].generation, 1u);
    EXPECT_EQ(updates[0].text->text(), text);
    // Not a copy: the task reads the tab's own chunks.
    EXPECT_EQ(updates[0].text->chunks.front(), h.text_view().store().snapshot().chunks.front());

    // Cleared before the answer came: the answer addresses text that is gone.
    h.tab().apply_rules({a, b});
    h.handle(test::view_msg_of(view_msg::Clear{}));
    updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].added.size(), 1u);
    h.handle(test::data_msg(test::chunk("line 1\n", {}, updates[0].generation)));
    SearchResult stale = test::chunk("", {{a.id_text(), {{0, 0, 6}}}}, updates[0].generation);
    stale.full_rescan = true;
    h.handle(test::data_msg(stale));
    EXPECT_TRUE(h.tagged(a.id_text()).empty());
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
    h.close();
}

// Runs one frame of `widget`'s window: what was invalidated before is drawn by its end.
void paint_one_frame(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    bool painted = false;
    gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* p) { *p = true; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    EXPECT_TRUE(test::pump_until([&] { return painted; }));
    g_signal_handler_disconnect(clock, id);
}

// A re-search answers in many parts, most of them about lines far from the screen: those leave
// the view as drawn (laying out and drawing it again for each kept the main loop and the display
// busy), while a part with matches on the lines shown colours them at once.
TEST(ViewIngestion, AReSearchDrawsTheViewAgainOnlyForMatchesOnItsLines) {
    Highlighter a = rule("A", "line");
    TabHarness h(std::vector<Highlighter>{});
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    h.handle(test::data_msg(test::chunk(text)));
    LogTextWidget& widget = h.text_view().text();
    widget.scroll_to_end();
    h.tab().apply_rules({a});
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    const std::uint64_t generation = updates[0].generation;
    paint_one_frame(widget.gobj());
    int draws = 0;
    gulong handler = g_signal_connect_swapped(widget.gobj(), "draw", G_CALLBACK(+[](int* n) {
                                                  ++*n;
                                                  return FALSE;
                                              }),
                                              &draws);

    SearchResult far = test::chunk("", {{a.id_text(), {{0, 0, 4}, {1, 0, 4}}}}, generation);
    far.full_rescan = true;
    h.handle(test::data_msg(far));
    paint_one_frame(widget.gobj());
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A (2)"}));

    const std::uint64_t shown = widget.top_line() + 1;
    SearchResult near = test::chunk("", {{a.id_text(), {{0, 0, 4}}}}, generation);
    near.full_rescan = true;
    near.first_line = shown;
    h.handle(test::data_msg(near));
    EXPECT_TRUE(test::pump_until([&] { return draws > 0; }));
    EXPECT_EQ(h.tagged(a.id_text()).back(), std::to_string(shown) + ":0-4");
    g_signal_handler_disconnect(widget.gobj(), handler);
    h.close();
}

TEST(ViewIngestion, ATabClosedWithDataQueuedAppendsNothing) {
    auto path = std::filesystem::temp_directory_path() / "corvane_view_close_test.log";
    {
        std::ofstream out(path);
        out << "one error here\ntwo\n";
    }
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = test::task_on_runtime();
    options.period = 5ms;
    TabHarness closing(std::nullopt, options, path.string());
    ASSERT_TRUE(closing.wait_for_sent());  // the task's Data is queued
    closing.close();
    closing.deliver();  // dropped: the tab is gone

    TabHarness other(std::nullopt, options, path.string());
    ASSERT_TRUE(test::pump_until([&] {
        other.deliver();
        return !other.text().empty();
    }));
    test::pump_until([&] {
        other.deliver();
        return false;
    }, 100ms);
    EXPECT_EQ(other.text(), "one error here\ntwo\n");
    EXPECT_EQ(other.labels()[1], "Error (1)");
    other.close();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace corvane

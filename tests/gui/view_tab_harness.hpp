#pragma once
// A log tab under test: the real LogView, its messages going through a real UI channel that
// the test drains into the tab (as the dispatcher does), and readers the test controls.

#include "gui_test.hpp"

#include "ingest/ingestion_link.hpp"
#include "model/ui_channel.hpp"
#include "runtime/runtime.hpp"
#include "view/log_view.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// A source with nothing to read.
class IdleReader final : public LogReader {
public:
    boost::asio::awaitable<ReadResult> read() override { co_return std::string(); }
    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override { return ChangeStatus::Skip; }
    void stop() override {}
};

// Starts a tab's task on the runtime the test program installed, as the program does.
inline TaskStarter task_on_runtime() { return spawn_on(runtime::current()->executor()); }

inline Highlighter rule(const char* name, std::optional<std::string> regex,
                        std::optional<std::string> color = "rgba(1,2,3,1)", bool system = false) {
    Highlighter h;
    h.id = new_rule_id();
    if (name) h.name = name;
    h.color = std::move(color);
    h.regex = std::move(regex);
    h.isSystem = system;
    return h;
}

inline SearchResult chunk(std::string text, std::map<std::string, std::vector<MatchPos>> matches = {},
                          std::uint64_t generation = 0) {
    SearchResult r;
    r.text = std::move(text);
    r.matches = std::move(matches);
    r.generation = generation;
    return r;
}

inline TabMessage data_msg(SearchResult result) {
    return tab_msg::TextViewMsg{text_view_msg::Data{std::move(result)}};
}
inline TabMessage view_msg_of(ViewMessage msg) { return tab_msg::ViewMsg{std::move(msg)}; }

// The file chooser dialog on screen, if any.
inline Gtk::FileChooserDialog* shown_file_chooser() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(window); dialog && dialog->get_visible()) return dialog;
    return nullptr;
}

class TabHarness {
public:
    // By default the tab gets a reader with nothing to read and no task runs: the test sees the
    // rule channel itself and plays the task's part with Data messages.
    explicit TabHarness(std::optional<std::vector<Highlighter>> rules = std::nullopt,
                        std::optional<LogView::Options> options = std::nullopt,
                        std::string path = "/nonexistent/corvane-test.log")
        : TabHarness(FileSource{std::move(path)}, std::move(rules), std::move(options)) {}
    TabHarness(LogSource source, std::optional<std::vector<Highlighter>> rules,
               std::optional<LogView::Options> options, std::optional<TabPlace> place = std::nullopt)
        : id_(new_tab_id()) {
        LogView::Options opts = options.value_or(LogView::Options{});
        if (!options) {
            opts.open_reader = [](const LogSource&) -> ReaderOrError {
                return std::unique_ptr<LogReader>(std::make_unique<IdleReader>());
            };
            opts.start_task = [this](std::unique_ptr<LogReader>, TabCallback, RuleReceiver rx,
                                     std::chrono::milliseconds) { rules_rx_.emplace(std::move(rx)); };
        }
        TabSpec tab{std::move(rules), std::move(source), std::move(place)};
        window_.add_accel_group(accel_group_);
        tab_ = std::make_unique<LogView>(tab, make_tab_callback(channel_.sender(), id_),
                                         accel_group_, opts);
        window_.add(tab_->root());
        window_.set_default_size(800, 400);
        window_.show_all();
        pump_until([&] { return window_.get_mapped(); });
    }
    ~TabHarness() {
        if (tab_) window_.remove();
    }

    LogView& tab() { return *tab_; }
    LogTextView& text_view() { return tab_->text_view(); }
    MatchNavigation& navigation() { return tab_->navigation(); }
    // The matches the tab's store keeps of a rule, in text order.
    std::deque<MatchPos> rule_matches(const std::string& rule_id) {
        std::deque<MatchPos> all;
        const TextStore& store = text_view().store();
        const std::optional<RuleKey> key = store.find_rule_key(rule_id);
        if (!key) return all;
        for (auto m = store.first_match(*key); m; m = store.match_after(*key, {m->line, m->start})) all.push_back(*m);
        return all;
    }
    // Whether the store keeps any match of any rule.
    bool any_matches() {
        const TextStore& store = text_view().store();
        return !store.rules_in_lines(store.first_line(), store.end_line()).empty();
    }
    ResultFeed& feed() { return tab_->feed(); }
    LogViewToolbar& toolbar() { return tab_->toolbar(); }
    Gtk::Window& window() { return window_; }

    // Messages the tab's widgets (or its task) sent, not yet handled.
    std::vector<TabMessage> take_sent() {
        std::vector<TabMessage> sent = std::move(backlog_);
        backlog_.clear();
        while (auto msg = channel_.try_receive())
            if (auto* tab_msg = std::get_if<ui_msg::TabMsg>(&*msg)) sent.push_back(tab_msg->msg);
        return sent;
    }
    // Waits until the tab or its task has sent something; it stays queued.
    bool wait_for_sent(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return pump_until([&] {
            auto more = take_sent();
            backlog_.insert(backlog_.end(), more.begin(), more.end());
            return !backlog_.empty();
        }, timeout);
    }
    // Hands every queued message to the tab, as the dispatcher would, until none is left.
    // Messages for a closed tab are dropped.
    void deliver() {
        pump_idle();
        for (auto sent = take_sent(); !sent.empty(); sent = take_sent())
            for (auto& msg : sent)
                if (tab_) tab_->handle(std::move(msg));
        pump_idle();
    }
    void handle(TabMessage msg) {
        tab_->handle(std::move(msg));
        pump_idle();
    }
    // Close the tab as the dispatcher does: stop, then release.
    void close() {
        tab_->close();
        window_.remove();
        tab_.reset();
    }
    bool closed() const { return !tab_; }

    // Updates the tab sent on its rule channel (only with the default options).
    std::vector<RulesUpdate> take_updates() {
        std::vector<RulesUpdate> updates;
        if (!rules_rx_) return updates;
        RulesUpdate update;
        while (rules_rx_->try_receive(update) == RuleReceiver::Poll::Update) updates.push_back(update);
        return updates;
    }
    // The start over the tab asked its task for, if any (only with the default options).
    std::optional<RestartAt> take_restart() { return rules_rx_ ? rules_rx_->take_restart() : std::nullopt; }
    // The stop request was sent (and nothing after it).
    bool stop_received() {
        RulesUpdate update;
        return rules_rx_ && rules_rx_->try_receive(update) == RuleReceiver::Poll::Stop;
    }

    std::string text() { return text_view().all_text(); }
    // The label of the rule's row in the combo, or "" when it has none.
    std::string label(const Highlighter& h) {
        auto row = toolbar().get_rule_iter(h.id_text());
        return row ? std::string(Glib::ustring((**row)[toolbar().columns().label])) : std::string();
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& row : toolbar().store()->children())
            out.push_back(std::string(Glib::ustring(row[toolbar().columns().label])));
        return out;
    }
    // Byte ranges "line:start-end" that a rule (or CURRENT_CURSOR_TAG, the selected match)
    // colours, overlapping and touching ranges of one line joined.
    std::vector<std::string> tagged(const std::string& rule_id) {
        std::vector<std::string> out;
        const TextStore& store = text_view().store();
        if (rule_id == CURRENT_CURSOR_TAG) {
            if (auto m = text_view().text().selected_match())
                out.push_back(std::to_string(m->line) + ":" + std::to_string(m->start) + "-" + std::to_string(m->end));
            return out;
        }
        auto key = store.find_rule_key(rule_id);
        if (!key) return out;
        for (std::uint64_t line = store.first_line(); line < store.end_line(); ++line) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            for (const LineSpan& s : store.line_spans(line))
                if (s.rule == *key && s.start < s.end) ranges.emplace_back(s.start, s.end);
            std::sort(ranges.begin(), ranges.end());
            for (std::size_t i = 0; i < ranges.size();) {
                auto [start, end] = ranges[i];
                for (++i; i < ranges.size() && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
                out.push_back(std::to_string(line) + ":" + std::to_string(start) + "-" + std::to_string(end));
            }
        }
        return out;
    }
    // Puts the caret at `pos` as a click would.
    void place_caret(TextPos pos) {
        text_view().text().selection().place(text_view().shown(), pos, false);
        handle(tab_msg::TextViewMsg{text_view_msg::CursorMoved{}});
    }

private:
    TabId id_;
    UiReceiver channel_;
    Gtk::Window window_;
    Glib::RefPtr<Gtk::AccelGroup> accel_group_ = Gtk::AccelGroup::create();
    std::optional<RuleReceiver> rules_rx_;
    std::vector<TabMessage> backlog_;
    std::unique_ptr<LogView> tab_;
};

}  // namespace corvane::test

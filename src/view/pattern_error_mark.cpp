#include "view/pattern_error_mark.hpp"

#include "rules/compiled_rule.hpp"
#include "runtime/runtime.hpp"
#include "view/main_loop_priorities.hpp"

#include <boost/asio/post.hpp>
#include <gtkmm/entry.h>

#include <cstdint>
#include <memory>

namespace corvane {
namespace {

constexpr const char* STATE_KEY = "corvane-pattern-error-mark";

// Touched on the main thread only; workers merely carry a reference back.
struct Shared {
    Gtk::Entry* entry = nullptr;  // null once the entry is gone
    std::uint64_t latest = 0;     // the check whose answer counts
};

// Lives as long as the entry (object data of the entry).
struct State {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    EntryPattern to_pattern;
    ~State() { shared->entry = nullptr; }
};

struct Answer {
    std::shared_ptr<Shared> shared;
    std::uint64_t check = 0;
    std::optional<std::string> error;
};

void show(Gtk::Entry& entry, const std::optional<std::string>& error) {
    auto style = entry.get_style_context();
    if (error) {
        style->add_class("error");
        gtk_widget_set_tooltip_text(GTK_WIDGET(entry.gobj()), error->c_str());
    } else {
        style->remove_class("error");
        gtk_widget_set_tooltip_text(GTK_WIDGET(entry.gobj()), nullptr);
    }
}

gboolean apply_answer(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (answer->shared->entry && answer->shared->latest == answer->check)
        show(*answer->shared->entry, answer->error);
    return G_SOURCE_REMOVE;
}

void delete_answer(gpointer data) { delete static_cast<Answer*>(data); }

void check(State& state) {
    Shared& shared = *state.shared;
    std::uint64_t id = ++shared.latest;
    auto pattern = state.to_pattern(shared.entry->get_text());
    if (!pattern) {
        show(*shared.entry, std::nullopt);
        return;
    }
    auto job = [answer = Answer{state.shared, id, std::nullopt}, pattern = std::move(*pattern)]() mutable {
        answer.error = pattern_error(pattern);
        // A source of the default main context runs on the main thread. (Not
        // g_main_context_invoke: it may run the function right here when the main thread
        // does not hold the context at this moment.)
        g_idle_add_full(HAND_BACK_PRIORITY, apply_answer, new Answer(std::move(answer)), delete_answer);
    };
    if (runtime::Runtime* rt = runtime::current())
        boost::asio::post(rt->executor(), std::move(job));
    else
        job();
}

}  // namespace

std::optional<std::string> text_as_pattern(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

void mark_pattern_errors(Gtk::Entry& entry, EntryPattern to_pattern) {
    auto* state = new State;
    state->shared->entry = &entry;
    state->to_pattern = std::move(to_pattern);
    g_object_set_data_full(G_OBJECT(entry.gobj()), STATE_KEY, state,
                           [](gpointer data) { delete static_cast<State*>(data); });
    entry.signal_changed().connect([state] { check(*state); });
    check(*state);
}

void recheck_pattern_errors(Gtk::Entry& entry) {
    if (auto* state = static_cast<State*>(g_object_get_data(G_OBJECT(entry.gobj()), STATE_KEY))) check(*state);
}

}  // namespace corvane

#include "app/ui_source.hpp"

#include "runtime/fatal.hpp"
#include "view/main_loop_priorities.hpp"

#include <glib.h>

#include <atomic>

namespace corvane {
namespace {

struct ChannelSource {
    GSource base;
    UiSource* owner;
};

// Resting: served again once the main loop has drawn, laid out and handled input.
constexpr int RESUME_PRIORITY = G_PRIORITY_HIGH_IDLE + 30;

}  // namespace

// What a sender on another thread touches: the source (its own reference, so a freed source is
// never touched; waking a destroyed source does nothing) and whether it rests.
struct UiSource::Wake {
    GSource* source;
    std::atomic<bool> resting{false};
    explicit Wake(GSource* s) : source(g_source_ref(s)) {}
    ~Wake() { g_source_unref(source); }
    void wake() {
        if (!resting.load()) g_source_set_ready_time(source, 0);
    }
};

int UiSource::dispatch(GSource* source, GSourceFunc, gpointer) {
    UiSource* self = reinterpret_cast<ChannelSource*>(source)->owner;
    // Reset before draining: a send that lands after the last take sets it again, so no
    // message is left waiting for a later wake-up.
    g_source_set_ready_time(source, -1);
    // GLib blocks this source while it is dispatched (it cannot recurse), so a handler that
    // runs a nested main loop never sees the next message before it has returned.
    const std::int64_t start = g_get_monotonic_time();
    while (auto msg = self->receiver_.try_receive()) {
        self->handler_(std::move(*msg));
        if (g_get_monotonic_time() - start > TURN_US) {
            self->rest();
            break;
        }
    }
    return G_SOURCE_CONTINUE;
}

void UiSource::rest() {
    wake_->resting = true;
    auto* wake = new std::shared_ptr<Wake>(wake_);
    g_idle_add_full(
        RESUME_PRIORITY,
        +[](gpointer data) -> gboolean {
            Wake& w = **static_cast<std::shared_ptr<Wake>*>(data);
            w.resting = false;
            g_source_set_ready_time(w.source, 0);  // messages may be waiting
            return G_SOURCE_REMOVE;
        },
        wake, +[](gpointer data) { delete static_cast<std::shared_ptr<Wake>*>(data); });
}

UiSource::UiSource(Handler handler) : handler_(std::move(handler)) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        fatal("Could not attach the UI channel: the main context belongs to another thread");

    static GSourceFuncs funcs = {nullptr, nullptr, &UiSource::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(ChannelSource));
    reinterpret_cast<ChannelSource*>(source_)->owner = this;
    g_source_set_priority(source_, HAND_BACK_PRIORITY);
    g_source_set_can_recurse(source_, FALSE);
    g_source_set_name(source_, "corvane UI channel");
    g_source_attach(source_, context);
    g_main_context_release(context);

    wake_ = std::make_shared<Wake>(source_);
    receiver_.set_wake([wake = wake_] { wake->wake(); });
    // Messages sent before the source existed are served at the first iteration.
    g_source_set_ready_time(source_, 0);
}

UiSource::~UiSource() {
    receiver_.set_wake(nullptr);
    g_source_destroy(source_);
    g_source_unref(source_);
}

}  // namespace corvane

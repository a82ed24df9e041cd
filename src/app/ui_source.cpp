#include "app/ui_source.hpp"

#include "runtime/fatal.hpp"
#include "view/main_loop_priorities.hpp"

#include <glib.h>

namespace corvane {
namespace {

struct ChannelSource {
    GSource base;
    UiSource* owner;
};

}  // namespace

int UiSource::dispatch(GSource* source, GSourceFunc, gpointer) {
    UiSource* self = reinterpret_cast<ChannelSource*>(source)->owner;
    // Reset before draining: a send that lands after the last take sets it again, so no
    // message is left waiting for a later wake-up.
    g_source_set_ready_time(source, -1);
    // GLib blocks this source while it is dispatched (it cannot recurse), so a handler that
    // runs a nested main loop never sees the next message before it has returned.
    while (auto msg = self->receiver_.try_receive()) self->handler_(std::move(*msg));
    return G_SOURCE_CONTINUE;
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

    // The wake-up keeps its own reference, so a sender on another thread never touches a
    // freed source; waking a destroyed source does nothing.
    g_source_ref(source_);
    std::shared_ptr<GSource> wake_ref(source_, g_source_unref);
    receiver_.set_wake([wake_ref] { g_source_set_ready_time(wake_ref.get(), 0); });
    // Messages sent before the source existed are served at the first iteration.
    g_source_set_ready_time(source_, 0);
}

UiSource::~UiSource() {
    receiver_.set_wake(nullptr);
    g_source_destroy(source_);
    g_source_unref(source_);
}

}  // namespace corvane

#include "pod_selector/blocking_run.hpp"

#include "kube/auth/plugin_activity.hpp"
#include "pod_selector/plugin_progress_window.hpp"
#include "runtime/fatal.hpp"
#include "runtime/runtime.hpp"
#include "view/main_loop_priorities.hpp"

#include <boost/asio/co_spawn.hpp>
#include <glib.h>

#include <exception>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

struct Wait {
    GMainLoop* loop = nullptr;
    // Written by the worker before it attaches the hand-back source, read on the main thread
    // after that source ran: the context's lock orders the two.
    std::exception_ptr error;
    bool done = false;  // main thread only
};

gboolean finish(gpointer data) {
    auto& wait = *static_cast<std::shared_ptr<Wait>*>(data);
    wait->done = true;
    g_main_loop_quit(wait->loop);
    return G_SOURCE_REMOVE;
}

// Called on a worker thread. An idle source on the default main context, at the priority of all
// work handed back from the runtime, brings the end of the task to the main thread; quitting
// the loop from here directly could be lost if the task ended before the main thread started
// running the loop.
void hand_back(std::shared_ptr<Wait> wait) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, HAND_BACK_PRIORITY);
    g_source_set_callback(source, finish, new std::shared_ptr<Wait>(std::move(wait)),
                          [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A credential plugin that runs longer than this gets a window with its output and a Cancel button.
constexpr auto PLUGIN_QUIET_TIME = std::chrono::milliseconds(700);
constexpr unsigned PLUGIN_POLL_MS = 150;

// Watches for a credential plugin run during the wait; owned by the waiting frame.
struct PluginWatch {
    std::unique_ptr<PluginProgressWindow> window;
};

gboolean watch_plugin(gpointer data) {
    auto& watch = *static_cast<PluginWatch*>(data);
    auto activity = kube::PluginActivity::current();
    if (!activity) {
        watch.window.reset();
        return G_SOURCE_CONTINUE;
    }
    if (watch.window && watch.window->activity() != activity) watch.window.reset();
    if (!watch.window && std::chrono::steady_clock::now() - activity->started() >= PLUGIN_QUIET_TIME)
        watch.window = std::make_unique<PluginProgressWindow>(activity);
    if (watch.window) watch.window->refresh();
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::optional<Error> blocking_run(boost::asio::awaitable<void> task) {
    runtime::Runtime* rt = runtime::current();
    if (!rt) fatal("No task runtime for a blocking run");
    auto wait = std::make_shared<Wait>();
    wait->loop = g_main_loop_new(nullptr, FALSE);
    boost::asio::co_spawn(rt->executor(), std::move(task), [wait](std::exception_ptr error) {
        wait->error = std::move(error);
        hand_back(wait);
    });
    PluginWatch watch;
    guint watch_source = g_timeout_add(PLUGIN_POLL_MS, watch_plugin, &watch);
    while (!wait->done) g_main_loop_run(wait->loop);
    g_source_remove(watch_source);
    g_main_loop_unref(wait->loop);
    wait->loop = nullptr;
    if (wait->error) return Error{describe(wait->error)};
    return std::nullopt;
}

}  // namespace corvane

/*
 * Keeps a process-wide weak handle to the run most recently begun, so current() finds it only
 * while some holder keeps it alive, and caps how much standard error each run stores.
 */
#include "kube/auth/plugin_activity.hpp"

namespace corvane::kube {
namespace {

constexpr std::size_t MAX_SHOWN = 64 << 10;

std::mutex current_mutex;
std::weak_ptr<PluginActivity> current_run;

}  // namespace

PluginActivity::PluginActivity(std::string command)
    : command_(std::move(command)), started_(std::chrono::steady_clock::now()) {}

std::shared_ptr<PluginActivity> PluginActivity::begin(std::string command) {
    auto run = std::make_shared<PluginActivity>(std::move(command));
    std::lock_guard lock(current_mutex);
    current_run = run;
    return run;
}

std::shared_ptr<PluginActivity> PluginActivity::current() {
    std::lock_guard lock(current_mutex);
    return current_run.lock();
}

std::string PluginActivity::standard_error() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

void PluginActivity::append_standard_error(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Stores up to the cap and drops the rest: with 65530 bytes held and 100 arriving, 6 are kept
    // and later text is ignored.
    if (stderr_.size() < MAX_SHOWN) stderr_.append(text.substr(0, MAX_SHOWN - stderr_.size()));
}

}  // namespace corvane::kube

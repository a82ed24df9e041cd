#pragma once
// A credential plugin that is running now, as the interface shows it: its command, its standard
// error so far (device-code logins print their instructions there) and a way to stop it.
// Thread-safe; the plugin's thread writes, the main thread reads.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::kube {

class PluginActivity {
public:
    explicit PluginActivity(std::string command);

    // Registers a run as the one in progress until the returned holder is released.
    static std::shared_ptr<PluginActivity> begin(std::string command);
    // The run in progress, or null.
    static std::shared_ptr<PluginActivity> current();

    const std::string& command() const { return command_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::string standard_error() const;
    void append_standard_error(std::string_view text);
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    std::string command_;
    std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_;
    std::string stderr_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace corvane::kube

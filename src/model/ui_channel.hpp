#pragma once
// The UI message channel: many senders on any thread, one receiver on the main thread.
// Unbounded FIFO; sending never blocks and fails only once the receiver is gone.
// The receiver side (a GLib source) lives in app/; this part knows nothing of GTK.

#include "model/ui_message.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

namespace detail {
struct UiChannelState {
    std::mutex mutex;
    std::deque<UiMessage> queue;
    std::function<void()> wake;  // called (outside the lock) after each send; set by the receiver
    bool closed = false;
};
}  // namespace detail

class UiSender {
public:
    UiSender() = default;
    explicit UiSender(std::shared_ptr<detail::UiChannelState> state) : state_(std::move(state)) {}
    // false when the receiving end no longer exists; the message is dropped then.
    bool send(UiMessage msg) const;

private:
    std::shared_ptr<detail::UiChannelState> state_;
};

class UiReceiver {
public:
    UiReceiver();
    ~UiReceiver();
    UiReceiver(const UiReceiver&) = delete;
    UiReceiver& operator=(const UiReceiver&) = delete;

    UiSender sender() const { return UiSender(state_); }
    // Called after every successful send, from the sending thread.
    void set_wake(std::function<void()> wake);
    // Takes the oldest message, if any. Main thread only.
    std::optional<UiMessage> try_receive();

private:
    std::shared_ptr<detail::UiChannelState> state_;
};

// Sends and logs "Could not send msg: ..." (target corvane::util) on failure.
void send_msg(const UiSender& sender, UiMessage msg);

// The tab callback: wraps a TabMessage into TabMsg for one tab.
using TabCallback = std::function<void(TabMessage)>;
TabCallback make_tab_callback(UiSender sender, TabId id);

}  // namespace corvane

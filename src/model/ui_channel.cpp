/*
 * Implements the channel over one shared state. Senders push under its mutex and call the wake
 * hook after releasing it, the receiver pops from the front, and the receiver's destructor marks
 * the state closed so later sends fail. Shared ownership keeps the state alive for senders that
 * outlive the receiver.
 */
#include "model/ui_channel.hpp"

#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

namespace corvane {

bool UiSender::send(UiMessage msg) const {
    // A default-constructed sender has no state, so its sends always fail.
    if (!state_) return false;
    std::function<void()> wake;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return false;
        state_->queue.push_back(std::move(msg));
        // The hook is copied under the lock and called after it is released, so a hook that takes
        // the lock itself does not deadlock.
        wake = state_->wake;
    }
    if (wake) wake();
    return true;
}

UiReceiver::UiReceiver() : state_(std::make_shared<detail::UiChannelState>()) {}

UiReceiver::~UiReceiver() {
    // Declared before the lock guard, so the dropped messages are destroyed after the mutex is
    // released.
    std::deque<UiMessage> dropped;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->wake = nullptr;
    dropped.swap(state_->queue);
}

void UiReceiver::set_wake(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

std::optional<UiMessage> UiReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    UiMessage msg = std::move(state_->queue.front());
    state_->queue.pop_front();
    return msg;
}

void send_msg(const UiSender& sender, UiMessage msg) {
    if (!sender.send(std::move(msg)))
        logging::get(log_target::UTIL)->error("Could not send msg: the receiving end is gone");
}

TabCallback make_tab_callback(UiSender sender, TabId id) {
    return [sender = std::move(sender), id](TabMessage msg) {
        // Each message is tagged with this tab's id before it enters the shared channel.
        send_msg(sender, ui_msg::TabMsg{id, std::move(msg)});
    };
}

}  // namespace corvane

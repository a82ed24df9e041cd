#pragma once
// A tab's rule channel: view -> ingestion task. Unbounded FIFO of optional RulesUpdate; an
// empty optional is the stop request. Sending never blocks; the task only polls.
// Beside it, the count of Data messages the task has sent and the view has not taken in yet,
// so that the task reads on at the pace at which the view inserts text, and the latest request
// to start the source over. The sender wakes the task for a message or a restart.

#include "model/log_reader.hpp"
#include "model/rules_update.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

namespace detail {
struct RuleChannelState {
    std::mutex mutex;
    std::deque<std::optional<RulesUpdate>> queue;
    std::atomic<std::uint32_t> data_in_flight{0};
    std::optional<RestartAt> restart;  // under the mutex
    std::function<void()> wake;        // under the mutex
};
}  // namespace detail

class RuleSender {
public:
    explicit RuleSender(std::shared_ptr<detail::RuleChannelState> state) : state_(std::move(state)) {}
    RuleSender(RuleSender&&) noexcept = default;
    RuleSender& operator=(RuleSender&&) noexcept = default;
    RuleSender(const RuleSender&) = delete;
    RuleSender& operator=(const RuleSender&) = delete;

    void send(std::optional<RulesUpdate> msg);
    void send_stop() { send(std::nullopt); }
    // The view has inserted the text of one Data message (or dropped it).
    void data_taken();
    // Asks the task to start its source over; a later request replaces one not yet taken.
    void request_restart(RestartAt where);

private:
    std::shared_ptr<detail::RuleChannelState> state_;
};

class RuleReceiver {
public:
    explicit RuleReceiver(std::shared_ptr<detail::RuleChannelState> state) : state_(std::move(state)) {}
    enum class Poll { Empty, Update, Stop };
    // Takes at most one message without waiting. Empty also when the sender is gone.
    Poll try_receive(RulesUpdate& update);
    // The restart asked for since the last call, if any.
    std::optional<RestartAt> take_restart();
    // The task is about to send one Data message.
    void data_sent() { state_->data_in_flight.fetch_add(1); }
    std::uint32_t data_in_flight() const { return state_->data_in_flight.load(); }
    // Called (on the sender's thread, quickly) after each message and restart request, so that
    // a task resting between cycles takes them at once.
    void set_wake(std::function<void()> wake);

private:
    std::shared_ptr<detail::RuleChannelState> state_;
};

std::pair<RuleSender, RuleReceiver> make_rule_channel();

}  // namespace corvane

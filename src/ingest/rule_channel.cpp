/*
 * Implements the two ends of a tab's rule channel over one shared state: the sender appends
 * messages and restart requests under the mutex and calls the wake hook, and the receiver polls
 * them out without blocking.
 */
#include "ingest/rule_channel.hpp"

#include <utility>

namespace corvane {

void RuleSender::send(std::optional<RulesUpdate> msg) {
    // A moved-from sender has no state, so sending through it does nothing.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(msg));
    // The wake hook runs with the mutex held, so it must not call back into this channel.
    if (state_->wake) state_->wake();
}

void RuleSender::data_taken() {
    if (!state_) return;
    // Never below zero: Data sent before a restart of the count may still be taken.
    auto n = state_->data_in_flight.load();
    // A failed exchange reloads n with the current count, so the loop retries from there and stops
    // at zero: a count of 0 stays 0.
    while (n > 0 && !state_->data_in_flight.compare_exchange_weak(n, n - 1)) {
    }
}

void RuleSender::request_restart(RestartAt where) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->restart = where;
    if (state_->wake) state_->wake();
}

void RuleReceiver::set_wake(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

std::optional<RestartAt> RuleReceiver::take_restart() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->restart, std::nullopt);
}

RuleReceiver::Poll RuleReceiver::try_receive(RulesUpdate& update) {
    std::optional<RulesUpdate> msg;
    {
        std::lock_guard lock(state_->mutex);
        // Messages sent before the sender went away are still delivered, in order.
        if (state_->queue.empty()) return Poll::Empty;
        msg = std::move(state_->queue.front());
        state_->queue.pop_front();
    }
    if (!msg) return Poll::Stop;
    update = std::move(*msg);
    return Poll::Update;
}

std::pair<RuleSender, RuleReceiver> make_rule_channel() {
    auto state = std::make_shared<detail::RuleChannelState>();
    return {RuleSender(state), RuleReceiver(state)};
}

}  // namespace corvane

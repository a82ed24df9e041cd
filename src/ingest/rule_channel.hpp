#pragma once
// A tab's rule channel: view -> ingestion task. Unbounded FIFO of optional RulesUpdate; an
// empty optional is the stop request. Sending never blocks; the task only polls.

#include "model/rules_update.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

namespace detail {
struct RuleChannelState {
    std::mutex mutex;
    std::deque<std::optional<RulesUpdate>> queue;
    bool sender_alive = true;
};
}  // namespace detail

class RuleSender {
public:
    explicit RuleSender(std::shared_ptr<detail::RuleChannelState> state);
    ~RuleSender();
    RuleSender(RuleSender&&) noexcept = default;
    RuleSender& operator=(RuleSender&& other) noexcept;
    RuleSender(const RuleSender&) = delete;
    RuleSender& operator=(const RuleSender&) = delete;

    void send(std::optional<RulesUpdate> msg);
    void send_stop() { send(std::nullopt); }

private:
    void release() noexcept;
    std::shared_ptr<detail::RuleChannelState> state_;
};

class RuleReceiver {
public:
    explicit RuleReceiver(std::shared_ptr<detail::RuleChannelState> state) : state_(std::move(state)) {}
    enum class Poll { Empty, Update, Stop };
    // Takes at most one message without waiting. Empty also when the sender is gone.
    Poll try_receive(RulesUpdate& update);

private:
    std::shared_ptr<detail::RuleChannelState> state_;
};

std::pair<RuleSender, RuleReceiver> make_rule_channel();

}  // namespace corvane

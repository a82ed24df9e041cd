/*
 * Connects a tab to its ingestion task. The tab builds the rule channel when it is made, hands the
 * receiving end to a task starter once, and then sends rules, restarts and "data taken" notices
 * through the sending end. After stop or no_task the link counts the task as gone, so later rule
 * updates and restarts are dropped.
 */
#include "ingest/ingestion_link.hpp"

#include "ingest/ingestion_task.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

#include <utility>

namespace corvane {

// The executor is captured by value, so every start made through this function spawns on it.
TaskStarter spawn_on(boost::asio::any_io_executor executor) {
    return [executor](std::unique_ptr<LogReader> reader, TabCallback callback, RuleReceiver rules,
                      std::chrono::milliseconds period) {
        spawn_ingestion_task(executor, std::move(reader), std::move(callback), std::move(rules), period);
    };
}

IngestionLink::IngestionLink() : IngestionLink(make_rule_channel()) {}

IngestionLink::IngestionLink(std::pair<RuleSender, RuleReceiver> channel)
    : sender_(std::move(channel.first)), receiver_(std::move(channel.second)) {}

void IngestionLink::start(std::unique_ptr<LogReader> reader, TabCallback callback,
                          const TaskStarter& start_task, std::chrono::milliseconds period) {
    // receiver_ is emptied by the first start and by no_task, so a second start, or a start after
    // no_task, is fatal.
    if (!receiver_) fatal("The ingestion task was started twice");
    if (!start_task) fatal("No task runtime for the ingestion task");
    RuleReceiver receiver = std::move(*receiver_);
    receiver_.reset();
    start_task(std::move(reader), std::move(callback), std::move(receiver), period);
}

void IngestionLink::no_task(const std::string& error) {
    logging::get(log_target::LOG_TEXT_VIEW)->error("Could not open file: {}", error);
    task_running_ = false;
    receiver_.reset();
}

void IngestionLink::stop() {
    // A second stop, or a stop after no_task, only logs and sends nothing.
    if (!task_running_) {
        logging::get(log_target::LOG_TEXT_VIEW)->error("Could not send quit msg: the ingestion task is not running");
        return;
    }
    sender_.send_stop();
    task_running_ = false;
}

void IngestionLink::request_restart(RestartAt where) {
    if (task_running_) sender_.request_restart(where);
}

void IngestionLink::send(RulesUpdate update) {
    if (!task_running_) {
        logging::get(log_target::LOG_TEXT_VIEW)->debug("Could not send apply rules: the ingestion task is not running");
        return;
    }
    sender_.send(std::move(update));
}

// One notice per message, so the task's in-flight count falls by `count`; zero sends nothing.
void IngestionLink::data_taken(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) sender_.data_taken();
}

}  // namespace corvane

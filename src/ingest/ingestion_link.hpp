#pragma once
// A tab's link to its ingestion task: the sending end of the rule channel, the rules generation
// and the task's start and stop. What the tab sends before the task runs waits for it; once the
// task was stopped or could not start, rule changes and restarts go nowhere. Never touches GTK.

#include "ingest/rule_channel.hpp"
#include "model/log_reader.hpp"
#include "model/rules_update.hpp"
#include "rules/search_result.hpp"
#include "model/ui_channel.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

// Starts a tab's ingestion task with its reader, the tab's callback and the receiving end of the
// tab's rule channel; the program spawns it on the task runtime (spawn_on), tests may keep the
// receiver and play the task themselves.
using TaskStarter = std::function<void(std::unique_ptr<LogReader>, TabCallback, RuleReceiver,
                                       std::chrono::milliseconds)>;
// Spawns the task on `executor`.
TaskStarter spawn_on(boost::asio::any_io_executor executor);

class IngestionLink {
public:
    IngestionLink();

    // Hands the reader and the receiving end of the channel to `start_task`; once only.
    void start(std::unique_ptr<LogReader> reader, TabCallback callback, const TaskStarter& start_task,
               std::chrono::milliseconds period);
    // The source could not be opened (`error` says why): no task will take what is sent.
    void no_task(const std::string& error);
    // Asks the task to stop.
    void stop();
    // Asks the task to start its source over.
    void request_restart(RestartAt where);

    // Sends a rule change; dropped once the task is gone.
    void send(RulesUpdate update);
    // The tab has taken in (or dropped) `count` Data messages.
    void data_taken(std::uint32_t count = 1);

    // The generation of the last update that carries text (see RulesUpdate::generation).
    std::uint64_t generation() const { return generation_; }
    // Starts a new generation, for an update with the whole text: every result computed before
    // the task takes it is stale from now on.
    std::uint64_t next_generation() { return ++generation_; }
    // True when the result was computed with the rules the tab shows now.
    bool is_current(const SearchResult& result) const { return result.generation >= generation_; }

private:
    explicit IngestionLink(std::pair<RuleSender, RuleReceiver> channel);

    RuleSender sender_;
    std::optional<RuleReceiver> receiver_;  // until the task takes it
    bool task_running_ = true;              // the receiver exists until we know better
    std::uint64_t generation_ = 0;
};

}  // namespace corvane

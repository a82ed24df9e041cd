// A tab's link to its ingestion task, with a starter that keeps the task's end of the channel
// instead of running a task.

#include "ingest/ingestion_link.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

class NoReader final : public LogReader {
public:
    boost::asio::awaitable<ReadResult> read() override { co_return std::string(); }
    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override { return ChangeStatus::Skip; }
    void stop() override {}
};

struct FakeTask {
    std::optional<RuleReceiver> rules;
    int starts = 0;
    std::chrono::milliseconds period{0};

    TaskStarter starter() {
        return [this](std::unique_ptr<LogReader> reader, TabCallback, RuleReceiver rx,
                      std::chrono::milliseconds p) {
            EXPECT_NE(reader, nullptr);
            ++starts;
            period = p;
            rules.emplace(std::move(rx));
        };
    }
    // What the task takes from the channel: the generations of its updates, "stop" for the stop
    // request.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        RulesUpdate update;
        for (;;) {
            auto poll = rules->try_receive(update);
            if (poll == RuleReceiver::Poll::Empty) return out;
            out.push_back(poll == RuleReceiver::Poll::Stop ? "stop" : std::to_string(update.generation));
        }
    }
};

RulesUpdate update_of(std::uint64_t generation) {
    RulesUpdate update;
    update.generation = generation;
    return update;
}

void start(IngestionLink& link, FakeTask& task) {
    link.start(std::make_unique<NoReader>(), [](TabMessage) {}, task.starter(), std::chrono::milliseconds(7));
}

}  // namespace

TEST(IngestionLink, WhatIsSentBeforeTheStartWaitsForTheTaskAndTheStopComesLast) {
    IngestionLink link;
    FakeTask task;
    link.send(update_of(0));
    start(link, task);
    EXPECT_EQ(task.starts, 1);
    EXPECT_EQ(task.period, std::chrono::milliseconds(7));
    link.send(update_of(1));
    link.request_restart(RestartAt::Beginning);
    link.request_restart(RestartAt::LastWindow);  // replaces the one not taken yet
    link.stop();
    EXPECT_EQ(task.received(), (std::vector<std::string>{"0", "1", "stop"}));
    EXPECT_EQ(task.rules->take_restart(), RestartAt::LastWindow);

    // The task is gone: nothing more reaches the channel.
    link.send(update_of(2));
    link.request_restart(RestartAt::Beginning);
    link.stop();
    EXPECT_TRUE(task.received().empty());
    EXPECT_EQ(task.rules->take_restart(), std::nullopt);
}

TEST(IngestionLink, DataTakenCountsDownWhatTheTaskSentButNotBelowZero) {
    IngestionLink link;
    FakeTask task;
    start(link, task);
    for (int i = 0; i < 3; ++i) task.rules->data_sent();
    link.data_taken(2);
    EXPECT_EQ(task.rules->data_in_flight(), 1u);
    link.data_taken(5);
    EXPECT_EQ(task.rules->data_in_flight(), 0u);
}

TEST(IngestionLink, OnlyResultsOfTheLatestGenerationAreCurrent) {
    IngestionLink link;
    SearchResult result;
    EXPECT_EQ(link.generation(), 0u);
    EXPECT_TRUE(link.is_current(result));
    EXPECT_EQ(link.next_generation(), 1u);
    EXPECT_EQ(link.generation(), 1u);
    EXPECT_FALSE(link.is_current(result));
    result.generation = 1;
    EXPECT_TRUE(link.is_current(result));
    result.generation = 2;  // a result never runs ahead, but a later one counts as current
    EXPECT_TRUE(link.is_current(result));
}

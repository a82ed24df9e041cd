#include "ingest/ingestion_task.hpp"

#include "ingest/apply_rules_update.hpp"
#include "rules/decode_data.hpp"
#include "rules/search.hpp"
#include "store/search_snapshot.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timer_race.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

namespace asio = boost::asio;

void send_data(const TabCallback& callback, RuleReceiver& rules, SearchResult result, std::uint64_t generation) {
    result.generation = generation;
    rules.data_sent();
    callback(tab_msg::TextViewMsg{text_view_msg::Data{std::move(result)}});
}

using namespace asio::experimental::awaitable_operators;

// Rung by the tab for a rules message or a restart request; holds one ring until it is heard.
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The rest between cycles: `period`, or until the bell rings, so that a click on "Load whole
// file" or a rule change is taken at once.
asio::awaitable<void> rest(const std::shared_ptr<Bell>& bell, std::chrono::milliseconds period) {
    auto napping = runtime::within(period, bell->async_receive(asio::use_awaitable));
    co_await std::move(napping);
}

// Waits until the view has taken in all but DATA_AHEAD - 1 of the Data sent, but no longer than
// `limit`: a closed tab never takes its last messages in, and its stop request waits in the
// channel.
asio::awaitable<void> wait_until_taken(asio::steady_timer& timer, const RuleReceiver& rules,
                                       std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds step{2};
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (rules.data_in_flight() >= DATA_AHEAD && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(step);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// Tells the tab how far it is behind its source, without a message per cycle.
class BehindNotice {
public:
    void update(const TabCallback& callback, std::uint64_t behind) {
        const auto now = std::chrono::steady_clock::now();
        if (!shown_) {
            if (behind <= BEHIND_NOTICE) return;
        } else if (behind < BEHIND_NOTICE / 2) {
            behind = 0;
        } else if (now - sent_at_ < BEHIND_UPDATE_INTERVAL) {
            return;
        }
        shown_ = behind > 0;
        sent_at_ = now;
        callback(tab_msg::TextViewMsg{text_view_msg::Behind{behind}});
    }
    // The tab's text was cleared, and the notice with it.
    void reset() { shown_ = false; }

private:
    bool shown_ = false;
    std::chrono::steady_clock::time_point sent_at_;
};

// The task logs under the text view's target, not a target of its own: its records ("Quit
// signal", "File watcher stopped", read failures) are the tab's, and users look for them there.
constexpr std::string_view LOG_TARGET = log_target::LOG_TEXT_VIEW;

asio::awaitable<void> run_ingestion(std::unique_ptr<LogReader> reader, TabCallback callback,
                                    RuleReceiver rules, std::chrono::milliseconds period) {
    auto log = logging::get(LOG_TARGET);
    std::vector<CompiledRule> compiled;
    std::optional<TextSnapshot> pending;
    std::uint64_t generation = 0;  // of the last rules update applied
    bool more = false;             // the last read returned a full chunk
    bool first_cycle = true;
    std::optional<std::string> read_error;  // reported to the tab
    BehindNotice behind;
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    auto bell = std::make_shared<Bell>(executor, 1);
    rules.set_wake([ringing = std::weak_ptr<Bell>(bell)] {
        if (auto b = ringing.lock()) b->try_send(boost::system::error_code{});
    });

    for (;;) {
        co_await reader->init();
        if (auto where = rules.take_restart()) reader->restart(*where);
        ChangeStatus status = reader->check_changes();
        if (status == ChangeStatus::Skip) more = false;
        if (status == ChangeStatus::Reset) {
            callback(tab_msg::TextViewMsg{text_view_msg::ClearText{}});
            behind.reset();
        }
        if (status == ChangeStatus::Reset || first_cycle) {
            // Clearing the text hid what the tab said about where it starts; say it again.
            if (auto progress = reader->progress(); progress && progress->start > 0)
                callback(tab_msg::TextViewMsg{
                    text_view_msg::Window{progress->size - progress->start, progress->size}});
        }
        first_cycle = false;

        // The channel is polled in every cycle, whatever the reader said, so that a tab whose
        // file is missing or empty can still be closed and rule edits still reach the task.
        RulesUpdate update;
        switch (rules.try_receive(update)) {
            case RuleReceiver::Poll::Stop:
                log->debug("Quit signal");
                reader->stop();
                log->info("File watcher stopped");
                reader.reset();
                co_return;
            case RuleReceiver::Poll::Update:
                apply_rules_update(compiled, update);
                generation = update.generation;
                if (update.text) pending = std::move(update.text);
                break;
            case RuleReceiver::Poll::Empty:
                break;
        }

        // After a reset the view has dropped the text a pending re-search would address: its
        // matches would land on lines that no longer exist. The new text arrives with the
        // current rules anyway.
        if (status == ChangeStatus::Reset) pending.reset();

        if (pending) {
            TextSnapshot text = std::move(*pending);
            pending.reset();
            SearchResult result = search_snapshot(text, compiled);
            if (!result.matches.empty()) send_data(callback, rules, std::move(result), generation);
        } else if (status == ChangeStatus::Proceed) {
            ReadResult read = co_await reader->read();
            // A failed read is tried again from the same place in the next cycle; the tab hears
            // of it once, and again once reading works.
            if (auto* error = std::get_if<Error>(&read)) {
                if (read_error != error->message) {
                    log->warn("Could not read the source: {}", error->message);
                    callback(tab_msg::TextViewMsg{text_view_msg::ReadFailed{error->message}});
                    read_error = error->message;
                }
            } else if (read_error) {
                log->info("Reading the source works again");
                callback(tab_msg::TextViewMsg{text_view_msg::ReadRecovered{}});
                read_error.reset();
            }
            // Decode errors are dropped.
            if (auto* chunk = std::get_if<std::string>(&read); chunk && !chunk->empty()) {
                more = chunk->size() >= READ_CHUNK_LIMIT;
                auto decoded = decode_data(std::move(*chunk));
                if (auto* text = std::get_if<std::string>(&decoded)) {
                    // Sent even when every line was excluded: the chunk was consumed either way.
                    send_data(callback, rules, search(std::move(*text), compiled), generation);
                }
            } else {
                more = false;
            }
            if (auto progress = reader->progress())
                behind.update(callback, progress->size > progress->pos ? progress->size - progress->pos : 0);
        }
        if (auto source_status = reader->take_status())
            callback(tab_msg::TextViewMsg{text_view_msg::Status{std::move(*source_status)}});

        if (more && period.count() > 0) {
            // The source has more right now: go on as soon as the view has inserted enough of
            // what it got, so that a big file loads at the speed of the view, not of the clock.
            co_await wait_until_taken(timer, rules, period);
        } else if (status == ChangeStatus::Reset && period.count() > 0) {
            // Started over (a restart, a truncated file): read the new text in the next cycle
            // without a rest.
        } else if (period.count() > 0) {
            co_await rest(bell, period);
        } else {
            // No pause: only give the other tasks on this worker their turn. A timer would cost a
            // reactor round trip and a thread wake-up per cycle.
            co_await asio::defer(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    }
}

asio::awaitable<void> ingestion_task(std::unique_ptr<LogReader> reader, TabCallback callback,
                                     RuleReceiver rules, std::chrono::milliseconds period) {
    try {
        co_await run_ingestion(std::move(reader), std::move(callback), std::move(rules), period);
    } catch (const std::exception& e) {
        // Not expected; without this record the tab would silently stop following its source.
        logging::get(LOG_TARGET)->error("Ingestion task failed: {}", e.what());
    }
}

}  // namespace

void spawn_ingestion_task(asio::any_io_executor executor, std::unique_ptr<LogReader> reader,
                          TabCallback callback, RuleReceiver rules, std::chrono::milliseconds period) {
    runtime::spawn(executor, ingestion_task(std::move(reader), std::move(callback), std::move(rules), period),
                   "ingestion task");
}

}  // namespace corvane

#include "ingest/ingestion_task.hpp"

#include "ingest/apply_rules_update.hpp"
#include "ingest/work_beside.hpp"
#include "rules/line_format.hpp"
#include "rules/search.hpp"
#include "store/search_snapshot.hpp"
#include "store/spool_file.hpp"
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

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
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

// The rest between cycles: `period`, or until the bell rings, so that a click on "Jump to end"
// or a rule change is taken at once.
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

// Tells the tab where its text starts in the file while lines before it are still to be read:
// at most a few times a second, and always once the text reaches the file's start.
class WindowNotice {
public:
    void update(const TabCallback& callback, const ReadProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (sent_ && progress.start > 0 && now - sent_at_ < WINDOW_UPDATE_INTERVAL) return;
        sent_ = true;
        sent_at_ = now;
        callback(tab_msg::TextViewMsg{text_view_msg::Window{progress.size - progress.start, progress.size}});
    }
    void reset() { sent_ = false; }

private:
    bool sent_ = false;
    std::chrono::steady_clock::time_point sent_at_;
};

// The tab's temporary file for the text of a stream, made when the first such text comes; the
// tab hears once when writing to it fails (a full disk: the text then stays in memory) and once
// when it works again.
class Spool {
public:
    void keep(SearchResult& found, const TabCallback& callback) {
        if (found.source || found.text.empty()) return;
        if (!file_) {
            auto made = SpoolFile::create(spool_folders());
            if (auto* error = std::get_if<Error>(&made)) {
                tell(callback, error->message);
                return;
            }
            file_ = std::move(std::get<std::unique_ptr<SpoolFile>>(made));
        }
        auto span = file_->append(found.text);
        if (auto* error = std::get_if<Error>(&span)) {
            tell(callback, error->message);
            return;
        }
        found.source = std::get<FileSpan>(span);
        tell(callback, {});
    }

private:
    void tell(const TabCallback& callback, const std::string& error) {
        if (error == told_) return;
        if (!error.empty()) logging::get(log_target::LOG_TEXT_VIEW)->warn("Text kept in memory: {}", error);
        told_ = error;
        callback(tab_msg::TextViewMsg{text_view_msg::KeptInMemory{error}});
    }

    std::unique_ptr<SpoolFile> file_;
    std::string told_;
};

// Bytes read, as the tab shows them and with the rules' matches; empty lines go. The colours of
// text read from a log file are left to the tab, which works them out from the file for the lines
// it shows (`source` says when its bytes have no escape, so none to find); a stream's go with its
// text.
SearchResult search_decoded(std::string&& bytes, const std::vector<CompiledRule>& compiled, const LineFormat* format,
                            std::optional<FileSpan>& source) {
    const bool from_log_file = source && source->file && !source->file->temporary();
    DecodedLines decoded = decode_lines(std::move(bytes), format, !from_log_file);
    if (from_log_file) source->escapes = decoded.escapes;
    SearchResult found = search(std::move(decoded.text), compiled);
    found.styles = std::move(decoded.styles);
    return found;
}

// How many pieces of work a big job is cut into: one per core, as the runtime has workers.
std::size_t worker_count() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

// The next pieces of the lines before the text, one per core: read one after the other (a reader
// reads one at a time), decoded and searched side by side, then sent to go in front in turn once
// the view has room for them. False when reading failed (tried again in a later cycle; the tab
// hears of errors from its end).
asio::awaitable<bool> read_earlier(LogReader& reader, const TabCallback& callback, RuleReceiver& rules,
                                   const std::vector<CompiledRule>& compiled, std::uint64_t generation,
                                   WindowNotice& window, const std::shared_ptr<const LineFormat>& format,
                                   asio::steady_timer& timer, std::chrono::milliseconds period) {
    struct Piece {
        std::string bytes;
        std::size_t byte_count = 0;
        SearchResult found;
    };
    std::vector<std::shared_ptr<Piece>> pieces;
    bool failed = false;
    while (pieces.size() < worker_count() && reader.has_earlier()) {
        ReadResult read = co_await reader.read_earlier();
        if (std::holds_alternative<Error>(read)) {
            failed = true;
            break;
        }
        auto piece = std::make_shared<Piece>();
        piece->bytes = std::move(std::get<std::string>(read));
        piece->byte_count = piece->bytes.size();
        piece->found.source = reader.last_span();
        pieces.push_back(std::move(piece));
    }
    auto process = [](Piece& piece, const std::vector<CompiledRule>& with, const LineFormat* shown) {
        std::optional<FileSpan> source = std::move(piece.found.source);
        piece.found = search_decoded(std::move(piece.bytes), with, shown, source);
        piece.found.source = std::move(source);
        piece.found.earlier = true;
    };
    auto executor = co_await asio::this_coro::executor;
    std::vector<WorkBeside> others;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        others.emplace_back(executor, [piece = pieces[i], with = compiled, format, process] {
            process(*piece, with, format.get());
        });
    if (!pieces.empty()) process(*pieces.front(), compiled, format.get());
    for (WorkBeside& other : others) co_await other.wait();
    std::size_t bytes = 0, text = 0;
    for (const auto& piece : pieces) {
        bytes += piece->byte_count;
        text += piece->found.text.size();
    }
    if (bytes > 0) reader.set_text_per_byte(static_cast<double>(text) / static_cast<double>(bytes));
    // Decoded while the view took in the pieces before: they go once it has room for them, the
    // piece nearest the text first, each going in front of the one before.
    if (period.count() > 0) co_await wait_until_taken(timer, rules, period);
    for (auto& piece : pieces) send_data(callback, rules, std::move(piece->found), generation);
    if (auto progress = reader.progress()) window.update(callback, *progress);
    co_return !failed || !pieces.empty();
}

// A re-search answers in parts of about this much text (or less, so that each core gets a few):
// the counts grow as the parts come in, and no answer takes the view long to take in.
constexpr std::uint64_t RESEARCH_PART_BYTES = std::uint64_t{16} << 20;
constexpr std::uint64_t RESEARCH_PART_MIN_BYTES = std::uint64_t{1} << 20;
// The longest a re-search waits for the view to take its answers in before it sends more.
constexpr std::chrono::milliseconds RESEARCH_WAIT_LIMIT{1000};
// How often a re-search looks for parts searched since it last sent.
constexpr std::chrono::milliseconds RESEARCH_SEND_STEP{5};

// The parts of a re-search and what was found in each. Every core takes the next part not taken
// yet, so that one part with many matches does not keep the other cores waiting.
class ResearchParts {
public:
    ResearchParts(std::vector<TextSnapshot> parts, std::vector<CompiledRule> rules)
        : parts_(std::move(parts)), rules_(std::move(rules)), found_(parts_.size()),
          done_(std::make_unique<std::atomic<bool>[]>(parts_.size())) {}

    // Searches the next part not taken yet; false when none is left.
    bool search_next() {
        const std::size_t i = next_.fetch_add(1);
        if (i >= parts_.size()) return false;
        found_[i] = search_snapshot(parts_[i], rules_);
        done_[i].store(true, std::memory_order_release);
        return true;
    }
    // Whether answers are left to send.
    bool unsent() const { return sent_ < parts_.size(); }
    // Hands the answers found since the last call to `send`, in text order, up to the first part
    // still being searched.
    template <class Send>
    void send_done(Send&& send) {
        for (; sent_ < parts_.size() && done_[sent_].load(std::memory_order_acquire); ++sent_)
            if (!found_[sent_].matches.empty()) send(std::move(found_[sent_]));
    }

private:
    const std::vector<TextSnapshot> parts_;
    const std::vector<CompiledRule> rules_;
    std::vector<SearchResult> found_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<std::size_t> next_{0};
    std::size_t sent_ = 0;  // the task's own
};

// A re-search of the whole text on every core, its answers sent part by part in text order.
// The cores search without waiting for the view: the answers it has not taken yet wait here.
asio::awaitable<void> research(const TextSnapshot& text, const std::vector<CompiledRule>& compiled,
                               const TabCallback& callback, RuleReceiver& rules, std::uint64_t generation,
                               asio::steady_timer& timer, std::chrono::milliseconds period) {
    std::uint64_t bytes = 0;
    for (const auto& chunk : text.chunks) bytes += chunk->byte_size();
    const std::size_t cores = worker_count();
    const std::uint64_t part_bytes = std::clamp<std::uint64_t>(bytes / (cores * 4), RESEARCH_PART_MIN_BYTES, RESEARCH_PART_BYTES);
    auto parts = std::make_shared<ResearchParts>(split_snapshot(text, static_cast<std::size_t>(bytes / part_bytes + 1)), compiled);
    auto executor = co_await asio::this_coro::executor;
    // A part per step: between parts the workers also wake this coroutine to send what is done.
    std::vector<WorkBeside> searches;
    for (std::size_t i = 0; i < cores; ++i)
        searches.emplace_back(WorkBeside::InSteps{}, executor, [parts] { return parts->search_next(); });
    auto send = [&](SearchResult&& found) { send_data(callback, rules, std::move(found), generation); };
    for (;;) {
        parts->send_done(send);
        if (!parts->unsent()) break;
        // The view takes the answers in at its own pace.
        if (period.count() > 0)
            co_await wait_until_taken(timer, rules, std::min<std::chrono::milliseconds>(period, RESEARCH_WAIT_LIMIT));
        timer.expires_after(RESEARCH_SEND_STEP);
        co_await timer.async_wait(asio::use_awaitable);
    }
    for (WorkBeside& search : searches) co_await search.wait();
}

// The task logs under the text view's target, not a target of its own: its records ("Quit
// signal", "File watcher stopped", read failures) are the tab's, and users look for them there.
constexpr std::string_view LOG_TARGET = log_target::LOG_TEXT_VIEW;

asio::awaitable<void> run_ingestion(std::unique_ptr<LogReader> reader, TabCallback callback,
                                    RuleReceiver rules, std::chrono::milliseconds period) {
    auto log = logging::get(LOG_TARGET);
    std::vector<CompiledRule> compiled;
    std::shared_ptr<const LineFormat> format;  // the tab's, from its first rules message
    std::optional<TextSnapshot> pending;
    std::uint64_t generation = 0;  // of the last rules update applied
    bool more = false;             // the last read returned a full chunk
    bool first_cycle = true;
    bool read_back = false;  // this cycle read pieces before the text, and more are left
    std::optional<std::string> read_error;  // reported to the tab
    BehindNotice behind;
    WindowNotice window;
    Spool spool;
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
            window.reset();
            if (auto progress = reader->progress(); progress && progress->start > 0) window.update(callback, *progress);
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
                if (update.format) format = update.format;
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
            co_await research(text, compiled, callback, rules, generation, timer, period);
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
                // Sent even when every line was empty: the chunk was consumed either way.
                std::optional<FileSpan> source = reader->last_span();
                SearchResult found = search_decoded(std::move(*chunk), compiled, format.get(), source);
                found.source = std::move(source);
                // A stream's text goes to the tab's temporary file: read again from there.
                spool.keep(found, callback);
                send_data(callback, rules, std::move(found), generation);
            } else {
                more = false;
            }
            if (auto progress = reader->progress())
                behind.update(callback, progress->size > progress->pos ? progress->size - progress->pos : 0);
            // Caught up with the end: the lines before the first one read are next, a piece per
            // cycle, so that what the file gains at its end still shows at once.
            if (!more && reader->has_earlier()) {
                const bool read =
                    co_await read_earlier(*reader, callback, rules, compiled, generation, window, format, timer, period);
                more = read && reader->has_earlier();
                read_back = more;
            }
        }
        if (auto source_status = reader->take_status())
            callback(tab_msg::TextViewMsg{text_view_msg::Status{std::move(*source_status)}});

        if (read_back) {
            // Reading back: the next pieces are decoded while the view takes these in, and wait
            // for it before they are sent (see read_earlier).
            read_back = false;
            co_await asio::defer(co_await asio::this_coro::executor, asio::use_awaitable);
        } else if (more && period.count() > 0) {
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

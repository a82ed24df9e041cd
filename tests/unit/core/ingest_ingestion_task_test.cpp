#include "ingest/ingestion_task.hpp"
#include "ingest/log_file_reader.hpp"
#include "rules/decode_data.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "store/text_store.hpp"
#include "tagged_rules.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <mutex>
#include <thread>

// Designated initialisers below leave the fields they do not name at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace corvane;
using namespace std::chrono_literals;

namespace corvane {
// Readable failure output for results.
void PrintTo(const SearchResult& r, std::ostream* os) {
    *os << "{text=" << ::testing::PrintToString(r.text) << " matches={";
    for (const auto& [id, list] : r.matches) {
        *os << id.substr(id.size() - 4) << ":";
        for (const auto& m : list) *os << "(" << m.line << "," << m.start << "," << m.end << ")";
        *os << " ";
    }
    *os << "} full_rescan=" << r.full_rescan << " generation=" << r.generation << "}";
}
}  // namespace corvane

namespace {

constexpr auto PERIOD = 2ms;

// Everything the fake reader and the tab callback record, shared with the test thread.
struct Probe {
    struct Step {
        ChangeStatus status = ChangeStatus::Skip;
        ReadResult read = std::string();
    };
    struct Sent {
        int cycle;  // the cycle (count of check_changes calls) during which it was sent
        TextViewMessage msg;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Step> script;  // one step per cycle; Skip once it runs out
    ReadResult next_read = std::string();
    int cycles = 0;
    int stops = 0;
    bool released = false;
    std::vector<int> read_cycles;
    std::vector<Sent> sent;

    // Waits (bounded) until `done` holds under the lock.
    bool wait(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, done);
    }
    void note(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    std::vector<Sent> messages() {
        std::lock_guard lock(mutex);
        return sent;
    }
};

class FakeReader final : public LogReader {
public:
    explicit FakeReader(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~FakeReader() override { probe_->note([&] { probe_->released = true; }); }

    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override {
        ChangeStatus status = ChangeStatus::Skip;
        probe_->note([&] {
            ++probe_->cycles;
            if (!probe_->script.empty()) {
                status = probe_->script.front().status;
                probe_->next_read = std::move(probe_->script.front().read);
                probe_->script.pop_front();
            }
        });
        return status;
    }
    boost::asio::awaitable<ReadResult> read() override {
        ReadResult result;
        probe_->note([&] {
            probe_->read_cycles.push_back(probe_->cycles);
            result = std::move(probe_->next_read);
        });
        co_return result;
    }
    void stop() override {
        probe_->note([&] { ++probe_->stops; });
    }

private:
    std::shared_ptr<Probe> probe_;
};

using Step = Probe::Step;
constexpr auto Proceed = ChangeStatus::Proceed;
constexpr auto Skip = ChangeStatus::Skip;
constexpr auto Reset = ChangeStatus::Reset;

using tagged::id_of;
using tagged::rule;

const SearchResult* data_of(const Probe::Sent& sent) {
    auto* data = std::get_if<text_view_msg::Data>(&sent.msg);
    return data ? &data->result : nullptr;
}

class IngestionTaskTest : public ::testing::Test {
protected:
    // The tabs' temporary files go to a folder of the test's own.
    static void SetUpTestSuite() {
        static const std::string cache = (fs::temp_directory_path() / "corvane-ingest-cache").string();
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }

    runtime::Runtime runtime{2};
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    RuleSender rules{nullptr};

    // Starts the task; messages already in the channel are taken one per cycle from the first.
    void start(std::deque<Step> script, std::vector<std::optional<RulesUpdate>> queued = {},
               std::chrono::milliseconds period = PERIOD, std::optional<boost::asio::any_io_executor> on = {}) {
        probe->script = std::move(script);
        auto [sender, receiver] = make_rule_channel();
        for (auto& update : queued) sender.send(std::move(update));
        rules = std::move(sender);
        TabCallback callback = [p = probe](TabMessage msg) {
            auto& text_view = std::get<tab_msg::TextViewMsg>(msg);
            // A stream's text is kept in the tab's temporary file, from where it reads back the
            // same; the tests look at the text and the matches.
            if (auto* data = std::get_if<text_view_msg::Data>(&text_view.msg); data && data->result.source) {
                const FileSpan& span = *data->result.source;
                EXPECT_TRUE(span.file->temporary());
                auto back = span.file->read(span.begin, static_cast<std::size_t>(span.size()));
                EXPECT_EQ(std::get<std::string>(back), data->result.text);
                data->result.source.reset();
            }
            p->note([&] { p->sent.push_back({p->cycles, std::move(text_view.msg)}); });
        };
        spawn_ingestion_task(on.value_or(runtime.executor()), std::make_unique<FakeReader>(probe),
                             std::move(callback), std::move(receiver), period);
    }
    bool wait_cycles(int n) {
        return probe->wait([&] { return probe->cycles >= n; });
    }
};

}  // namespace

TEST_F(IngestionTaskTest, ResetClearsOnceChunksAreSentUnlessEmptyAndAFailureIsToldOnce) {
    start({Step{Reset}, Step{Proceed, std::string()}, Step{Proceed, Error{"boom"}},
           Step{Proceed, Error{"boom"}}, Step{Proceed, std::string("a\r\nb\n")}, Step{Skip}});
    ASSERT_TRUE(wait_cycles(9));

    auto sent = probe->messages();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<text_view_msg::ClearText>(sent[0].msg));
    EXPECT_EQ(sent[0].cycle, 1);
    // The zero-byte chunk (cycle 2) sends nothing; the same failure twice is told once.
    auto* failed = std::get_if<text_view_msg::ReadFailed>(&sent[1].msg);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "boom");
    EXPECT_EQ(sent[1].cycle, 3);
    // The first read that works says so before its text.
    EXPECT_TRUE(std::holds_alternative<text_view_msg::ReadRecovered>(sent[2].msg));
    EXPECT_EQ(sent[2].cycle, 5);
    ASSERT_NE(data_of(sent[3]), nullptr);
    EXPECT_EQ(*data_of(sent[3]), (SearchResult{.text = "a\nb\n"}));
    EXPECT_EQ(probe->read_cycles, (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(IngestionTaskTest, QueuedUpdatesApplyOnePerCycleAndTheirTextIsSearchedInstead) {
    start({Step{Proceed, std::string("never read\n")}, Step{Proceed, std::string("never read\n")},
           Step{Proceed, std::string("never read\n")}, Step{Proceed, std::string("foo bar\n")}},
          {RulesUpdate{.added = {rule('1', "foo")}, .text = TextSnapshot::of("a foo\n\nfoo foo\n"), .generation = 1},
           RulesUpdate{.text = TextSnapshot::of("no match\n"), .generation = 2},
           RulesUpdate{.changed = {rule('1', "bar")}, .text = TextSnapshot::of("foo\nbar\n"), .generation = 3}});
    ASSERT_TRUE(probe->wait([&] { return probe->sent.size() >= 3; }));

    auto sent = probe->messages();
    ASSERT_EQ(sent.size(), 3u);
    // Cycle 1: full re-search with the first update's rules (the empty line still counts).
    EXPECT_EQ(sent[0].cycle, 1);
    EXPECT_EQ(*data_of(sent[0]),
              (SearchResult{.matches = {{id_of('1'), {{0, 2, 5}, {2, 0, 3}, {2, 4, 7}}}},
                            .full_rescan = true, .generation = 1}));
    // Cycle 2 finds nothing and sends nothing; cycle 3 searches with the changed pattern.
    EXPECT_EQ(sent[1].cycle, 3);
    EXPECT_EQ(*data_of(sent[1]),
              (SearchResult{.matches = {{id_of('1'), {{1, 0, 3}}}}, .full_rescan = true, .generation = 3}));
    // No read while a re-search was due; the first chunk carries the last generation.
    EXPECT_EQ(sent[2].cycle, 4);
    EXPECT_EQ(*data_of(sent[2]),
              (SearchResult{.text = "foo bar\n", .matches = {{id_of('1'), {{0, 4, 7}}}}, .generation = 3}));
    EXPECT_EQ(probe->read_cycles.front(), 4);
}

// With cycles an hour apart, what the tab asks for is still taken at once: the text after a
// start over, a rule change and the stop.
TEST_F(IngestionTaskTest, ARestingTaskTakesRestartsRuleChangesAndTheStopAtOnce) {
    start({Step{Reset}, Step{Proceed, std::string("a\n")}}, {}, std::chrono::hours(1));
    // Cycle 1 starts over, cycle 2 reads the new text without resting between them.
    ASSERT_TRUE(probe->wait([&] { return probe->sent.size() >= 2; }));
    rules.send(RulesUpdate{.added = {rule('1', "a")}, .text = TextSnapshot::of("a\n"), .generation = 1});
    ASSERT_TRUE(probe->wait([&] { return probe->sent.size() >= 3; }));
    auto sent = probe->messages();
    EXPECT_TRUE(std::holds_alternative<text_view_msg::ClearText>(sent[0].msg));
    EXPECT_EQ(*data_of(sent[1]), (SearchResult{.text = "a\n"}));
    EXPECT_EQ(*data_of(sent[2]),
              (SearchResult{.matches = {{id_of('1'), {{0, 0, 1}}}}, .full_rescan = true, .generation = 1}));
    rules.send_stop();
    EXPECT_TRUE(probe->wait([&] { return probe->released; }));
}

// The re-search of a big text answers in parts, in text order, while both cores search: together
// they hold every match once.
TEST_F(IngestionTaskTest, AReSearchOfABigTextAnswersPartByPartInTextOrder) {
    TextStore store;
    std::string lines;
    for (int i = 0; i < 20'000; ++i) lines += (i % 7 == 0 ? "foo " : "bar ") + std::string(46, '.') + "\n";
    for (int c = 0; c < 6; ++c) store.adopt(std::string(lines));  // six chunks of a megabyte
    std::vector<MatchPos> expected;
    for (std::uint64_t l = 0; l < store.line_count(); ++l)
        if (l % 20'000 % 7 == 0) expected.push_back({store.first_line() + l, 0, 3});

    start({}, {RulesUpdate{.added = {rule('1', "foo")}, .text = store.snapshot(), .generation = 4}});
    ASSERT_TRUE(probe->wait([&] {
        std::size_t found = 0;
        for (const auto& sent : probe->sent)
            if (const SearchResult* data = data_of(sent)) found += data->matches.at(id_of('1')).size();
        return found >= expected.size();
    }));
    std::vector<MatchPos> found;
    std::size_t answers = 0;
    for (const auto& sent : probe->messages()) {
        const SearchResult* data = data_of(sent);
        if (!data) continue;
        ++answers;
        EXPECT_TRUE(data->full_rescan);
        EXPECT_EQ(data->generation, 4u);
        for (MatchPos m : data->matches.at(id_of('1'))) {
            m.line += data->first_line;
            found.push_back(m);
        }
    }
    EXPECT_GT(answers, 2u);
    EXPECT_EQ(found, expected);  // in order, none twice
}

TEST_F(IngestionTaskTest, ExclusionAndInvalidPatterns) {
    start({Step{Proceed, std::string("drop this\nkeep (ok\n[x\n\nok\n")}, Step{Proceed, std::string("drop\n")}},
          {RulesUpdate{.added = {rule('1', "drop", true), rule('2', "("), rule('3', "[", true), rule('4', "ok")}}});
    ASSERT_TRUE(probe->wait([&] { return probe->sent.size() >= 2; }));

    auto sent = probe->messages();
    // Excluded lines stay in the text, marked for the view to hide; invalid patterns match nothing.
    EXPECT_EQ(*data_of(sent[0]),
              (SearchResult{.text = "drop this\nkeep (ok\n[x\nok\n",
                            .matches = {{id_of('1'), {{0, 0, 9}}}, {id_of('4'), {{1, 6, 8}, {3, 0, 2}}}}}));
    EXPECT_EQ(*data_of(sent[1]), (SearchResult{.text = "drop\n", .matches = {{id_of('1'), {{0, 0, 4}}}}}));
}

TEST_F(IngestionTaskTest, StopRequestEndsTheTaskBeforeAnyRead) {
    fs::path log_file = fs::temp_directory_path() / ("corvane-task-log-" + std::to_string(::getpid()));
    std::ofstream(log_file) << "level: info\ntargets:\n  corvane::log_text_view: debug\noutputs:\n  - file: "
                            << log_file.string() + ".out\n";
    ASSERT_EQ(logging::init(log_file), std::nullopt);

    start({Step{Proceed, std::string("a\n")}, Step{Proceed, std::string("a\n")}},
          {std::nullopt, RulesUpdate{.added = {rule('1', "a")}, .text = TextSnapshot::of("a\n"), .generation = 1}});
    ASSERT_TRUE(probe->wait([&] { return probe->released; }));

    EXPECT_EQ(probe->stops, 1);
    EXPECT_EQ(probe->cycles, 1);
    EXPECT_TRUE(probe->read_cycles.empty());
    EXPECT_TRUE(probe->messages().empty());

    logging::reset();
    std::ifstream in(log_file.string() + ".out");
    std::string records{std::istreambuf_iterator<char>(in), {}};
    auto quit = records.find("[debug] corvane::log_text_view: Quit signal");
    auto stopped = records.find("[info] corvane::log_text_view: File watcher stopped");
    EXPECT_NE(quit, std::string::npos) << records;
    EXPECT_NE(stopped, std::string::npos) << records;
    EXPECT_LT(quit, stopped);
    fs::remove(log_file);
    fs::remove(log_file.string() + ".out");
}

TEST_F(IngestionTaskTest, StopIsTakenWithinOneCycleWhileTheReaderSkips) {
    start({});
    ASSERT_TRUE(wait_cycles(3));
    int cycles_at_stop = 0;
    probe->note([&] { cycles_at_stop = probe->cycles; });
    rules.send_stop();
    ASSERT_TRUE(probe->wait([&] { return probe->released; }));
    EXPECT_LE(probe->cycles - cycles_at_stop, 1);
    EXPECT_EQ(probe->stops, 1);
}

TEST_F(IngestionTaskTest, UpdatesAreTakenInSkipAndResetCycles) {
    start({Step{Skip}, Step{Reset}},
          {RulesUpdate{.added = {rule('1', "x")}, .text = TextSnapshot::of("x\n"), .generation = 1},
           RulesUpdate{.text = TextSnapshot::of("y x\n"), .generation = 2}});
    ASSERT_TRUE(wait_cycles(4));
    auto sent = probe->messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cycle, 1);
    EXPECT_EQ(data_of(sent[0])->matches.at(id_of('1')), (std::vector<MatchPos>{{0, 0, 1}}));
    // The update of the reset cycle is applied, but the text it asked to search again is gone
    // from the view: searching it would put matches on lines that no longer exist.
    EXPECT_TRUE(std::holds_alternative<text_view_msg::ClearText>(sent[1].msg));
    EXPECT_EQ(sent[1].cycle, 2);
    EXPECT_TRUE(probe->read_cycles.empty());
}

// Without a pause between cycles the task still hands its worker to other work every cycle.
TEST_F(IngestionTaskTest, WithoutAPauseOtherWorkStillRunsAndTheStopIsTaken) {
    runtime::Runtime single{1};
    start({}, {}, 0ms, single.executor());
    ASSERT_TRUE(wait_cycles(50));
    std::promise<void> ran;
    boost::asio::post(single.executor(), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    rules.send_stop();
    ASSERT_TRUE(probe->wait([&] { return probe->released; }));
    EXPECT_EQ(probe->stops, 1);
}

TEST_F(IngestionTaskTest, ShuttingTheRuntimeDownReleasesTheReader) {
    start({});
    ASSERT_TRUE(wait_cycles(2));
    runtime.shutdown();
    EXPECT_TRUE(probe->released);
    EXPECT_EQ(probe->stops, 0);
}

// The real pieces together: a file written in bursts (partial lines, CR LF, invalid bytes,
// empty lines, bursts above the chunk size) arrives complete, in order and unsplit.
TEST(IngestionPipeline, FileWrittenInBurstsArrivesExactlyOnce) {
    std::string tmpl = (fs::temp_directory_path() / "corvane-pipeline-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    fs::path file = dir / "app.log";
    std::ofstream out(file, std::ios::binary);

    auto opened = LogFileReader::open(file.string());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LogFileReader>>(opened));

    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    runtime::Runtime runtime{2};
    auto [sender, receiver] = make_rule_channel();
    sender.send(RulesUpdate{.added = get_default_highlighters()});
    TabCallback callback = [&](TabMessage msg) {
        auto& text_view = std::get<tab_msg::TextViewMsg>(msg);
        if (auto* data = std::get_if<text_view_msg::Data>(&text_view.msg)) {
            std::lock_guard lock(mutex);
            received += data->result.text;
        }
        changed.notify_all();
    };
    spawn_ingestion_task(runtime.executor(), std::get<std::unique_ptr<LogFileReader>>(std::move(opened)),
                         callback, std::move(receiver), 1ms);

    std::string written;
    for (int burst = 0; burst < 60; ++burst) {
        std::string bytes;
        int lines = burst % 10 == 0 ? 12000 : 1 + burst * 7;
        for (int i = 0; i < lines; ++i) {
            bytes += "2024-05-01 burst " + std::to_string(burst) + " line " + std::to_string(i);
            switch (i % 7) {
                case 0: bytes += " an error occurred\r\n"; break;
                case 1: bytes += " caf\xc3\xa9 \xff\x1b[31mred\x1b[0m\n"; break;
                case 2: bytes += "\n\n"; break;
                default: bytes += " ok\n"; break;
            }
        }
        // End most bursts inside a line; the next burst completes it.
        std::size_t cut = bytes.size() - (burst % 3 == 0 ? 0 : 5);
        out << bytes.substr(0, cut) << std::flush;
        written += bytes.substr(0, cut);
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (burst % 4)));
        out << bytes.substr(cut) << std::flush;
        written += bytes.substr(cut);
    }

    std::string expected;
    std::string decoded = std::get<std::string>(decode_data(written));
    for (std::size_t pos = 0, nl; (nl = decoded.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        if (nl > pos) expected.append(decoded, pos, nl - pos + 1);
    }
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, [&] { return received.size() >= expected.size(); });
    }
    sender.send_stop();
    runtime.shutdown();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "received text differs from the file's lines";
    fs::remove_all(dir);
}

TEST_F(IngestionTaskTest, FullChunksGoOnlyAFewAheadOfTheView) {
    // Four full chunks, then nothing new. The cycle is an hour: only pacing by the view can
    // bring all four. The test plays a slow view and takes each Data in a while after it came.
    std::string line = std::string(99, 'x') + "\n";
    std::deque<Step> script;
    std::vector<std::string> chunks;
    for (int i = 0; i < 4; ++i) {
        std::string chunk;
        while (chunk.size() < READ_CHUNK_LIMIT) chunk += std::to_string(i) + line;
        chunks.push_back(chunk);
        script.push_back(Step{Proceed, chunk});
    }
    std::atomic<int> taken{0};
    std::atomic<int> most_in_flight{0};
    probe->script = std::move(script);
    auto [sender, receiver] = make_rule_channel();
    rules = std::move(sender);
    TabCallback callback = [p = probe, &taken, &most_in_flight](TabMessage msg) {
        auto& text_view = std::get<tab_msg::TextViewMsg>(msg);
        p->note([&] {
            p->sent.push_back({p->cycles, std::move(text_view.msg)});
            int in_flight = static_cast<int>(p->sent.size()) - taken.load();
            most_in_flight = std::max(most_in_flight.load(), in_flight);
        });
    };
    spawn_ingestion_task(runtime.executor(), std::make_unique<FakeReader>(probe), std::move(callback),
                         std::move(receiver), std::chrono::hours(1));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(probe->wait([&] { return static_cast<int>(probe->sent.size()) > i; })) << "chunk " << i;
        std::this_thread::sleep_for(20ms);  // the view inserting
        ++taken;
        rules.data_taken();
    }
    auto sent = probe->messages();
    ASSERT_EQ(sent.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(data_of(sent[i]) && data_of(sent[i])->text == chunks[i]) << "chunk " << i;
    EXPECT_LE(most_in_flight.load(), static_cast<int>(DATA_AHEAD));
}

// A real file bigger than the window, through the task: the tab hears where its text starts
// and how far behind it is, and starting over brings the whole file exactly once.
TEST(IngestionPipeline, BigFileStartsAtItsEndThenReadsBackToItsStartAndStartsOverOnRequest) {
    std::string tmpl = (fs::temp_directory_path() / "corvane-window-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    fs::path file = dir / "big.log";
    // A window smaller than the program's keeps the file small.
    constexpr std::uint64_t window = 1024 * 1024;
    std::string content;
    for (int i = 0; content.size() < window + 3'000'000; ++i) content += "line " + std::to_string(i) + "\n";
    std::ofstream(file, std::ios::binary) << content;
    std::size_t start = content.size() - window;
    while (content[start - 1] != '\n') ++start;

    auto opened = LogFileReader::open(file.string(), RestartAt::LastWindow, window);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LogFileReader>>(opened));
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;      // since the last ClearText: what came in front, then the rest
    std::string at_end;    // what came at the end before anything came in front
    bool earlier_came = false;
    std::vector<TextViewMessage> notices;  // everything but Data
    runtime::Runtime runtime{2};
    auto [sender, receiver] = make_rule_channel();
    TabCallback callback = [&](TabMessage msg) {
        auto& text_view = std::get<tab_msg::TextViewMsg>(msg);
        {
            std::lock_guard lock(mutex);
            if (auto* data = std::get_if<text_view_msg::Data>(&text_view.msg)) {
                sender.data_taken();
                const SearchResult& result = data->result;
                ASSERT_TRUE(result.source);
                EXPECT_EQ(result.source->size(), result.text.size());
                if (result.earlier) {
                    text = result.text + text;
                    earlier_came = true;
                } else {
                    text += result.text;
                    if (!earlier_came) at_end += result.text;
                }
            } else {
                if (std::holds_alternative<text_view_msg::ClearText>(text_view.msg)) {
                    text.clear();
                    at_end.clear();
                    earlier_came = false;
                }
                notices.push_back(std::move(text_view.msg));
            }
        }
        changed.notify_all();
    };
    spawn_ingestion_task(runtime.executor(), std::get<std::unique_ptr<LogFileReader>>(std::move(opened)),
                         callback, std::move(receiver), 1ms);
    auto wait_for_text = [&](const std::string& expected) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, [&] { return text.size() >= expected.size(); });
        return text == expected;
    };
    // The window first, then back to the start: each line once; the tab hears how far back the
    // text reaches, last that it reaches the start.
    auto reached_start = [&] {
        for (const auto& notice : notices)
            if (auto* w = std::get_if<text_view_msg::Window>(&notice); w && w->shown == w->size) return true;
        return false;
    };
    auto expect_window_then_whole_file = [&] {
        EXPECT_TRUE(wait_for_text(content)) << "not the whole file once";
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, reached_start);
        EXPECT_TRUE(at_end == content.substr(start)) << "not the last window first";
        std::uint64_t shown = 0;
        std::size_t windows = 0;
        for (const auto& notice : notices) {
            auto* w = std::get_if<text_view_msg::Window>(&notice);
            if (w == nullptr) continue;
            EXPECT_EQ(w->size, content.size());
            EXPECT_GE(w->shown, shown);
            shown = w->shown;
            if (windows++ == 0) {
                EXPECT_EQ(w->shown, content.size() - start);
            }
        }
        EXPECT_EQ(shown, content.size()) << "never told that the text reaches the start";
        notices.clear();
    };
    expect_window_then_whole_file();

    sender.request_restart(RestartAt::LastWindow);
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, [&] { return !notices.empty(); });
        ASSERT_FALSE(notices.empty());
        EXPECT_TRUE(std::holds_alternative<text_view_msg::ClearText>(notices.front()));
    }
    expect_window_then_whole_file();

    sender.send_stop();
    runtime.shutdown();
    fs::remove_all(dir);
}

// The pod log reader against the fake cluster API server, driven as the ingestion task drives
// it: init, then read, once per (short) cycle.

#include "kube/kubernetes_log_reader.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include "kube/pod_line_framer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace corvane;
using namespace corvane::kube;
using corvane::kube::testing::ConfigContext;
using corvane::kube::testing::FakeApiServer;
using corvane::kube::testing::TempDir;
using corvane::kube::testing::write_kubeconfig;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Keeps the reader's log records.
class RecordSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::size_t count(const std::string& text) {
        auto all = records();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }
    // The records at `level` that contain `text`.
    std::vector<std::string> find(spdlog::level::level_enum level, const std::string& text) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (levels_[i] == level && records_[i].find(text) != std::string::npos) out.push_back(records_[i]);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
        levels_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records_.emplace_back(msg.payload.data(), msg.payload.size());
        levels_.push_back(msg.level);
    }
    void flush_() override {}

private:
    std::vector<std::string> records_;
    std::vector<spdlog::level::level_enum> levels_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// The lines that start with `prefix`, without it, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& line : lines_of(text))
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
}

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class KubernetesLogReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new FakeApiServer();
        home_ = new TempDir();
        ::setenv("HOME", home_->path().c_str(), 1);
        sink_ = std::make_shared<RecordSink>();
        auto logger = logging::get(log_target::KUBERNETES_LOG_READER);
        logger->sinks().push_back(sink_);
        logger->set_level(spdlog::level::trace);
    }
    static void TearDownTestSuite() {
        logging::get(log_target::KUBERNETES_LOG_READER)->sinks().pop_back();
        delete server_;
        delete home_;
    }
    void SetUp() override {
        // Every test has a namespace of its own, so that streams of earlier tests do not matter.
        ns_ = std::string("t-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(ns_.begin(), ns_.end(), ns_.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        server().command("ns add " + ns_);
        server().command("slow 0");
        server().command("fail clear");
        write_kubeconfig(home_->path(), {ConfigContext{"test", server().url(), true, true, ""}}, "test");
        sink_->clear();
    }
    void TearDown() override {
        for (auto& reader : readers_) {
            reader->stop();
            reader.reset();
        }
        readers_.clear();
    }

    static FakeApiServer& server() { return *server_; }
    const std::string& ns() const { return ns_; }

    KubernetesLogReader& reader(std::vector<std::string> pods, std::uint32_t since = 600,
                                std::size_t capacity = STREAM_QUEUE_CAPACITY, PodReaderTiming timing = {}) {
        readers_.push_back(std::make_unique<KubernetesLogReader>(KubernetesSource{std::move(pods), "test", ns_, since},
                                                                 capacity, timing));
        return *readers_.back();
    }

    template <typename T>
    T run(asio::awaitable<T> work) {
        auto future = asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future);
        if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("did not finish in time");
        return future.get();
    }
    void init(KubernetesLogReader& r) { run(r.init()); }
    std::string read(KubernetesLogReader& r) { return std::get<std::string>(run(r.read())); }

    // Runs cycles of init + read until `done` holds for the text read so far (bounded).
    bool cycle_until(KubernetesLogReader& r, std::string& text, const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            init(r);
            text += read(r);
            if (done(text)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    static std::function<bool(const std::string&)> has_lines(std::size_t n) {
        return [n](const std::string& t) { return lines_of(t).size() >= n; };
    }
    bool wait_record(const std::string& text, std::size_t count = 1) {
        for (int i = 0; i < 400; ++i) {
            if (sink_->count(text) >= count) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    bool wait_record_containing(spdlog::level::level_enum level, const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            if (!sink_->find(level, text).empty()) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    void write(const std::string& pod, const std::string& text) {
        server().command("write " + ns_ + " " + pod + " 1 " + text);
    }

    corvane::runtime::Runtime runtime_{2};
    std::vector<std::unique_ptr<KubernetesLogReader>> readers_;
    std::string ns_;
    static FakeApiServer* server_;
    static TempDir* home_;
    static std::shared_ptr<RecordSink> sink_;
};

FakeApiServer* KubernetesLogReaderTest::server_ = nullptr;
TempDir* KubernetesLogReaderTest::home_ = nullptr;
std::shared_ptr<RecordSink> KubernetesLogReaderTest::sink_;

}  // namespace

TEST_F(KubernetesLogReaderTest, FollowsReadyPodsByPrefixAndLabelsLinesWhenSeveralShareTheTab) {
    struct Case {
        std::vector<std::string> pods;     // in the namespace, all ready
        std::vector<std::string> prefixes; // given to the reader
        std::vector<std::string> expected; // sorted lines
    };
    const std::vector<Case> cases = {
        {{"web-1", "db-1"}, {"web-1"}, {"hello from web-1"}},
        {{"api-1", "api-2"}, {"api"}, {"[1]\thello from api-1", "[2]\thello from api-2"}},
        {{"solo", "queue-x"}, {"solo", "queue"}, {"[solo]\thello from solo", "[x]\thello from queue-x"}},
        {{"web-1", "webhook-1"}, {"web"}, {"[1]\thello from web-1", "[1]\thello from webhook-1"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        std::string space = ns() + "-" + std::to_string(round++);
        server().command("ns add " + space);
        for (const auto& pod : c.pods) {
            server().command("pod add " + space + " " + pod);
            server().command("write " + space + " " + pod + " 1 hello from " + pod + "\\n");
        }
        readers_.push_back(std::make_unique<KubernetesLogReader>(KubernetesSource{c.prefixes, "test", space, 600}));
        std::string text;
        ASSERT_TRUE(cycle_until(*readers_.back(), text, has_lines(c.expected.size()))) << text;
        auto lines = lines_of(text);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.expected) << "prefixes " << c.prefixes.front();
    }
}

TEST_F(KubernetesLogReaderTest, APodThatBecomesReadyLaterIsFollowedWithItsLabel) {
    server().command("pod add " + ns() + " a-1");
    server().command("pod add " + ns() + " b-1 unready");
    write("a-1", "first\\n");
    write("b-1", "from b\\n");
    auto& r = reader({"a", "b"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    EXPECT_FALSE(r.initialised());  // b is not ready: listed again every cycle
    server().command("pod ready " + ns() + " b-1");
    write("a-1", "second\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(3))) << text;
    EXPECT_EQ(lines_with(text, "[1]\t"), std::vector<std::string>{"from b"});
    EXPECT_EQ(lines_with(text, "first"), std::vector<std::string>{""});   // a stays unprefixed
    EXPECT_EQ(lines_with(text, "second"), std::vector<std::string>{""});
    EXPECT_TRUE(r.initialised());
}

TEST_F(KubernetesLogReaderTest, LinesCutAnywhereByTheNetworkArriveWholeOncePerPodInOrder) {
    server().command("pod add " + ns() + " x-a");
    server().command("pod add " + ns() + " x-b");
    auto& r = reader({"x"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 2; }));
    ASSERT_TRUE(server().wait_streams(ns(), "x-a", 1) && server().wait_streams(ns(), "x-b", 1));

    // Both pods write the same lines in pieces of 1 to 7 bytes, interleaved with each other;
    // the cuts fall inside multi-byte characters too.
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line " + std::to_string(i) + " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ERROR\n";
    lines += "unterminated \xC3\xA9";
    std::size_t at = 0;
    for (int step = 0; at < lines.size(); ++step) {
        std::size_t n = std::min<std::size_t>(1 + static_cast<std::size_t>(step % 7), lines.size() - at);
        for (const char* pod : {"x-a", "x-b"}) server().command("writeb " + ns() + " " + pod + " 1 " + hex(lines.substr(at, n)));
        at += n;
    }
    server().command("end " + ns() + " x-a");
    server().command("end " + ns() + " x-b");

    auto expected = lines_of(lines);
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string& t) {
        return lines_with(t, "[a]\t").size() >= expected.size() && lines_with(t, "[b]\t").size() >= expected.size();
    })) << text;
    // The reader reconnects after the end and gets the history again: compare the first run.
    for (const char* prefix : {"[a]\t", "[b]\t"}) {
        auto got = lines_with(text, prefix);
        got.resize(expected.size());
        EXPECT_EQ(got, expected) << prefix;
    }
    for (const auto& line : lines_of(text)) EXPECT_TRUE(line.starts_with("[a]\t") || line.starts_with("[b]\t")) << line;
}

TEST_F(KubernetesLogReaderTest, AnEndedStreamIsRestartedWithItsHistoryOnceThePodIsReadyAgain) {
    server().command("pod add " + ns() + " svc-1");
    write("svc-1", "booted\\n");
    auto& r = reader({"svc"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    EXPECT_TRUE(wait_record("Stream for pod 'svc-1' started"));

    // The pod restarts: its stream ends while it is not ready, then it is ready again.
    server().command("pod unready " + ns() + " svc-1");
    server().command("end " + ns() + " svc-1");
    ASSERT_TRUE(wait_record("Stream for pod 'svc-1' ended"));
    cycle_until(r, text, [](const std::string&) { return false; }, 300ms);
    EXPECT_TRUE(r.followed().empty());
    EXPECT_EQ(text, "booted\n");
    server().command("pod ready " + ns() + " svc-1");
    ASSERT_TRUE(cycle_until(r, text, has_lines(2))) << text;
    EXPECT_EQ(text, "booted\nbooted\n");  // the history again, as asked by since_seconds
    EXPECT_EQ(sink_->count("Stream for pod 'svc-1' started"), 2u);
}

TEST_F(KubernetesLogReaderTest, AReplicaCreatedWhileFollowingIsPickedUp) {
    server().command("pod add " + ns() + " app-1");
    auto& r = reader({"app"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 1; }));
    server().requests();
    // Nothing changes: no more than one listing per period.
    cycle_until(r, text, [](const std::string&) { return false; }, 1s);
    EXPECT_TRUE(server().requests().empty());

    server().command("pod add " + ns() + " app-2");
    write("app-2", "scaled up\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(1), KubernetesLogReader::RELIST_PERIOD + 5s)) << text;
    EXPECT_EQ(text, "[2]\tscaled up\n");
    auto followed = r.followed();
    std::sort(followed.begin(), followed.end());
    EXPECT_EQ(followed, (std::vector<std::string>{"app-1", "app-2"}));
}

TEST_F(KubernetesLogReaderTest, AMissingContextIsReportedEveryCycle) {
    server().command("pod add " + ns() + " p-1");
    write_kubeconfig(home_->path(), {ConfigContext{"other", server().url(), true, true, ""}}, "other");
    auto& r = reader({"p"});
    for (int i = 0; i < 3; ++i) {
        init(r);
        EXPECT_EQ(read(r), "");
    }
    EXPECT_EQ(sink_->count("Could not init k8s client: unknown context test"), 3u);
    EXPECT_FALSE(r.initialised());
    // Fixed: the next cycle connects.
    write_kubeconfig(home_->path(), {ConfigContext{"test", server().url(), true, true, ""}}, "test");
    write("p-1", "back\\n");
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    EXPECT_EQ(text, "back\n");
}

TEST_F(KubernetesLogReaderTest, StopEndsEveryStreamPromptlyAndClosesTheConnections) {
    for (const char* pod : {"s-1", "s-2", "s-3"}) server().command("pod add " + ns() + " " + pod);
    auto& r = reader({"s"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 3; }));
    for (const char* pod : {"s-1", "s-2", "s-3"}) ASSERT_TRUE(server().wait_streams(ns(), pod, 1));

    r.stop();  // the streams are idle: each task is waiting for data
    for (const char* pod : {"s-1", "s-2", "s-3"}) {
        EXPECT_TRUE(wait_record(std::string("Stream for pod '") + pod + "' ended")) << pod;
        EXPECT_TRUE(server().wait_streams(ns(), pod, 0)) << pod;
    }
    server().requests();
    init(r);
    EXPECT_TRUE(r.followed().empty());
    EXPECT_TRUE(server().requests().empty());  // no further work after stop
}

TEST_F(KubernetesLogReaderTest, AReadStopsAtAStreamEndAndLeavesWhatFollowsForTheNextRead) {
    server().command("pod add " + ns() + " e-1");
    server().command("pod add " + ns() + " e-2");
    auto& r = reader({"e"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 2; }));
    ASSERT_TRUE(server().wait_streams(ns(), "e-1", 1) && server().wait_streams(ns(), "e-2", 1));
    write("e-1", "before end\\n");
    server().command("end " + ns() + " e-1");
    ASSERT_TRUE(wait_record("Stream for pod 'e-1' ended"));
    std::this_thread::sleep_for(200ms);  // the end message follows its record at once
    write("e-2", "after end\\n");
    std::this_thread::sleep_for(300ms);

    EXPECT_EQ(read(r), "[1]\tbefore end\n");
    EXPECT_FALSE(r.initialised());
    EXPECT_EQ(r.followed(), std::vector<std::string>{"e-2"});
    EXPECT_EQ(read(r), "[2]\tafter end\n");
}

TEST_F(KubernetesLogReaderTest, AnErrorAnswerIsShownAsText) {
    server().command("pod add " + ns() + " multi-1 ready app,sidecar");
    auto& r = reader({"multi"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    auto first = lines_of(text).front();
    EXPECT_NE(first.find("a container name must be specified for pod multi-1"), std::string::npos) << first;
    EXPECT_NE(first.find("\"code\": 400"), std::string::npos) << first;
}

TEST_F(KubernetesLogReaderTest, ProducersWaitWhileNobodyReadsAndNothingIsLost) {
    server().command("pod add " + ns() + " f-1");
    constexpr std::size_t capacity = 8;
    auto& r = reader({"f"}, 600, capacity);
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 1; }));
    ASSERT_TRUE(server().wait_streams(ns(), "f-1", 1));

    server().command("flood " + ns() + " f-1 60 100");
    std::this_thread::sleep_for(2500ms);  // nobody reads: the queue fills and the task waits
    auto sent_while_blocked = std::stoull(server().command("sent " + ns() + " f-1"));
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(sent_while_blocked, 0u);
    EXPECT_EQ(std::stoull(server().command("sent " + ns() + " f-1")), sent_while_blocked);

    // Reading resumes: everything the server sent arrives, in order, byte for byte.
    server().command("end " + ns() + " f-1");
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string& t) {
        return t.size() >= std::stoull(server().command("sent " + ns() + " f-1"));
    }, 20s));
    auto sent = std::stoull(server().command("sent " + ns() + " f-1"));
    EXPECT_EQ(text.size(), sent);
    auto lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "f-1 %010zu ", i);
        ASSERT_TRUE(lines[i].starts_with(head)) << "line " << i << ": " << lines[i].substr(0, 40);
        ASSERT_EQ(lines[i].size(), 99u) << "line " << i;
    }
}

TEST_F(KubernetesLogReaderTest, ALogRequestThatFailsIsLoggedAndMadeAgainAtTheNextListing) {
    server().command("pod add " + ns() + " r-1");
    write("r-1", "kept for the next request\\n");
    server().command("fail /api/v1/namespaces/" + ns() + "/pods/r-1/log$ 0");  // no answer, the connection closed
    auto& r = reader({"r"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms});
    init(r);
    EXPECT_TRUE(r.followed().empty());
    auto records = sink_->find(spdlog::level::warn, "Could not follow pod 'r-1': ");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("error sending request for url ("), std::string::npos) << records[0];

    server().command("fail clear");
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1))) << text;
    EXPECT_EQ(text, "kept for the next request\n");
    EXPECT_EQ(r.followed(), std::vector<std::string>{"r-1"});
}

namespace {

// Drives a reader from a task of its own as the ingestion task does (init, then read, once per
// short cycle) while the test changes the server; keeps what was read.
class Follower {
public:
    Follower(asio::any_io_executor executor, KubernetesLogReader& reader, std::chrono::milliseconds period)
        : done_(asio::co_spawn(executor, loop(reader, period), asio::use_future)) {}
    ~Follower() { finish(); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Ends the cycles and returns everything read.
    std::string finish() {
        stop_ = true;
        if (done_.valid()) done_.get();
        return text();
    }

private:
    asio::awaitable<void> loop(KubernetesLogReader& reader, std::chrono::milliseconds period) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!stop_) {
            co_await reader.init();
            ReadResult got = co_await reader.read();
            {
                std::lock_guard lock(mutex_);
                text_ += std::get<std::string>(got);
            }
            timer.expires_after(period);
            co_await timer.async_wait(asio::use_awaitable);
        }
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string text_;
    std::future<void> done_;
};

// Line `seq` of a pod (without its line feed): the pod's name and the number first, then text
// of varying length with multi-byte characters, so that a line cut short or glued to another
// is recognised.
std::string pod_line(const std::string& pod, int seq) {
    char number[16];
    std::snprintf(number, sizeof number, " %06d ", seq);
    return pod + number + std::string(static_cast<std::size_t>(seq * 7 % 50 + 1), static_cast<char>('a' + seq % 26)) +
           " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end";
}

// One line read from the reader: the label it carries (when several pods share the tab) and
// the pod's own text.
struct ReadLine {
    std::string label;
    std::string content;
};

ReadLine split_label(const std::string& line) {
    if (line.starts_with("[")) {
        if (auto close = line.find("]\t"); close != std::string::npos)
            return {line.substr(1, close - 1), line.substr(close + 2)};
    }
    return {"", line};
}

// The pod and number of a pod_line (possibly cut short), or nothing.
std::optional<std::pair<std::string, int>> pod_and_number(const std::string& content) {
    auto space = content.find(' ');
    if (space == std::string::npos || content.size() < space + 8 || content[space + 7] != ' ') return std::nullopt;
    std::string digits = content.substr(space + 1, 6);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::make_pair(content.substr(0, space), std::stoi(digits));
}

// What the reader's output must be for pods that wrote `written[pod]` lines each (pod_line 0,
// 1, ...): every line whole and labelled with its own pod, except a line cut short where its
// stream broke; error answers of the server as whole lines of their own. Each pod's lines come
// in runs of consecutive numbers: a new run starts only after a reconnection (at most one per
// stream started), never beyond the next line not yet shown (nothing skipped), and at or
// before a line that was cut short (its rest is not lost). The newest line comes last.
std::vector<std::string> check_pod_lines(const std::string& text, const std::map<std::string, int>& written,
                                         const std::function<std::size_t(const std::string&)>& streams_started) {
    struct State {
        int last = -1, highest = -1, cut_short = -1;
        std::size_t restarts = 0;
    };
    std::map<std::string, State> states;
    std::vector<std::string> problems;
    for (const auto& line : lines_of(text)) {
        auto [label, content] = split_label(line);
        if (content.starts_with("{")) {
            auto status = nlohmann::json::parse(content, nullptr, false);
            if (status.is_discarded() || !status.is_object() || status.value("kind", "") != "Status")
                problems.push_back("garbled error answer: " + line);
            continue;
        }
        auto id = pod_and_number(content);
        if (!id || !written.contains(id->first)) {
            problems.push_back("garbled: " + line);
            continue;
        }
        auto [pod, seq] = *id;
        if (!label.empty() && label != pod_label(pod)) problems.push_back("labelled for another pod: " + line);
        State& st = states[pod];
        std::string whole = pod_line(pod, seq);
        if (content != whole) {
            if (!whole.starts_with(content) || seq != st.last + 1 || st.cut_short >= 0)
                problems.push_back("garbled: " + line);
            else
                st.cut_short = seq;
            continue;
        }
        if (seq != st.last + 1 || st.cut_short >= 0) {
            ++st.restarts;
            if (seq > st.highest + 1) problems.push_back("lines skipped before: " + line);
            if (st.cut_short >= 0 && seq > st.cut_short)
                problems.push_back("the rest of line " + std::to_string(st.cut_short) + " of " + pod + " is lost");
        }
        st.cut_short = -1;
        st.last = seq;
        st.highest = std::max(st.highest, seq);
    }
    for (const auto& [pod, count] : written) {
        const State& st = states[pod];
        if (st.last != count - 1 || st.highest != count - 1)
            problems.push_back(pod + ": the last line shown is " + std::to_string(st.last) + ", the newest is " +
                               std::to_string(count - 1));
        if (st.restarts + 1 > std::max<std::size_t>(streams_started(pod), 1))
            problems.push_back(pod + ": " + std::to_string(st.restarts) + " replays but " +
                               std::to_string(streams_started(pod)) + " streams started");
    }
    return problems;
}

}  // namespace

namespace {

// Two pods, w-a and w-b, followed in one tab by a Follower while a test breaks things; at the
// end the output of every pod is checked with check_pod_lines.
class PodFaultsTest : public KubernetesLogReaderTest {
protected:
    void TearDown() override {
        follower_.reset();  // before the reader goes
        KubernetesLogReaderTest::TearDown();
    }

    void start() {
        server().command("pod add " + ns() + " w-a");
        server().command("pod add " + ns() + " w-b");
        follower_.emplace(runtime_.executor(), reader({"w"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 500ms}),
                          20ms);
        emit("w-a", 3);
        emit("w-b", 3);
        ASSERT_TRUE(shows_newest("w-a") && shows_newest("w-b"));
    }

    void writeb(const std::string& pod, const std::string& bytes) {
        server().command("writeb " + ns() + " " + pod + " 0 " + hex(bytes));
    }
    void emit(const std::string& pod, int lines) {
        for (int i = 0; i < lines; ++i) writeb(pod, pod_line(pod, written_[pod]++) + "\n");
    }
    // The pod's stream breaks in the middle of its next line: the first part is sent, the
    // connection is dropped, then the rest of the line is written.
    void cut_mid_line(const std::string& pod) {
        ASSERT_TRUE(server().wait_streams(ns(), pod, 1)) << pod;
        std::string line = pod_line(pod, written_[pod]++) + "\n";
        std::size_t cut = pod.size() + 12;
        writeb(pod, line.substr(0, cut));
        server().command("cut " + ns() + " " + pod);
        writeb(pod, line.substr(cut));
    }
    bool wait_for(const std::function<bool(const std::string&)>& done) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done(follower_->text())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Waits until the pod's newest line is the last of its lines read.
    bool shows_newest(const std::string& pod) {
        std::string newest = pod_line(pod, written_[pod] - 1);
        bool shown = wait_for([&](const std::string& text) {
            std::string last;
            for (const auto& line : lines_of(text)) {
                auto content = split_label(line).content;
                if (content.starts_with(pod + " ")) last = content;
            }
            return last == newest;
        });
        EXPECT_TRUE(shown) << pod << " does not show its line " << written_[pod] - 1;
        return shown;
    }
    // The pods there are now are followed live; then everything read is checked.
    void check_live_and_everything_read(const std::vector<std::string>& pods) {
        for (const auto& pod : pods) ASSERT_TRUE(server().wait_streams(ns(), pod, 1)) << pod;
        for (const auto& pod : pods) emit(pod, 2);
        for (const auto& pod : pods) ASSERT_TRUE(shows_newest(pod));
        std::string text = follower_->finish();
        auto problems = check_pod_lines(text, written_, [&](const std::string& pod) {
            return sink_->count("Stream for pod '" + pod + "' started");
        });
        std::string report;
        for (const auto& p : problems) report += p + "\n";
        EXPECT_TRUE(problems.empty()) << report << "--- read:\n" << text;
    }

    std::map<std::string, int> written_;
    std::optional<Follower> follower_;
};

}  // namespace

TEST_F(PodFaultsTest, StreamsCutMidLineAndErrorAnswersLoseOrGarbleNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(cut_mid_line("w-a"));
    emit("w-a", 2);
    ASSERT_TRUE(shows_newest("w-a"));

    // The log request of w-b is answered with 500 for a while: the answer is shown as text.
    server().command("fail /api/v1/namespaces/" + ns() + "/pods/w-b/log$ 500");
    ASSERT_NO_FATAL_FAILURE(cut_mid_line("w-b"));
    emit("w-b", 2);
    ASSERT_TRUE(wait_for([](const std::string& text) { return text.find("\"code\": 500") != std::string::npos; }));
    server().command("fail clear");
    ASSERT_TRUE(shows_newest("w-b"));

    // Listing and log requests are refused with 403 for a while, and both streams break.
    server().command("fail /api/v1/namespaces/" + ns() + "/pods 403");
    for (const char* pod : {"w-a", "w-b"}) server().command("cut " + ns() + " " + pod);
    emit("w-a", 2);
    emit("w-b", 2);
    ASSERT_TRUE(wait_record_containing(spdlog::level::warn, "Could not list the pods of namespace '" + ns() + "'"));
    server().command("fail clear");
    ASSERT_TRUE(shows_newest("w-a") && shows_newest("w-b"));

    check_live_and_everything_read({"w-a", "w-b"});
}

TEST_F(PodFaultsTest, ASlowServerRestartsAndReplacementsLoseOrGarbleNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Every answer takes a while, and a stream breaks meanwhile.
    server().command("slow 0.2");
    ASSERT_NO_FATAL_FAILURE(cut_mid_line("w-a"));
    emit("w-a", 2);
    ASSERT_TRUE(shows_newest("w-a"));
    server().command("slow 0");

    // w-a restarts: it is not ready, its stream ends, it writes while nobody follows it, and it
    // is ready again.
    server().command("pod unready " + ns() + " w-a");
    server().command("end " + ns() + " w-a");
    emit("w-a", 2);
    ASSERT_TRUE(wait_record("Stream for pod 'w-a' ended", sink_->count("Stream for pod 'w-a' started")));
    server().command("pod ready " + ns() + " w-a");
    ASSERT_TRUE(shows_newest("w-a"));

    // w-b is replaced by w-c.
    emit("w-b", 1);
    server().command("pod remove " + ns() + " w-b");
    server().command("pod add " + ns() + " w-c");
    emit("w-c", 3);
    ASSERT_TRUE(shows_newest("w-b") && shows_newest("w-c"));

    check_live_and_everything_read({"w-a", "w-c"});
}

// A refused listing left no record, and its reason was lost anyway: the helper that limits a
// request's time took every error value for its own timeout ("no answer within 30 s").
TEST_F(KubernetesLogReaderTest, ARefusedListingIsLoggedWithItsReasonNotAsATimeout) {
    FakeApiServer untrusted({.cert = "other-server"});
    FakeApiServer expired({.cert = "expired"});
    FakeApiServer wrong_host({.cert = "wrong-host"});
    struct Case {
        FakeApiServer* cluster;
        std::string host;
        double slow;  // seconds the server waits before it answers
        std::chrono::milliseconds timeout;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {&untrusted, "127.0.0.1", 0, 20s, "unable to get local issuer certificate"},
        {&expired, "127.0.0.1", 0, 20s, "certificate has expired"},
        {&wrong_host, "127.0.0.1", 0, 20s, "IP address mismatch"},
        {&wrong_host, "localhost", 0, 20s, "hostname mismatch"},
        {&server(), "127.0.0.1", 3, 1s, "no answer within 1 s"},
    };
    for (const auto& c : cases) {
        FakeApiServer& cluster = *c.cluster;
        cluster.command("pod add " + ns() + " p-1");
        cluster.command("write " + ns() + " p-1 1 shown once the server answers\\n");
        cluster.command("slow " + std::to_string(c.slow));
        write_kubeconfig(home_->path(), {ConfigContext{"test", cluster.url(c.host), true, true, ""}}, "test");
        sink_->clear();
        auto& r = reader({"p"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms, .request_timeout = c.timeout});
        init(r);
        EXPECT_EQ(read(r), "") << c.reason;
        EXPECT_TRUE(r.followed().empty()) << c.reason;
        auto records = sink_->find(spdlog::level::warn, "Could not list the pods of namespace '" + ns() + "'");
        ASSERT_EQ(records.size(), 1u) << c.reason;
        EXPECT_NE(records[0].find(c.reason), std::string::npos) << records[0];
        if (c.slow > 0) {
            // The server answers in time again: the next listing follows the pod.
            cluster.command("slow 0");
            std::string text;
            EXPECT_TRUE(cycle_until(r, text, has_lines(1))) << text;
            EXPECT_EQ(text, "shown once the server answers\n");
        } else {
            EXPECT_TRUE(cluster.requests().empty()) << c.reason;  // no request got through
        }
    }
}

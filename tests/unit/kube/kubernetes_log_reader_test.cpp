// The pod log reader against the fake cluster API server, driven as the ingestion task drives
// it: init, then read, once per (short) cycle.

#include "kube/api/client_cache.hpp"
#include "kube/follow/container_stream.hpp"
#include "kube/follow/kubernetes_log_reader.hpp"
#include "kube/follow/previous_log_reader.hpp"
#include "kube/config/kube_config.hpp"
#include "kube/transport/tls_material.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include "kube/follow/pod_line_framer.hpp"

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
        server().command("end-every 0");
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
                                std::size_t capacity = STREAM_QUEUE_CAPACITY, PodReaderTiming timing = {},
                                bool by_workload = false) {
        readers_.push_back(std::make_unique<KubernetesLogReader>(
            KubernetesSource{std::move(pods), "test", ns_, since, by_workload}, capacity, timing));
        return *readers_.back();
    }
    // The message bar's lines of the reader's latest status.
    std::vector<std::string> problems(KubernetesLogReader& r) {
        if (auto status = r.take_status()) last_problems_ = status->problems;
        return last_problems_;
    }
    std::vector<std::string> last_problems_;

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

// Pods are named exactly: a name is no prefix ("web-1" does not pull in "web-10").
TEST_F(KubernetesLogReaderTest, FollowsThePodsByNameAndLabelsLinesWhenSeveralShareTheTab) {
    struct Case {
        std::vector<std::string> pods;     // in the namespace, all ready
        std::vector<std::string> names;    // given to the reader
        std::vector<std::string> expected; // sorted lines
    };
    const std::vector<Case> cases = {
        {{"web-1", "db-1"}, {"web-1"}, {"hello from web-1"}},
        {{"api-1", "api-2"}, {"api-1", "api-2"}, {"[1]\thello from api-1", "[2]\thello from api-2"}},
        {{"solo", "queue-x"}, {"solo", "queue-x"}, {"[solo]\thello from solo", "[x]\thello from queue-x"}},
        {{"web-1", "web-10"}, {"web-1"}, {"hello from web-1"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        std::string space = ns() + "-" + std::to_string(round++);
        server().command("ns add " + space);
        for (const auto& pod : c.pods) {
            server().command("pod add " + space + " " + pod);
            server().command("write " + space + " " + pod + " 1 hello from " + pod + "\\n");
        }
        readers_.push_back(std::make_unique<KubernetesLogReader>(KubernetesSource{c.names, "test", space, 600}));
        std::string text;
        ASSERT_TRUE(cycle_until(*readers_.back(), text, has_lines(c.expected.size()))) << text;
        auto lines = lines_of(text);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.expected) << "names " << c.names.front();
    }
}

// Three replicas whose history and live lines interleave in time: the tab reads as one timeline,
// whatever order their streams arrive in.
TEST_F(KubernetesLogReaderTest, TheStreamsOfATabAreMergedByTheServersTime) {
    const std::vector<std::string> pods = {"w-a", "w-b", "w-c"};
    for (const auto& pod : pods) server().command("pod add " + ns() + " " + pod);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        // Written last pod first, stamped so that the pods take turns a second apart.
        const std::string& pod = pods[static_cast<std::size_t>(2 - i % 3)];
        server().command("write " + ns() + " " + pod + " " + std::to_string(40 - i) + " history " + std::to_string(i) + "\\n");
    }
    for (int i = 0; i < 30; ++i)
        expected.push_back("[" + pods[static_cast<std::size_t>(2 - i % 3)].substr(2) + "]\thistory " + std::to_string(i));
    auto& r = reader(pods);
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(expected.size()))) << text;
    EXPECT_EQ(lines_of(text), expected);

    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 3; }));
    for (const auto& pod : pods) ASSERT_TRUE(server().wait_streams(ns(), pod, 1));
    for (int i = 0; i < 12; ++i) {
        const std::string& pod = pods[static_cast<std::size_t>(i * 2 % 3)];
        write(pod, "live " + std::to_string(i) + "\\n");
        expected.push_back("[" + pod.substr(2) + "]\tlive " + std::to_string(i));
        if (i % 4 == 3) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(cycle_until(r, text, has_lines(expected.size()))) << text;
    EXPECT_EQ(lines_of(text), expected);
}

// A stream task that found little waits before it reads again, then hands on every line that
// came meanwhile in one message, in order, whatever pieces the network brought them in: one
// wake-up and one message for many lines, not one each.
TEST_F(KubernetesLogReaderTest, AStreamTaskHandsOnTheLinesThatCameWhileItPausedTogether) {
    server().command("pod add " + ns() + " gather-g");
    auto client = std::get<KubeClient>(ClientCache::instance().client("test"));
    auto queue = std::make_shared<StreamQueue>(runtime_.executor(), 100);
    auto resume = std::make_shared<LogResume>();
    resume->set_start(0);
    auto cancel = std::make_shared<StreamCancel>();
    ContainerStreamTask task{.key = "gather-g/main",
                             .prefix = "",
                             .show_stamps = false,
                             .stream = LogStream(),
                             .cancelled = cancel->cancelled,
                             .queue = queue,
                             .resume = resume,
                             .idle_limit = 60s,
                             .gather = 3s};
    runtime::spawn(runtime_.executor(),
                   open_and_follow(client, ns(), "gather-g", LogRequest{.container = "main", .since_seconds = 600}, 10s,
                                   std::move(task), cancel),
                   "gathering stream");
    // The lines of the next message with lines.
    auto next_lines = [&] {
        std::vector<std::string> lines;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             lines.empty() && std::chrono::steady_clock::now() < deadline;) {
            if (!queue->try_receive([&](boost::system::error_code, StreamMessage message) {
                    if (auto* data = std::get_if<StreamData>(&message))
                        for (const auto& line : data->lines) lines.push_back(line.text);
                }))
                std::this_thread::sleep_for(10ms);
        }
        return lines;
    };
    ASSERT_TRUE(server().wait_streams(ns(), "gather-g", 1));
    write("gather-g", "one\\n");
    EXPECT_EQ(next_lines(), std::vector<std::string>{"one\n"});
    // Written one by one while the task pauses after "one" (long enough for a loaded machine).
    for (const char* line : {"two", "three", "four"}) write("gather-g", std::string(line) + "\\n");
    EXPECT_EQ(next_lines(), (std::vector<std::string>{"two\n", "three\n", "four\n"}));
    cancel->fire();
}

TEST_F(KubernetesLogReaderTest, TimestampsShowTheServersTimeBeforeEachLine) {
    server().command("pod add " + ns() + " t-a");
    server().command("pod add " + ns() + " t-b");
    write("t-a", "from a\\n");
    write("t-b", "from b\\n");
    KubernetesSource source{{"t-a", "t-b"}, "test", ns(), 600};
    source.timestamps = true;
    readers_.push_back(std::make_unique<KubernetesLogReader>(source));
    std::string text;
    ASSERT_TRUE(cycle_until(*readers_.back(), text, has_lines(2))) << text;
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [line, label] : {std::pair{lines[0], std::string("[a]\tfrom a")}, {lines[1], "[b]\tfrom b"}}) {
        auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_TRUE(parse_log_time(line.substr(0, space))) << line;
        EXPECT_TRUE(line.substr(0, space).ends_with("Z")) << line;  // as the server wrote it
        EXPECT_EQ(line.substr(space + 1), label);
    }
}

// The log of the instance before a restart, read once; without one, the server's answer is the
// tab's problem.
TEST_F(KubernetesLogReaderTest, APreviousLogHoldsTheInstanceBeforeTheRestartOrTheServersAnswer) {
    server().command("pod add " + ns() + " crashy");
    write("crashy", "first life\\nwhy it crashed\\n");
    server().command("container " + ns() + " crashy/main crash 1");
    server().command("container " + ns() + " crashy/main start");
    write("crashy", "second life\\n");
    server().command("pod add " + ns() + " steady");
    write("steady", "only life\\n");

    struct Case {
        std::string pod;
        std::string text;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases = {
        {"crashy", "first life\nwhy it crashed\n", {}},
        {"steady", "", {"400 Bad Request: previous terminated container \"main\" in pod \"steady\" not found"}},
    };
    for (const auto& c : cases) {
        KubernetesSource source{{c.pod}, "test", ns(), 0};
        source.previous = "main";
        PreviousLogReader r(source);
        std::string text;
        for (int i = 0; i < 500 && !r.finished(); ++i) {
            run(r.init());
            text += std::get<std::string>(run(r.read()));
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(r.finished()) << c.pod;
        auto status = r.take_status();
        ASSERT_TRUE(status) << c.pod;
        EXPECT_EQ(text, c.text) << c.pod;
        EXPECT_EQ(status->problems, c.problems) << c.pod;
        r.stop();
    }
    EXPECT_EQ(server().command("count /api/v1/namespaces/" + ns() + "/pods/crashy/log"), "1");
}

TEST_F(KubernetesLogReaderTest, AContainerThatStartsLaterIsToldAsWaitingThenFollowed) {
    server().command("pod add " + ns() + " a-x");
    server().command("pod add " + ns() + " b-y creating");
    write("a-x", "first\\n");
    write("b-y", "from b\\n");
    auto& r = reader({"a-x", "b-y"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    EXPECT_EQ(problems(r), std::vector<std::string>{"b-y/main: waiting to start: ContainerCreating"});
    server().command("pod ready " + ns() + " b-y");
    write("a-x", "second\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(3))) << text;
    // The tab has two streams from the start: every line carries its pod's label.
    EXPECT_EQ(lines_with(text, "[y]\t"), std::vector<std::string>{"from b"});
    EXPECT_EQ(lines_with(text, "[x]\t"), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(problems(r).empty());
    // A container that had not started was never asked for its log.
    EXPECT_EQ(server().command("count /api/v1/namespaces/" + ns() + "/pods/b-y/log"), "1");
}

TEST_F(KubernetesLogReaderTest, LinesCutAnywhereByTheNetworkArriveWholeOncePerPodInOrder) {
    server().command("pod add " + ns() + " x-a");
    server().command("pod add " + ns() + " x-b");
    auto& r = reader({"x-a", "x-b"});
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
    // The reader reconnects after the end and resumes where it was: nothing is shown twice.
    cycle_until(r, text, [](const std::string&) { return false; }, 1500ms);
    for (const char* prefix : {"[a]\t", "[b]\t"}) EXPECT_EQ(lines_with(text, prefix), expected) << prefix;
    for (const auto& line : lines_of(text)) EXPECT_TRUE(line.starts_with("[a]\t") || line.starts_with("[b]\t")) << line;
}

// Each row of a stream that breaks while its container runs on: every line shown once, in order.
TEST_F(KubernetesLogReaderTest, AStreamThatEndsOrBreaksResumesWithoutRepeatingOrLosingALine) {
    struct Case {
        const char* name;
        int end_every;      // the server ends every stream after this many lines (0: never)
        const char* fault;  // then done to the stream: "", "end", "cut"
    } cases[] = {{"ended every 4 lines", 4, ""}, {"ended by the server", 0, "end"}, {"cut mid-body", 0, "cut"}};
    int round = 0;
    for (const auto& c : cases) {
        std::string pod = "svc-" + std::to_string(round++);
        server().command("pod add " + ns() + " " + pod);
        server().command("end-every " + std::to_string(c.end_every));
        std::string expected;
        // Lines written in one piece share one time stamp; a resumed stream starts at its second.
        // (A server that ended streams after fewer lines than one second holds could never get
        // past that second: no real one cuts by lines.)
        for (int i = 0; i < 3; ++i) {
            std::string lines = "l" + std::to_string(3 * i) + "\\nl" + std::to_string(3 * i + 1) + "\\nl" +
                                std::to_string(3 * i + 2) + "\\n";
            server().command("write " + ns() + " " + pod + " " + std::to_string(9 - i) + " " + lines);
            expected += "l" + std::to_string(3 * i) + "\nl" + std::to_string(3 * i + 1) + "\nl" +
                        std::to_string(3 * i + 2) + "\n";
        }
        auto& r = reader({pod}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms});
        std::string text;
        ASSERT_TRUE(cycle_until(r, text, [&](const std::string& t) { return t.size() >= expected.size(); })) << c.name;
        if (*c.fault) {
            ASSERT_TRUE(server().wait_streams(ns(), pod, 1)) << c.name;
            server().command(std::string(c.fault) + " " + ns() + " " + pod);
        }
        for (int i = 9; i < 13; ++i) {
            write(pod, "l" + std::to_string(i) + "\\n");
            expected += "l" + std::to_string(i) + "\n";
        }
        ASSERT_TRUE(cycle_until(r, text, [&](const std::string& t) { return t.size() >= expected.size(); })) << c.name;
        cycle_until(r, text, [](const std::string&) { return false; }, 1s);
        EXPECT_EQ(text, expected) << c.name;
        r.stop();
    }
}

TEST_F(KubernetesLogReaderTest, AWorkloadIsFollowedWithItsNewReplicasButNotANeighbourSharingItsPrefix) {
    server().command("pod add " + ns() + " web-5d8f9c7b6-aaaaa ready main owner=ReplicaSet/web-5d8f9c7b6");
    server().command("pod add " + ns() + " webhook-7c9d8e6f5-hhhhh ready main owner=ReplicaSet/webhook-7c9d8e6f5");
    write("webhook-7c9d8e6f5-hhhhh", "not mine\\n");
    auto& r = reader({"web"}, 600, STREAM_QUEUE_CAPACITY, {}, true);
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 1; }));
    server().requests();
    // Nothing changes: no more than one listing per period (one may fall due inside the second
    // watched here when the first cycles were slow; a listing every cycle would make many).
    cycle_until(r, text, [](const std::string&) { return false; }, 1s);
    auto requests = server().requests();
    auto listings = std::count_if(requests.begin(), requests.end(),
                                  [](const nlohmann::json& req) { return req["path"].get<std::string>().ends_with("/pods"); });
    EXPECT_LE(listings, 1) << requests.dump();

    server().command("pod add " + ns() + " web-5d8f9c7b6-ccccc ready main owner=ReplicaSet/web-5d8f9c7b6");
    write("web-5d8f9c7b6-ccccc", "scaled up\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(1), KubernetesLogReader::RELIST_PERIOD + 5s)) << text;
    EXPECT_EQ(text, "[ccccc]\tscaled up\n");
    auto followed = r.followed();
    std::sort(followed.begin(), followed.end());
    EXPECT_EQ(followed, (std::vector<std::string>{"web-5d8f9c7b6-aaaaa/main", "web-5d8f9c7b6-ccccc/main"}));
}

TEST_F(KubernetesLogReaderTest, AMissingContextIsReportedEveryCycle) {
    server().command("pod add " + ns() + " p-1");
    write_kubeconfig(home_->path(), {ConfigContext{"other", server().url(), true, true, ""}}, "other");
    auto& r = reader({"p-1"});
    for (int i = 0; i < 3; ++i) {
        init(r);
        EXPECT_EQ(read(r), "");
    }
    EXPECT_EQ(sink_->count("Could not init k8s client: unknown context test"), 3u);
    EXPECT_FALSE(r.initialised());
    // The tab's message bar says it, once.
    auto status = r.take_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->problems, std::vector<std::string>{"Could not connect to the cluster: unknown context test"});
    EXPECT_FALSE(r.take_status());
    // Fixed: the next cycle connects.
    write_kubeconfig(home_->path(), {ConfigContext{"test", server().url(), true, true, ""}}, "test");
    write("p-1", "back\\n");
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    EXPECT_EQ(text, "back\n");
}

TEST_F(KubernetesLogReaderTest, StopEndsEveryStreamPromptlyAndClosesTheConnections) {
    for (const char* pod : {"s-1", "s-2", "s-3"}) server().command("pod add " + ns() + " " + pod);
    auto& r = reader({"s-1", "s-2", "s-3"});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 3; }));
    for (const char* pod : {"s-1", "s-2", "s-3"}) ASSERT_TRUE(server().wait_streams(ns(), pod, 1));

    r.stop();  // the streams are idle: each task is waiting for data
    for (const char* pod : {"s-1", "s-2", "s-3"}) {
        EXPECT_TRUE(wait_record(std::string("Stream for pod '") + pod + "/main' ended")) << pod;
        EXPECT_TRUE(server().wait_streams(ns(), pod, 0)) << pod;
    }
    server().requests();
    init(r);
    EXPECT_TRUE(r.followed().empty());
    EXPECT_TRUE(server().requests().empty());  // no further work after stop
}

// The end of a stream that was writing sits in the queue among the others' lines, and what its
// container writes until it is asked again reaches the tab later than the others' newer lines.
// The tab's cycle takes everything queued, past the end, before it shows anything, and waits for
// the ended stream's resume, as the program's cycle does (ended during the pause, resumed by the
// next cycle's init).
TEST_F(KubernetesLogReaderTest, AStreamEndedWhileWritingKeepsTheTimeOrderAcrossItsResume) {
    const std::vector<std::string> pods = {"o-a", "o-b", "o-c"};
    for (const auto& pod : pods) server().command("pod add " + ns() + " " + pod);
    auto& r = reader(pods);
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return r.followed().size() == 3; }));
    for (const auto& pod : pods) ASSERT_TRUE(server().wait_streams(ns(), pod, 1));
    std::this_thread::sleep_for(100ms);
    text += read(r);  // the answers: what follows is not waited for as the streams' history
    ASSERT_EQ(text, "");

    write("o-a", "a1\\n");
    server().command("end " + ns() + " o-a");
    ASSERT_TRUE(wait_record("Stream for pod 'o-a/main' ended"));
    // Queued behind the end: a line of o-c stamped before a1 (write() stamps a second ago), then,
    // stamped after a1, what o-a writes while it is not followed and a line of o-b.
    server().command("write " + ns() + " o-c 2 c1\\n");
    write("o-a", "a2\\n");
    write("o-b", "b1\\n");
    std::this_thread::sleep_for(300ms);  // past the hold-back
    for (int cycle = 0; cycle < 3; ++cycle) {
        if (cycle > 0) std::this_thread::sleep_for(500ms);  // a cycle's pause, before o-a is asked again
        text += read(r);
    }
    ASSERT_TRUE(cycle_until(r, text, has_lines(4))) << text;
    EXPECT_EQ(lines_of(text), (std::vector<std::string>{"[c]\tc1", "[a]\ta1", "[a]\ta2", "[b]\tb1"}));
}

// Pods as real workloads have them: a sidecar, a crash loop, a failing readiness probe, a
// container still being created. Every started container is followed, each line once.
TEST_F(KubernetesLogReaderTest, EveryStartedContainerIsFollowedAndTheOthersAreToldWhy) {
    server().command("pod add " + ns() + " shop-cart-5d8f9c7b6-abcde ready app,istio-proxy");
    server().command("pod add " + ns() + " crash-c crashloop");
    server().command("pod add " + ns() + " probe-p notready");
    server().command("pod add " + ns() + " pending-w creating app");
    write("shop-cart-5d8f9c7b6-abcde/app", "cart app\\n");
    write("shop-cart-5d8f9c7b6-abcde/istio-proxy", "cart proxy\\n");
    write("crash-c", "panic: last words\\n");
    write("probe-p", "not ready yet\\n");
    auto& r = reader({"shop-cart-5d8f9c7b6-abcde", "crash-c", "probe-p", "pending-w"}, 600, STREAM_QUEUE_CAPACITY,
                     {.relist_period = 100ms});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(4))) << text;
    // The crash-looping container starts again: its new instance is followed from its start.
    server().command("container " + ns() + " crash-c start");
    write("crash-c", "second life\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(5))) << text;
    cycle_until(r, text, [](const std::string&) { return false; }, 1s);
    EXPECT_EQ(lines_with(text, "[abcde/app]\t"), std::vector<std::string>{"cart app"});
    EXPECT_EQ(lines_with(text, "[abcde/istio-proxy]\t"), std::vector<std::string>{"cart proxy"});
    EXPECT_EQ(lines_with(text, "[c]\t"), (std::vector<std::string>{"panic: last words", "second life"}));
    EXPECT_EQ(lines_with(text, "[p]\t"), std::vector<std::string>{"not ready yet"});
    EXPECT_EQ(lines_of(text).size(), 5u) << text;
    EXPECT_EQ(problems(r), std::vector<std::string>{"pending-w/app: waiting to start: ContainerCreating"});
    for (const auto& req : server().requests()) {
        std::string query = req["query"];
        if (std::string(req["path"]).ends_with("/log")) {
            EXPECT_NE(query.find("container="), std::string::npos) << query;
        }
    }
}

// A sidecar (an init container that always restarts) runs beside the main container: it is
// followed as the main one is, through streams the server ends and through its own restart, and
// each of its lines is shown once. The completed init container has nothing more to say.
TEST_F(KubernetesLogReaderTest, ASidecarInitContainerIsFollowedThroughCutsAndRestartsEachLineOnce) {
    server().command("pod add " + ns() + " mesh-m ready app init=migrate sidecar=proxy");
    server().command("write " + ns() + " mesh-m/migrate 20 migrated\\n");
    server().command("end-every 2");
    std::vector<std::string> proxy, app;
    for (int i = 0; i < 5; ++i) {
        // One second apart: a resumed stream starts again at the second of its last line.
        server().command("write " + ns() + " mesh-m/proxy " + std::to_string(10 - i) + " p" + std::to_string(i) + "\\n");
        proxy.push_back("p" + std::to_string(i));
    }
    write("mesh-m/app", "a0\\n");
    app.push_back("a0");
    auto& r = reader({"mesh-m"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(proxy.size() + app.size()))) << text;

    server().command("container " + ns() + " mesh-m/proxy crash 137 OOMKilled");
    // While it waits to be started again it stays in the tab's stream list, told as restarted.
    std::optional<StreamStatus> proxy_status;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) {
        if (auto status = r.take_status()) {
            proxy_status.reset();
            for (const auto& st : status->streams)
                if (st.container == "proxy") proxy_status = st;
        }
        return proxy_status && proxy_status->phase == StreamPhase::Restarted;
    })) << (proxy_status ? proxy_status->detail : "proxy not in the stream list");
    EXPECT_NE(proxy_status->detail.find("OOMKilled, exit code 137"), std::string::npos) << proxy_status->detail;
    EXPECT_EQ(proxy_status->restarts, 1);
    server().command("container " + ns() + " mesh-m/proxy start");
    write("mesh-m/proxy", "p-new\\n");
    proxy.push_back("p-new");
    write("mesh-m/app", "a1\\n");
    app.push_back("a1");
    ASSERT_TRUE(cycle_until(r, text, has_lines(proxy.size() + app.size()))) << text;
    cycle_until(r, text, [](const std::string&) { return false; }, 1s);
    EXPECT_EQ(lines_with(text, "[m/proxy]\t"), proxy);
    EXPECT_EQ(lines_with(text, "[m/app]\t"), app);
    EXPECT_EQ(lines_of(text).size(), proxy.size() + app.size()) << text;
}

// Refusals go to the message bar, never into the text, and are asked again less and less often.
TEST_F(KubernetesLogReaderTest, ErrorAnswersAreToldAndRetriedWithBackOff) {
    struct Case {
        int code;
        std::string problem;
        bool retried;
    } cases[] = {
        {403, "403 Forbidden: injected failure for", true},
        {401, "401 Unauthorized: injected failure for", true},
        {500, "500 Internal Server Error: injected failure for", true},
        // The pod is still listed: a 404 is asked again too (gone is what the listing says).
        {404, "404 Not Found: injected failure for", true},
    };
    // Requests that back-off allows in `elapsed`: one at once, then after 100, 200, 400, 800,
    // 800, ... ms; one more for a retry that falls due as the count is taken.
    auto most_requests = [](std::chrono::steady_clock::duration elapsed) {
        int requests = 1;
        auto due = std::chrono::steady_clock::duration::zero();
        for (auto wait = 100ms; (due += wait) <= elapsed; wait = std::min(wait * 2, 800ms)) ++requests;
        return requests + 1;
    };
    int round = 0;
    for (const auto& c : cases) {
        std::string pod = "err-" + std::to_string(round++);
        std::string path = "/api/v1/namespaces/" + ns() + "/pods/" + pod + "/log";
        server().command("pod add " + ns() + " " + pod);
        write(pod, "never shown\\n");
        server().command("fail " + path + "$ " + std::to_string(c.code));
        const auto started = std::chrono::steady_clock::now();
        auto& r = reader({pod}, 600, STREAM_QUEUE_CAPACITY,
                         {.relist_period = 100ms, .backoff_first = 100ms, .backoff_most = 800ms});
        std::string text;
        ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) { return !problems(r).empty(); })) << c.code;
        // Some five requests in 2.5 s, not one per cycle (bounded by the time that really passed:
        // a loaded machine stretches the loop).
        cycle_until(r, text, [](const std::string&) { return false; }, 2500ms);
        EXPECT_EQ(text, "") << c.code;
        ASSERT_EQ(problems(r).size(), 1u) << c.code;
        EXPECT_TRUE(problems(r)[0].starts_with(pod + "/main: " + c.problem)) << problems(r)[0];
        auto count = std::stoi(server().command("count " + path));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(count, c.retried ? 2 : 1) << c.code;
        EXPECT_LE(count, c.retried ? most_requests(elapsed) : 1) << c.code;
        server().command("fail clear");
        r.stop();
    }
}

// A deleted pod's tab says it is gone, and since when, instead of going quiet.
TEST_F(KubernetesLogReaderTest, APodThatLeavesTheListingIsToldAsGoneWithWhen) {
    server().command("pod add " + ns() + " del-1");
    write("del-1", "hello\\n");
    auto& r = reader({"del-1"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    server().command("pod remove " + ns() + " del-1");
    std::optional<SourceStatus> status;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) {
        if (auto s = r.take_status()) status = s;
        return status && status->streams.size() == 1 && status->streams[0].phase == StreamPhase::Gone;
    }));
    EXPECT_TRUE(status->streams[0].detail.starts_with("gone at ")) << status->streams[0].detail;
    EXPECT_EQ(status->problems, std::vector<std::string>{"del-1/main: " + status->streams[0].detail});
    EXPECT_EQ(text, "hello\n");
}

// While the server is down every tab of the namespace says so; once it lists again, the streams
// waiting out a long back-off are asked for at once.
TEST_F(KubernetesLogReaderTest, AnOutageIsToldByEveryTabAndItsEndWakesTheStreams) {
    server().command("pod add " + ns() + " out-1");
    write("out-1", "before\\n");
    PodReaderTiming timing{.relist_period = 100ms, .backoff_first = 60s, .backoff_most = 60s};
    auto& first = reader({"out-1"}, 600, STREAM_QUEUE_CAPACITY, timing);
    auto& second = reader({"out-1"}, 600, STREAM_QUEUE_CAPACITY, timing);
    std::string a, b;
    ASSERT_TRUE(cycle_until(first, a, has_lines(1)));
    ASSERT_TRUE(cycle_until(second, b, has_lines(1)));

    const std::string pods = "/api/v1/namespaces/" + ns() + "/pods";
    server().command("fail " + pods + "$ 0");
    server().command("fail " + pods + "/out-1/log$ 0");
    server().command("cut " + ns() + " out-1");
    auto down = [&](KubernetesLogReader& r) {
        auto p = problems(r);
        return std::any_of(p.begin(), p.end(), [](const std::string& line) { return line.starts_with("Could not list the pods"); });
    };
    ASSERT_TRUE(cycle_until(first, a, [&](const std::string&) { return down(first); }));
    ASSERT_TRUE(cycle_until(second, b, [&](const std::string&) { return down(second); }));

    server().command("fail clear");
    write("out-1", "after\\n");
    // A tab may take its neighbour's last listing, still failed, for one more period while its
    // stream, not backing off, has already come back: both have to be over.
    for (auto* r : {&first, &second}) {
        std::string& text = r == &first ? a : b;
        EXPECT_TRUE(cycle_until(*r, text, [&](const std::string& t) { return lines_of(t).size() >= 2 && !down(*r); }, 5s))
            << text;
    }
    EXPECT_EQ(a, "before\nafter\n");
    EXPECT_EQ(b, "before\nafter\n");
}

// The tabs of a cluster share one client: the configuration is read and a TLS context made once,
// not at every listing; an edited configuration is taken at the next listing.
TEST_F(KubernetesLogReaderTest, TabsShareOneClientAndAnEditedConfigurationIsTaken) {
    server().command("pod add " + ns() + " c-1");
    write("c-1", "one\\n");
    const auto reads = config_files_read();
    const auto contexts = tls_contexts_built();
    auto& first = reader({"c-1"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 50ms});
    auto& second = reader({"c-1"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 50ms});
    std::string a, b;
    ASSERT_TRUE(cycle_until(first, a, has_lines(1)));
    ASSERT_TRUE(cycle_until(second, b, has_lines(1)));
    // Some twenty listings later.
    cycle_until(first, a, [](const std::string&) { return false; }, 1s);
    EXPECT_EQ(config_files_read() - reads, 1u);
    EXPECT_EQ(tls_contexts_built() - contexts, 1u);

    FakeApiServer moved;
    moved.command("ns add " + ns());
    moved.command("pod add " + ns() + " c-1");
    write_kubeconfig(home_->path(), {ConfigContext{"test", moved.url(), true, true, ""}}, "test");
    const std::string pods = "/api/v1/namespaces/" + ns() + "/pods";
    ASSERT_TRUE(cycle_until(second, b, [&](const std::string&) { return moved.command("count " + pods) != "0"; }));
    EXPECT_EQ(config_files_read() - reads, 2u);
    EXPECT_EQ(tls_contexts_built() - contexts, 2u);
    first.stop();
    second.stop();
}

// A peer that vanishes without closing: nothing arrives any more, the connection stays open.
TEST_F(KubernetesLogReaderTest, ASilentConnectionIsGivenUpAfterTheIdleLimitAndResumed) {
    server().command("pod add " + ns() + " quiet-q");
    write("quiet-q", "before\\n");
    auto& r = reader({"quiet-q"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms, .idle_limit = 400ms});
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, has_lines(1)));
    // The stream already idles out every 400 ms and is made again only while the reader cycles:
    // wait for a running one while cycling (a loaded machine may be past the first one's limit).
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) {
        return server().command("streams " + ns() + " quiet-q") == "1";
    }));
    server().command("silence " + ns() + " quiet-q");
    write("quiet-q", "after\\n");
    ASSERT_TRUE(cycle_until(r, text, has_lines(2))) << text;
    EXPECT_EQ(text, "before\nafter\n");
    EXPECT_GE(sink_->find(spdlog::level::info, "Stream for pod 'quiet-q/main' ended: no data for 400 ms").size(), 1u);
}

// Many tabs of pods that are not ready share one listing of the namespace.
TEST_F(KubernetesLogReaderTest, TabsOfOneNamespaceListItsPodsAtMostOncePerPeriod) {
    server().command("pod add " + ns() + " slow-s creating");
    std::vector<KubernetesLogReader*> tabs;
    for (int i = 0; i < 5; ++i) tabs.push_back(&reader({"slow-s"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 500ms}));
    auto path = "/api/v1/namespaces/" + ns() + "/pods";
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < started + 2s) {
        for (auto* r : tabs) {
            init(*r);
            read(*r);
        }
        std::this_thread::sleep_for(20ms);
    }
    // One listing per 500 ms, whatever the number of tabs: at most one more than the periods
    // that passed (a loaded machine stretches the last round). Five tabs listing on their own
    // would make five times as many.
    const auto periods = (std::chrono::steady_clock::now() - started) / 500ms;
    auto count = std::stoi(server().command("count " + path));
    EXPECT_GE(count, 2);
    EXPECT_LE(count, periods + 1);
}

TEST_F(KubernetesLogReaderTest, ProducersWaitWhileNobodyReadsAndNothingIsLost) {
    server().command("pod add " + ns() + " f-1");
    constexpr std::size_t capacity = 8;
    auto& r = reader({"f-1"}, 600, capacity);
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
    auto& r = reader({"r-1"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms, .backoff_first = 100ms});
    // The request is made by the stream's own task; its failure is taken by the next read.
    std::string text;
    ASSERT_TRUE(cycle_until(r, text, [&](const std::string&) {
        return !sink_->find(spdlog::level::warn, "Could not follow 'r-1/main': ").empty();
    }));
    EXPECT_TRUE(r.followed().empty());
    EXPECT_EQ(text, "");
    auto records = sink_->find(spdlog::level::warn, "Could not follow 'r-1/main': ");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("error sending request for url ("), std::string::npos) << records[0];

    server().command("fail clear");
    ASSERT_TRUE(cycle_until(r, text, has_lines(1))) << text;
    EXPECT_EQ(text, "kept for the next request\n");
    EXPECT_EQ(r.followed(), std::vector<std::string>{"r-1/main"});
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
        follower_.emplace(runtime_.executor(),
                          reader({"w-a", "w-b", "w-c"}, 600, STREAM_QUEUE_CAPACITY,
                                 {.relist_period = 500ms, .backoff_first = 100ms, .backoff_most = 400ms}),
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
            return sink_->count("Stream for pod '" + pod + "/main' started");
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

    // The log request of w-b is answered with 500 for a while: no text comes of it.
    server().command("fail /api/v1/namespaces/" + ns() + "/pods/w-b/log$ 500");
    ASSERT_NO_FATAL_FAILURE(cut_mid_line("w-b"));
    emit("w-b", 2);
    ASSERT_TRUE(wait_record_containing(spdlog::level::info, "Stream for pod 'w-b/main' ended: 500 Internal Server Error"));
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
    ASSERT_TRUE(wait_record_containing(spdlog::level::info, "Stream for pod 'w-a/main' ended"));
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
        auto& r = reader({"p-1"}, 600, STREAM_QUEUE_CAPACITY, {.relist_period = 100ms, .request_timeout = c.timeout});
        init(r);
        EXPECT_EQ(read(r), "") << c.reason;
        EXPECT_TRUE(r.followed().empty()) << c.reason;
        auto records = sink_->find(spdlog::level::warn, "Could not list the pods of namespace '" + ns() + "'");
        ASSERT_EQ(records.size(), 1u) << c.reason;
        EXPECT_NE(records[0].find(c.reason), std::string::npos) << records[0];
        auto status = r.take_status();
        ASSERT_TRUE(status && status->problems.size() == 1u) << c.reason;
        EXPECT_NE(status->problems[0].find(c.reason), std::string::npos) << status->problems[0];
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

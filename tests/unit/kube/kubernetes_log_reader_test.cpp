// The pod log reader against the fake cluster API server, driven as the ingestion task drives
// it: init, then read, once per (short) cycle.

#include "kube/kubernetes_log_reader.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include "fake_api_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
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
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> records_;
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
        auto logger = logging::get("corvane::kubernetes_log_reader");
        logger->sinks().push_back(sink_);
        logger->set_level(spdlog::level::trace);
    }
    static void TearDownTestSuite() {
        logging::get("corvane::kubernetes_log_reader")->sinks().pop_back();
        delete server_;
        delete home_;
    }
    void SetUp() override {
        // Every test has a namespace of its own, so that streams of earlier tests do not matter.
        ns_ = std::string("t-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(ns_.begin(), ns_.end(), ns_.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        server().command("ns add " + ns_);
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
                                std::size_t capacity = STREAM_QUEUE_CAPACITY) {
        readers_.push_back(
            std::make_unique<KubernetesLogReader>(KubernetesSource{std::move(pods), "test", ns_, since}, capacity));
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

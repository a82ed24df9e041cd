#include "support/eventually.hpp"
#include "runtime/own_threads.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace corvane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using test::eventually;

struct Seen {
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> resumed{false};
    std::atomic<bool> frame_gone{false};
};

// Set when the awaiting coroutine's frame is destroyed.
struct FrameGuard {
    std::shared_ptr<Seen> seen;
    ~FrameGuard() { seen->frame_gone = true; }
};

asio::awaitable<void> wait_for_blocking_work(std::shared_ptr<Seen> seen) {
    FrameGuard guard{seen};
    std::function<int(const std::atomic<bool>&)> work = [seen](const std::atomic<bool>& stop) {
        seen->started = true;
        while (!stop) std::this_thread::sleep_for(1ms);  // a plugin waiting for a login
        seen->stopped = true;
        return 1;
    };
    co_await runtime::on_own_thread<int>(std::move(work));
    seen->resumed = true;
}

TEST(RuntimeOwnThreads, ResultComesBackOnTheRuntime) {
    runtime::Runtime rt(1);
    std::function<int(const std::atomic<bool>&)> work = [](const std::atomic<bool>& stop) { return stop ? -1 : 42; };
    auto future = asio::co_spawn(rt.executor(), runtime::on_own_thread<int>(std::move(work)), asio::use_future);
    EXPECT_EQ(future.get(), 42);
}

// Work still running when the runtime shuts down is told to stop and joined; the task waiting
// for it is destroyed, never resumed on the runtime that is gone.
TEST(RuntimeOwnThreads, ShutdownStopsAndJoinsRunningWork) {
    auto seen = std::make_shared<Seen>();
    {
        runtime::Runtime rt(1);
        asio::co_spawn(rt.executor(), wait_for_blocking_work(seen), asio::detached);
        ASSERT_TRUE(eventually([&] { return seen->started.load(); }));
        rt.shutdown();
        EXPECT_TRUE(seen->stopped);
    }
    EXPECT_TRUE(seen->frame_gone);
    EXPECT_FALSE(seen->resumed);
}

}  // namespace
}  // namespace corvane

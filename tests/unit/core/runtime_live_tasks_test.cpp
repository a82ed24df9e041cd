#include "support/eventually.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using test::eventually;

// A task is live from its spawn until it ends, however it ends: returning, throwing, or being
// destroyed while suspended when the runtime shuts down.
TEST(RuntimeLiveTasks, CountsATaskUntilItEndsOrIsDestroyed) {
    runtime::Runtime rt(2);
    const std::size_t before = runtime::live_tasks();
    std::promise<void> go;
    auto released = go.get_future().share();
    // What a task uses is a parameter, kept in its frame; a lambda's captures would go with the
    // lambda at the end of the statement.
    runtime::spawn(rt.executor(), [](std::shared_future<void> released) -> asio::awaitable<void> {
        while (released.wait_for(0s) != std::future_status::ready) {
            asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
            co_await t.async_wait(asio::use_awaitable);
        }
    }(released), "returns");
    runtime::spawn(rt.executor(), []() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
        co_await t.async_wait(asio::use_awaitable);
        throw std::runtime_error("failed");
    }(), "throws");
    runtime::spawn(rt.executor(), []() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await t.async_wait(asio::use_awaitable);
    }(), "waits");
    EXPECT_TRUE(eventually([&] { return runtime::live_tasks() == before + 2; }));  // the throwing one ended
    go.set_value();
    EXPECT_TRUE(eventually([&] { return runtime::live_tasks() == before + 1; }));
    rt.shutdown();
    EXPECT_EQ(runtime::live_tasks(), before);
}

}  // namespace
}  // namespace corvane

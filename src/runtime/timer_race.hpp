#pragma once
// A piece of work raced against a timer: whichever ends first cancels the other. The race runs
// on a strand of its own, because the winner cancels the loser from whichever worker it
// completed on, and a cancellation must not run beside the loser's own steps; nothing outside
// cancels the race.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace corvane::runtime {

namespace detail {

// The result travels boxed: `||` flattens a variant result into its own variant, so that an
// error value of a Result came out at the timer's index.
template <typename T>
boost::asio::awaitable<std::optional<T>> boxed(boost::asio::awaitable<T> work) {
    co_return co_await std::move(work);
}

inline boost::asio::awaitable<std::optional<std::monostate>> boxed(boost::asio::awaitable<void> work) {
    co_await std::move(work);
    co_return std::monostate{};
}

template <typename B>
boost::asio::awaitable<B> race(std::chrono::milliseconds limit, boost::asio::awaitable<B> work) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto expiry = timer.async_wait(boost::asio::use_awaitable);
    auto either = std::move(work) || std::move(expiry);
    auto result = co_await std::move(either);
    if (result.index() == 1) co_return B{};
    co_return std::move(std::get<0>(result));
}

template <typename B>
boost::asio::awaitable<B> on_own_strand(std::chrono::milliseconds limit, boost::asio::awaitable<B> work) {
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    auto racing = race(limit, std::move(work));
    auto raced = boost::asio::co_spawn(
        strand, std::move(racing),
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
    co_return co_await std::move(raced);
}

}  // namespace detail

// What `work` gives, or nothing when `limit` passed first (the work is then cancelled).
template <typename T>
boost::asio::awaitable<std::optional<T>> within(std::chrono::milliseconds limit, boost::asio::awaitable<T> work) {
    auto box = detail::boxed(std::move(work));
    co_return co_await detail::on_own_strand(limit, std::move(box));
}

// True when `work` ended before `limit` passed (otherwise it is cancelled).
inline boost::asio::awaitable<bool> within(std::chrono::milliseconds limit, boost::asio::awaitable<void> work) {
    auto box = detail::boxed(std::move(work));
    auto done = co_await detail::on_own_strand(limit, std::move(box));
    co_return done.has_value();
}

}  // namespace corvane::runtime

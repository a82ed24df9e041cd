#pragma once
// A cluster request that must be answered within a limit: after it, the request is cancelled
// and its result is an error that says so.

#include "runtime/result.hpp"
#include "runtime/timer_race.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace corvane::kube {

// "5 s", "250 ms".
inline std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

template <typename T>
boost::asio::awaitable<Result<T>> answer_within(std::chrono::milliseconds limit, boost::asio::awaitable<Result<T>> work) {
    auto raced = runtime::within(limit, std::move(work));
    auto result = co_await std::move(raced);
    if (!result) co_return Error{"no answer within " + duration_text(limit)};
    co_return std::move(*result);
}

}  // namespace corvane::kube

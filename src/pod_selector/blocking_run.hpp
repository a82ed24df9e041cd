#pragma once
// Waiting on the main thread for a cluster request without freezing the interface: the request
// runs on the task runtime while a nested main loop keeps the default main context turning, and
// the loop ends once the request's result has been handed back to the main thread. When a
// credential plugin runs longer than a moment meanwhile, a window shows what it prints, with a
// Cancel button that stops it.

#include "runtime/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace corvane {

// Runs `task` on the task runtime (runtime::current()) and turns a nested main loop on the
// default main context until it has finished. Returns the exception that ended the task as an
// error carrying its text, if one did. Main thread only. The UI channel's source is not
// re-entered meanwhile, so messages that widgets send during the wait are handled after the
// current one.
std::optional<Error> blocking_run(boost::asio::awaitable<void> task);

namespace detail {
template <typename T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> request, std::optional<T>& out) {
    out.emplace(co_await std::move(request));
}
}  // namespace detail

// The result of a cluster request, waited for as above. An exception thrown by the request
// becomes an error carrying its text.
template <typename T>
Result<T> blocking_run(boost::asio::awaitable<Result<T>> request) {
    std::optional<Result<T>> result;
    if (auto error = blocking_run(detail::store_result(std::move(request), result)))
        return *error;
    return std::move(*result);
}

}  // namespace corvane

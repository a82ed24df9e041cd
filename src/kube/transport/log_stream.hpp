#pragma once
// The body of a followed log request, handed on piece by piece as the network delivers it.

#include "runtime/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <variant>

namespace corvane::kube {

namespace detail {
struct StreamState;
}

// The server finished the body (or the stream was cancelled through its canceller).
struct LogEnd {
    bool operator==(const LogEnd&) const = default;
};

// One item: a non-empty chunk of bytes (no relation to lines), the end, or a transport failure.
using LogStreamItem = std::variant<std::string, LogEnd, Error>;

// Ends a stream from any thread: a pending or later `next` returns LogEnd at once.
// Copyable; does not keep the stream alive. Dropping it does nothing.
class LogStreamCanceller {
public:
    LogStreamCanceller() = default;
    void cancel() const;

private:
    friend class LogStream;
    explicit LogStreamCanceller(std::weak_ptr<detail::StreamState> state) : state_(std::move(state)) {}
    std::weak_ptr<detail::StreamState> state_;
};

// Owned and driven by one task at a time. `next` also honours the awaiting coroutine's
// cancellation slot (terminal cancellation ends the stream with an error item).
// Destroying the stream closes its connection. Like every client object, it must be released
// before the runtime it ran on is shut down.
class LogStream {
public:
    LogStream() = default;  // an empty stream: `next` returns LogEnd
    explicit LogStream(std::shared_ptr<detail::StreamState> state);
    LogStream(LogStream&&) noexcept;
    LogStream& operator=(LogStream&&) noexcept;
    ~LogStream();

    // Waits for the next item. After LogEnd or an error item every call returns LogEnd.
    boost::asio::awaitable<LogStreamItem> next();
    LogStreamCanceller canceller() const;
    // The response's status code (not examined by the client: error bodies are log bytes).
    unsigned status() const;

private:
    std::shared_ptr<detail::StreamState> state_;
};

}  // namespace corvane::kube

#pragma once
// The queue between the pod stream tasks of one reader and the reader itself: bounded, many
// senders (who wait while it is full), one receiver that never waits.

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::kube {

inline constexpr std::size_t STREAM_QUEUE_CAPACITY = 10000;

// After a read that found little, a stream task waits this long before reading again, so that
// the lines its container writes meanwhile are read, framed and queued together instead of one
// wake-up each. Short beside the merge's hold-back: a line reaches the tab at most this much later.
inline constexpr std::chrono::milliseconds STREAM_GATHER{50};
// A read of at least this many bytes is followed by the next one at once: a busy stream is read
// as fast as it comes.
inline constexpr std::size_t GATHER_BELOW = 16 * 1024;

// One whole line as the tab shows it (prefixed when the tab shows several streams, its time
// stamp before it when asked for), and the server's time of it.
struct StreamLine {
    std::optional<std::int64_t> time{};  // nanoseconds since the epoch; none for a piece of a long line
    std::string text{};
};
// Whole lines of one container ("pod/container"), in its order.
struct StreamData {
    std::string stream{};
    std::vector<StreamLine> lines{};
    std::chrono::steady_clock::time_point sent{};
};
// The stream of one container ("pod/container") ended, for whatever reason.
struct StreamEnded {
    std::string pod{};         // the stream's key
    unsigned status = 0;       // HTTP status of the answer
    std::string error{};       // why it ended, when not cleanly ("403 Forbidden: ...", a transport failure)
    bool idle = false;         // nothing arrived within the idle limit
    std::size_t delivered = 0; // lines delivered by this connection
    bool unanswered = false;   // the log request got no answer (error says why); nothing was read
};
// The log request of one container ("pod/container") was answered; its body follows.
struct StreamOpened {
    std::string pod{};
    unsigned status = 0;
};
using StreamMessage = std::variant<StreamData, StreamEnded, StreamOpened>;

using StreamQueue =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, StreamMessage)>;

}  // namespace corvane::kube

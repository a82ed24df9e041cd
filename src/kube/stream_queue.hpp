#pragma once
// The queue between the pod stream tasks of one reader and the reader itself: bounded, many
// senders (who wait while it is full), one receiver that never waits.

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstddef>
#include <string>
#include <variant>

namespace corvane::kube {

inline constexpr std::size_t STREAM_QUEUE_CAPACITY = 10000;

// Whole lines of one container (already prefixed when the tab shows several streams).
struct StreamData {
    std::string bytes;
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

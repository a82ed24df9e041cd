#pragma once
// The queue between the pod stream tasks of one reader and the reader itself: bounded, many
// senders (who wait while it is full), one receiver that never waits.

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstddef>
#include <string>
#include <variant>

namespace corvane::kube {

inline constexpr std::size_t STREAM_QUEUE_CAPACITY = 10000;

// Whole lines of one pod (already prefixed when the tab shows several pods).
struct StreamData {
    std::string bytes;
};
// The stream of the named pod ended, for whatever reason.
struct StreamEnded {
    std::string pod;
};
using StreamMessage = std::variant<StreamData, StreamEnded>;

using StreamQueue =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, StreamMessage)>;

}  // namespace corvane::kube

#pragma once
// The task that follows one container's log over one request: whole lines, each once (see
// LogResume), go to the reader's queue with the stream's prefix; then the end is announced with
// why it ended. An error answer never becomes log text: its Status goes into the end message.

#include "kube/log_resume.hpp"
#include "kube/log_stream.hpp"
#include "kube/stream_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace corvane::kube {

struct ContainerStreamTask {
    std::string key;     // "pod/container"
    std::string prefix;  // put before every line ("[label]\t"), may be empty
    LogStream stream;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<StreamQueue> queue;
    std::shared_ptr<LogResume> resume;  // owned by the reader, used by one task at a time
    // No byte for this long: the connection is given up (a peer gone without closing).
    std::chrono::milliseconds idle_limit;
};

boost::asio::awaitable<void> follow_container(ContainerStreamTask task);

}  // namespace corvane::kube

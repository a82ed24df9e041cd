#pragma once
// The task that follows one container's log over one request: whole lines, each once (see
// LogResume), go to the reader's queue with the stream's prefix; then the end is announced with
// why it ended. An error answer never becomes log text: its Status goes into the end message.

#include "kube/api/kube_client.hpp"
#include "kube/follow/log_resume.hpp"
#include "kube/transport/log_stream.hpp"
#include "kube/follow/stream_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::kube {

struct ContainerStreamTask {
    std::string key;     // "pod/container"
    std::string prefix;  // put before every line ("[label]\t"), may be empty
    bool show_stamps = false;  // the server's time stamp goes before the prefix
    LogStream stream;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<StreamQueue> queue;
    std::shared_ptr<LogResume> resume;  // owned by the reader, used by one task at a time
    // No byte for this long: the connection is given up (a peer gone without closing).
    std::chrono::milliseconds idle_limit;
    std::chrono::milliseconds gather{STREAM_GATHER};
};

boost::asio::awaitable<void> follow_container(ContainerStreamTask task);

// The cancel signal of a stream task, shared by the task and its reader: the stream it cancels
// is known only once the log request has been answered.
class StreamCancel {
public:
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    void fire();
    // The answered stream; cancelled at once when the signal has fired already.
    void set(LogStreamCanceller canceller);

private:
    std::mutex mutex_;
    LogStreamCanceller canceller_;
};

// The reader's end of a stream task's cancel signal. Firing it, or dropping it, ends the task at
// once, also while it waits for data (or, still waiting for its answer, once it comes).
class PodStreamHandle {
public:
    explicit PodStreamHandle(std::shared_ptr<StreamCancel> cancel) : cancel_(std::move(cancel)) {}
    ~PodStreamHandle() { fire(); }
    PodStreamHandle(const PodStreamHandle&) = delete;
    PodStreamHandle& operator=(const PodStreamHandle&) = delete;

    void fire() { cancel_->fire(); }

private:
    std::shared_ptr<StreamCancel> cancel_;
};

// Asks for one container's log (answered within `timeout`), then follows it as follow_container
// does; a request without an answer ends with an `unanswered` StreamEnded. Each stream asks on
// its own, so that the many streams a server ends at about the same time are asked for again
// side by side, and the tab's reads go on meanwhile.
boost::asio::awaitable<void> open_and_follow(KubeClient client, std::string namespace_, std::string pod,
                                             LogRequest request, std::chrono::milliseconds timeout,
                                             ContainerStreamTask task, std::shared_ptr<StreamCancel> cancel);

}  // namespace corvane::kube

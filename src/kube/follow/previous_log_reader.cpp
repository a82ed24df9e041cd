/*
 * Reads the log of a container's previous instance in one pod, once and to its end. init takes the
 * context's client from ClientCache, makes a bounded StreamQueue and spawns open_and_follow with a
 * previous, time-stamped, non-following request. The spawned task queues StreamData and then
 * StreamEnded. read drains the queue without waiting, and the error of an ended stream becomes the
 * problem that take_status reports once per change. stop and the destructor fire the StreamCancel
 * they share with the task and cancel the queue.
 */
#include "kube/follow/previous_log_reader.hpp"

#include "kube/api/client_cache.hpp"
#include "kube/follow/container_stream.hpp"
#include "kube/auth/exec_credential.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/this_coro.hpp>

namespace corvane::kube {

namespace asio = boost::asio;

namespace {

// No byte for this long: the connection is given up.
constexpr std::chrono::milliseconds IDLE_LIMIT{std::chrono::seconds(60)};

}  // namespace

PreviousLogReader::PreviousLogReader(const KubernetesSource& source) : source_(source) {}

PreviousLogReader::~PreviousLogReader() {
    // The handle goes first. Cancelling then completes any send blocked on a full queue, and
    // closing makes later sends fail, so the spawned task does not wait on a reader that is gone.
    handle_.reset();
    if (queue_) {
        queue_->cancel();
        queue_->close();
    }
}

asio::awaitable<void> PreviousLogReader::init() {
    // With no pod there is nothing to ask for, and asked_ stays false. After the first real call,
    // later calls do nothing.
    if (asked_ || source_.pods.empty()) co_return;
    asked_ = true;
    auto executor = co_await asio::this_coro::executor;
    auto client = ClientCache::instance().client(source_.context);
    if (auto* err = std::get_if<Error>(&client)) {
        logging::get(log_target::KUBERNETES_LOG_READER)->error("Could not init k8s client: {}", without_plugin_output(err->message));
        // No queue is made on this path, so read returns empty strings and the problem is all the
        // tab shows.
        problem_ = "Could not connect to the cluster: " + err->message;
        finished_ = true;
        co_return;
    }
    queue_ = std::make_shared<StreamQueue>(executor, STREAM_QUEUE_CAPACITY);
    // Only the first pod is read.
    const std::string& pod = source_.pods.front();
    LogRequest request{.container = source_.previous, .timestamps = true, .follow = false, .previous = true};
    // The handle (fired by stop) and the spawned task hold the same StreamCancel, and the task
    // watches its `cancelled` flag.
    auto cancel = std::make_shared<StreamCancel>();
    handle_ = std::make_unique<PodStreamHandle>(cancel);
    ContainerStreamTask task{.key = pod + "/" + source_.previous,
                             .prefix = {},
                             .show_stamps = source_.timestamps,
                             .stream = LogStream(),
                             .cancelled = cancel->cancelled,
                             .queue = queue_,
                             .resume = std::make_shared<LogResume>(),
                             .idle_limit = IDLE_LIMIT};
    runtime::spawn(executor,
                   open_and_follow(std::get<KubeClient>(client), source_.namespace_, pod, std::move(request),
                                   REQUEST_TIMEOUT, std::move(task), std::move(cancel)),
                   "previous log " + pod + "/" + source_.previous);
}

asio::awaitable<ReadResult> PreviousLogReader::read() {
    std::string buffer;
    if (!queue_) co_return buffer;
    // The size is checked before each message, so one message's lines can take the buffer past
    // READ_CHUNK_LIMIT.
    for (bool more = true; more && buffer.size() < READ_CHUNK_LIMIT;) {
        // An error code means the queue was cancelled or closed. A StreamOpened message is taken
        // and ignored.
        bool taken = queue_->try_receive([&](boost::system::error_code ec, StreamMessage msg) {
            if (ec) {
                more = false;
            } else if (auto* data = std::get_if<StreamData>(&msg)) {
                for (auto& line : data->lines) buffer += line.text;
            } else if (auto* end = std::get_if<StreamEnded>(&msg)) {
                finished_ = true;
                handle_.reset();
                // A clean end leaves the problem unset and the status empty.
                if (!end->error.empty()) problem_ = end->error;
                more = false;
            }
        });
        if (!taken) break;
    }
    co_return buffer;
}

SourceStatus PreviousLogReader::current_status() const {
    SourceStatus out;
    if (problem_) out.problems.push_back(*problem_);
    return out;
}

std::optional<SourceStatus> PreviousLogReader::take_status() {
    auto now = current_status();
    // The first call always returns, even an empty status. After that, a status is returned only
    // when it differs from the last one returned.
    if (reported_ && *reported_ == now) return std::nullopt;
    reported_ = now;
    return now;
}

void PreviousLogReader::stop() {
    if (handle_) handle_->fire();
    if (queue_) queue_->cancel();
}

}  // namespace corvane::kube

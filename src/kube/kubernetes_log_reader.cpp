#include "kube/kubernetes_log_reader.hpp"

#include "kube/kube_client.hpp"
#include "kube/kube_config.hpp"
#include "kube/pod_line_framer.hpp"
#include "runtime/logging.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <optional>
#include <unordered_set>

namespace corvane::kube {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr const char* LOG_TARGET = "corvane::kubernetes_log_reader";
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// `work`, unless it takes longer than `limit`: then it is cancelled and an error is returned.
template <typename T>
asio::awaitable<KubeResult<T>> within(std::chrono::seconds limit, asio::awaitable<KubeResult<T>> work) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto result = co_await (std::move(work) || timer.async_wait(asio::use_awaitable));
    if (result.index() == 1) co_return KubeError{"no answer within " + std::to_string(limit.count()) + " s"};
    co_return std::move(std::get<0>(result));
}

}  // namespace

// The reader's end of a pod stream task's cancel signal. Firing it, or dropping it, ends the
// task at once, also while it waits for data.
class PodStreamHandle {
public:
    PodStreamHandle(std::shared_ptr<std::atomic<bool>> cancelled, LogStreamCanceller canceller)
        : cancelled_(std::move(cancelled)), canceller_(std::move(canceller)) {}
    ~PodStreamHandle() { fire(); }
    PodStreamHandle(const PodStreamHandle&) = delete;
    PodStreamHandle& operator=(const PodStreamHandle&) = delete;

    void fire() {
        cancelled_->store(true);
        canceller_.cancel();
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    LogStreamCanceller canceller_;
};

namespace {

// Follows one pod's log until it ends or is cancelled: whole lines go to the queue (the task
// waits while the queue is full), then the end is announced so that the reader reconnects.
asio::awaitable<void> pod_stream_task(std::string pod, LogStream stream, std::shared_ptr<std::atomic<bool>> cancelled,
                                      std::shared_ptr<StreamQueue> queue, bool multi) {
    auto log = logging::get(LOG_TARGET);
    log->info("Stream for pod '{}' started", pod);
    PodLineFramer framer(multi ? pod_prefix(pod) : std::string());
    for (;;) {
        LogStreamItem item = co_await stream.next();
        auto* chunk = std::get_if<std::string>(&item);
        if (auto* error = std::get_if<KubeError>(&item); error && !cancelled->load())
            log->debug("Stream for pod '{}' failed: {}", pod, error->message);
        if (cancelled->load()) break;  // the tab is going: what is left is not wanted
        std::string lines = chunk ? framer.push(*chunk) : framer.finish();
        if (!lines.empty()) {
            // A named message: GCC 12 destroys a temporary built inside a co_await expression
            // once more when the frame ends, which freed the bytes already queued.
            StreamMessage message = StreamData{std::move(lines)};
            auto [ec] = co_await queue->async_send(boost::system::error_code{}, std::move(message), use_tuple);
            if (ec && !cancelled->load())
                log->error("Failed to send stream data for pod '{}': {}", pod, ec.message());
        }
        if (!chunk) break;
    }
    stream = LogStream();  // closes the connection
    log->info("Stream for pod '{}' ended", pod);
    StreamMessage ended = StreamEnded{pod};
    bool sent = false;
    boost::system::error_code failure = asio::error::operation_aborted;
    if (cancelled->load()) {
        // Nobody waits for the end of a cancelled stream: never block on a full queue here.
        sent = queue->try_send(boost::system::error_code{}, std::move(ended));
    } else {
        auto [ec] = co_await queue->async_send(boost::system::error_code{}, std::move(ended), use_tuple);
        sent = !ec;
        failure = ec;
    }
    if (!sent) log->debug("Could not send kubernetes re init msg: {}", failure.message());
}

}  // namespace

KubernetesLogReader::KubernetesLogReader(const KubernetesSource& source, std::size_t queue_capacity)
    : pods_(source.pods),
      context_(source.context),
      namespace_(source.namespace_),
      since_seconds_(source.since_seconds),
      queue_capacity_(queue_capacity) {}

KubernetesLogReader::~KubernetesLogReader() {
    streams_.clear();  // fires every cancel handle
    if (queue_) {
        // Senders still waiting on a full queue are released, later sends fail at once.
        queue_->cancel();
        queue_->close();
    }
}

std::vector<std::string> KubernetesLogReader::followed() const {
    std::vector<std::string> names;
    for (const auto& [name, handle] : streams_) names.push_back(name);
    return names;
}

asio::awaitable<void> KubernetesLogReader::init() {
    if (stopped_) co_return;
    auto executor = co_await asio::this_coro::executor;
    if (!queue_) queue_ = std::make_shared<StreamQueue>(executor, queue_capacity_);
    auto now = std::chrono::steady_clock::now();
    // While following, the pods are listed again now and then for replicas created meanwhile.
    if (initialised_ && last_listed_ && now - *last_listed_ < RELIST_PERIOD) co_return;
    auto log = logging::get(LOG_TARGET);

    std::optional<KubeClient> client;
    {
        auto config = KubeConfig::load_default();
        if (auto* err = std::get_if<KubeError>(&config)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        auto context = std::get<KubeConfig>(config).context(context_);
        if (auto* err = std::get_if<KubeError>(&context)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        auto built = KubeClient::with_options(std::get<KubeContext>(context));
        if (auto* err = std::get_if<KubeError>(&built)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        client.emplace(std::move(std::get<KubeClient>(built)));
    }
    initialised_ = true;
    last_listed_ = now;

    auto listed = co_await within(REQUEST_TIMEOUT, client->get_pods(namespace_));
    if (is_error(listed)) co_return;

    std::vector<std::string> start;
    for (const Pod& pod : std::get<std::vector<Pod>>(listed)) {
        if (!pod.metadata.name) continue;
        const std::string& name = *pod.metadata.name;
        bool matches = false;
        for (const auto& prefix : pods_) {
            if (name.starts_with(prefix)) {
                matches = true;
                break;
            }
        }
        if (!matches) continue;
        if (!pod.status || !pod.status->container_statuses || pod.status->container_statuses->empty()) continue;
        if ((*pod.status->container_statuses)[0].ready)
            start.push_back(name);
        else
            initialised_ = false;  // listed again next cycle, until it is ready
    }

    bool multi = start.size() > 1;
    for (const auto& name : start) {
        if (streams_.contains(name)) continue;
        auto opened = co_await within(REQUEST_TIMEOUT, client->get_logs(namespace_, name, since_seconds_));
        if (is_error(opened) || stopped_) continue;
        LogStream stream = std::move(std::get<LogStream>(opened));
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        streams_[name] = std::make_unique<PodStreamHandle>(cancelled, stream.canceller());
        asio::co_spawn(executor, pod_stream_task(name, std::move(stream), cancelled, queue_, multi), asio::detached);
    }
}

asio::awaitable<ReadResult> KubernetesLogReader::read() {
    std::string buffer;
    if (!queue_) co_return buffer;
    for (bool more = true; more && buffer.size() < READ_LIMIT;) {
        bool taken = queue_->try_receive([&](boost::system::error_code ec, StreamMessage msg) {
            if (ec) {
                more = false;
                return;
            }
            if (auto* data = std::get_if<StreamData>(&msg)) {
                if (data->bytes.empty()) {
                    more = false;
                    return;
                }
                if (buffer.empty())
                    buffer = std::move(data->bytes);
                else
                    buffer += data->bytes;
            } else {
                // Reconnect in a later cycle; what is queued behind the end waits for the next read.
                initialised_ = false;
                streams_.erase(std::get<StreamEnded>(msg).pod);
                more = false;
            }
        });
        if (!taken) break;
    }
    co_return buffer;
}

void KubernetesLogReader::stop() {
    stopped_ = true;
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [name, handle] : streams) handle->fire();
    // A task blocked on a full queue would otherwise wait for the reader to be released.
    if (queue_) queue_->cancel();
}

}  // namespace corvane::kube

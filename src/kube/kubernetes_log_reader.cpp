#include "kube/kubernetes_log_reader.hpp"

#include "kube/kube_client.hpp"
#include "kube/kube_config.hpp"
#include "kube/pod_line_framer.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <optional>
#include <unordered_set>

namespace corvane::kube {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

template <typename T>
asio::awaitable<std::optional<Result<T>>> boxed(asio::awaitable<Result<T>> work) {
    co_return co_await std::move(work);
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

template <typename T>
asio::awaitable<Result<T>> race_timer(std::chrono::milliseconds limit, asio::awaitable<Result<T>> work) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The result travels boxed: `||` flattens a variant result into its own variant, so that an
    // error value came out at the timer's index and every refusal read as a timeout.
    auto boxed_work = boxed(std::move(work));
    auto expiry = timer.async_wait(asio::use_awaitable);
    auto either = std::move(boxed_work) || std::move(expiry);
    auto result = co_await std::move(either);
    static_assert(std::variant_size_v<decltype(result)> == 2);
    if (result.index() == 1) co_return Error{"no answer within " + duration_text(limit)};
    co_return std::move(*std::get<0>(result));
}

// `work`, unless it takes longer than `limit`: then it is cancelled and an error is returned.
// The race runs on a strand of its own: the timer cancels the request from the thread it
// completes on, and a cancellation must not run beside the request's own steps.
template <typename T>
asio::awaitable<Result<T>> within(std::chrono::milliseconds limit, asio::awaitable<Result<T>> work) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    auto race = race_timer(limit, std::move(work));
    // Nothing cancels the race from outside.
    auto raced = asio::co_spawn(strand, std::move(race),
                                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
    co_return co_await std::move(raced);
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
    auto log = logging::get(log_target::KUBERNETES_LOG_READER);
    log->info("Stream for pod '{}' started", pod);
    PodLineFramer framer(multi ? pod_prefix(pod) : std::string());
    for (;;) {
        LogStreamItem item = co_await stream.next();
        auto* chunk = std::get_if<std::string>(&item);
        if (auto* error = std::get_if<Error>(&item); error && !cancelled->load())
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

KubernetesLogReader::KubernetesLogReader(const KubernetesSource& source, std::size_t queue_capacity,
                                         PodReaderTiming timing)
    : pods_(source.pods),
      context_(source.context),
      namespace_(source.namespace_),
      since_seconds_(source.since_seconds),
      queue_capacity_(queue_capacity),
      timing_(timing) {}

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
    if (initialised_ && last_listed_ && now - *last_listed_ < timing_.relist_period) co_return;
    auto log = logging::get(log_target::KUBERNETES_LOG_READER);

    std::optional<KubeClient> client;
    {
        auto config = KubeConfig::load_default();
        if (auto* err = std::get_if<Error>(&config)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        auto context = std::get<KubeConfig>(config).context(context_);
        if (auto* err = std::get_if<Error>(&context)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        auto built = KubeClient::with_options(std::get<KubeContext>(context));
        if (auto* err = std::get_if<Error>(&built)) {
            log->error("Could not init k8s client: {}", err->message);
            co_return;
        }
        client.emplace(std::move(std::get<KubeClient>(built)));
    }
    initialised_ = true;
    last_listed_ = now;

    auto listing = within(timing_.request_timeout, client->get_pods(namespace_));
    auto listed = co_await std::move(listing);
    if (auto* err = std::get_if<Error>(&listed)) {
        // Without this record a refused server (its certificate, its answer) leaves an empty tab
        // and no trace of why. Listed again after the relist period.
        log->warn("Could not list the pods of namespace '{}': {}", namespace_, err->message);
        co_return;
    }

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
        auto request = within(timing_.request_timeout, client->get_logs(namespace_, name, since_seconds_));
        auto opened = co_await std::move(request);
        if (auto* err = std::get_if<Error>(&opened)) {
            log->warn("Could not follow pod '{}': {}", name, err->message);  // tried again at the next listing
            continue;
        }
        if (stopped_) continue;
        LogStream stream = std::move(std::get<LogStream>(opened));
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        streams_[name] = std::make_unique<PodStreamHandle>(cancelled, stream.canceller());
        runtime::spawn(executor, pod_stream_task(name, std::move(stream), cancelled, queue_, multi), "pod stream " + name);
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

#include "kube/kubernetes_log_reader.hpp"

#include "kube/exec_credential.hpp"
#include "kube/kube_client.hpp"
#include "kube/kube_config.hpp"
#include "kube/container_stream.hpp"
#include "kube/pod_line_framer.hpp"
#include "kube/shared_pod_listing.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace corvane::kube {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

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

// The cancel signal of a pod stream task, shared by the task and the reader's handle: the stream
// it cancels is known only once the log request has been answered.
class StreamCancel {
public:
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    void fire() {
        cancelled->store(true);
        std::lock_guard lock(mutex_);
        canceller_.cancel();
    }
    // The answered stream; cancelled at once when the signal has fired already.
    void set(LogStreamCanceller canceller) {
        std::lock_guard lock(mutex_);
        canceller_ = std::move(canceller);
        if (cancelled->load()) canceller_.cancel();
    }

private:
    std::mutex mutex_;
    LogStreamCanceller canceller_;
};

// The reader's end of a pod stream task's cancel signal. Firing it, or dropping it, ends the
// task at once, also while it waits for data (or, still waiting for its answer, once it comes).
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

namespace {

// Sends a message of a stream task; one whose tab is going never waits on a full queue.
// (By reference: GCC 12 destroys a temporary built inside a co_await expression twice.)
asio::awaitable<bool> send_from_task(const ContainerStreamTask& task, StreamMessage& message) {
    if (task.cancelled->load()) co_return task.queue->try_send(boost::system::error_code{}, std::move(message));
    auto [ec] = co_await task.queue->async_send(boost::system::error_code{}, std::move(message), use_tuple);
    co_return !ec;
}

// Asks for one container's log, then follows it. Each stream asks on its own, so that the many
// streams a server ends at about the same time are asked for again side by side, and the tab's
// reads go on meanwhile.
asio::awaitable<void> open_and_follow(KubeClient client, std::string namespace_, std::string pod, LogRequest request,
                                      std::chrono::milliseconds timeout, ContainerStreamTask task,
                                      std::shared_ptr<StreamCancel> cancel) {
    auto opening = within(timeout, client.get_logs(std::move(namespace_), std::move(pod), std::move(request)));
    auto opened = co_await std::move(opening);
    if (auto* err = std::get_if<Error>(&opened)) {
        StreamMessage message = StreamEnded{.pod = task.key, .error = err->message, .unanswered = true};
        co_await send_from_task(task, message);
        co_return;
    }
    task.stream = std::move(std::get<LogStream>(opened));
    cancel->set(task.stream.canceller());
    StreamMessage answered = StreamOpened{.pod = task.key, .status = task.stream.status()};
    co_await send_from_task(task, answered);
    auto following = follow_container(std::move(task));
    co_await std::move(following);
}

}  // namespace

KubernetesLogReader::KubernetesLogReader(const KubernetesSource& source, std::size_t queue_capacity,
                                         PodReaderTiming timing)
    : source_(source), queue_capacity_(queue_capacity), timing_(timing) {}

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
    for (const auto& [key, s] : streams_)
        if (s.handle) names.push_back(key);
    return names;
}

std::string KubernetesLogReader::prefix_for(const ContainerTarget& t) const {
    if (order_.size() < 2) return {};
    std::size_t of_pod = 0;
    for (const auto& key : order_)
        if (streams_.at(key).target.pod == t.pod) ++of_pod;
    std::string label = pod_label(t.pod);
    if (of_pod > 1) label += "/" + t.container;
    return "[" + label + "]\t";
}

void KubernetesLogReader::back_off(Stream& s, Clock::time_point now) {
    s.backoff = s.backoff.count() == 0 ? timing_.backoff_first : std::min(s.backoff * 2, timing_.backoff_most);
    s.next_attempt = now + s.backoff;
}

bool KubernetesLogReader::wants_connection(const Stream& s, Clock::time_point now) const {
    const ContainerTarget& t = s.target;
    if (s.handle || !t.started || now < s.next_attempt) return false;
    if (!s.gone.empty() && s.gone == t.instance) return false;
    return !(t.finished && s.read_to_end == t.instance);
}

// Takes a fresh listing's view of the containers: their states for the status, new streams.
void KubernetesLogReader::apply_plan(const std::vector<ContainerTarget>& plan, Clock::time_point now) {
    std::vector<std::string> keys;
    for (const auto& t : plan) {
        auto key = stream_key(t);
        keys.push_back(key);
        Stream& s = streams_[key];
        bool restarted = s.target.instance != t.instance && !s.target.instance.empty() && !t.instance.empty();
        s.target = t;
        if (restarted) {
            s.backoff = {};
            s.next_attempt = now;
        }
        StreamStatus& st = s.status;
        st.pod = t.pod;
        st.container = t.container;
        st.restarts = t.restarts;
        if (!s.gone.empty() && s.gone == t.instance) continue;  // stays Gone
        if (!t.started) {
            st.phase = StreamPhase::Waiting;
            st.detail = t.waiting;
        } else if (!t.waiting.empty()) {
            // Crash loop: the last instance's log is shown, the container waits to run again.
            st.phase = StreamPhase::Restarted;
            st.detail = t.waiting + (t.last_end.empty() ? "" : ", last: " + t.last_end);
        } else if (st.phase == StreamPhase::Waiting || st.phase == StreamPhase::Gone ||
                   (st.phase == StreamPhase::Restarted && t.restarts == 0)) {
            st.phase = StreamPhase::Live;
            st.detail.clear();
        }
        if (t.started && t.waiting.empty() && t.restarts > 0 && st.phase == StreamPhase::Live) {
            st.phase = StreamPhase::Restarted;
            st.detail = t.last_end;
        }
    }
    // Containers no longer planned (their pod is gone, an init container has completed) leave
    // the list. A stream still being read is left to end by itself: cutting it now would lose
    // the last lines its container wrote, which the server is still sending.
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (std::find(keys.begin(), keys.end(), it->first) == keys.end() && !it->second.handle)
            it = streams_.erase(it);
        else
            ++it;
    }
    order_ = std::move(keys);
}

asio::awaitable<void> KubernetesLogReader::init() {
    if (stopped_) co_return;
    auto executor = co_await asio::this_coro::executor;
    if (!queue_) queue_ = std::make_shared<StreamQueue>(executor, queue_capacity_);
    auto now = Clock::now();
    bool listing_due = !last_listed_ || now - *last_listed_ >= timing_.relist_period;
    bool connect_due = false;
    for (const auto& [key, s] : streams_) connect_due = connect_due || wants_connection(s, now);
    if (!listing_due && !connect_due) co_return;
    auto log = logging::get(log_target::KUBERNETES_LOG_READER);

    std::optional<KubeClient> client;
    std::string cluster_key;
    {
        // The log keeps the text before a plugin's own output; the tab shows all of it (a
        // device-code login prints its instructions there).
        auto cannot_connect = [&](const std::string& message) {
            log->error("Could not init k8s client: {}", without_plugin_output(message));
            connect_problem_ = "Could not connect to the cluster: " + message;
        };
        auto config = KubeConfig::load_default();
        if (auto* err = std::get_if<Error>(&config)) {
            cannot_connect(err->message);
            co_return;
        }
        auto context = std::get<KubeConfig>(config).context(source_.context);
        if (auto* err = std::get_if<Error>(&context)) {
            cannot_connect(err->message);
            co_return;
        }
        const auto& resolved = std::get<KubeContext>(context);
        cluster_key = source_.context + "\n" + std::string(resolved.cluster.server.buffer()) + "\n" + source_.namespace_;
        auto built = KubeClient::with_options(resolved);
        if (auto* err = std::get_if<Error>(&built)) {
            cannot_connect(err->message);
            co_return;
        }
        client.emplace(std::move(std::get<KubeClient>(built)));
        connect_problem_.reset();
    }

    if (listing_due) {
        last_listed_ = now;
        // One listing per cluster and namespace for every tab; the others use its answer.
        auto turn = SharedPodListing::instance().take(cluster_key, timing_.relist_period, now);
        SharedPodListing::Pods pods = turn.pods;
        if (turn.mine) {
            auto listing = within(timing_.request_timeout, client->get_pods(source_.namespace_));
            auto listed = co_await std::move(listing);
            if (auto* err = std::get_if<Error>(&listed)) {
                // Without this record a refused server (its certificate, its answer) leaves an
                // empty tab and no trace of why. Listed again after the relist period.
                log->warn("Could not list the pods of namespace '{}': {}", source_.namespace_, without_plugin_output(err->message));
                listing_problem_ = "Could not list the pods of namespace '" + source_.namespace_ + "': " + err->message;
            } else {
                SharedPodListing::instance().store(cluster_key, std::move(std::get<std::vector<Pod>>(listed)));
                pods = SharedPodListing::instance().take(cluster_key, timing_.relist_period, now).pods;
                listing_problem_.reset();
            }
        } else if (pods) {
            listing_problem_.reset();  // another tab listed them
        }
        if (pods) apply_plan(plan_follow(*pods, source_), now);
        if (stopped_) co_return;
    }

    initialised_ = true;
    for (const auto& key : order_) {
        Stream& s = streams_.at(key);
        if (!wants_connection(s, Clock::now())) {
            if (!s.handle && s.target.started && !(s.target.finished && s.read_to_end == s.target.instance))
                initialised_ = false;
            continue;
        }
        LogRequest request{.container = s.target.container};
        if (s.connected_before) {
            // Asked again from the second of the last line delivered; LogResume skips the rest.
            s.resume->resume();
            request.since_time = s.resume->since_time();
        } else {
            request.since_seconds = source_.since_seconds;
            auto start = std::chrono::system_clock::now() - std::chrono::seconds(source_.since_seconds);
            s.resume->set_start(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
        }
        auto cancel = std::make_shared<StreamCancel>();
        s.handle = std::make_unique<PodStreamHandle>(cancel);
        ContainerStreamTask task{.key = key,
                                 .prefix = prefix_for(s.target),
                                 .stream = LogStream(),
                                 .cancelled = cancel->cancelled,
                                 .queue = queue_,
                                 .resume = s.resume,
                                 .idle_limit = timing_.idle_limit};
        runtime::spawn(executor,
                       open_and_follow(client->clone(), source_.namespace_, s.target.pod, std::move(request),
                                       timing_.request_timeout, std::move(task), std::move(cancel)),
                       "pod stream " + key);
    }
}

void KubernetesLogReader::stream_answered(const StreamOpened& opened) {
    auto it = streams_.find(opened.pod);
    if (it == streams_.end()) return;
    Stream& s = it->second;
    s.connected_before = true;
    // A refusal keeps the stream's problem shown until its body has been read and the stream
    // ends again; only an answer with the log makes it live.
    bool answered = opened.status >= 200 && opened.status <= 299;
    if (answered && (s.status.phase == StreamPhase::Reconnecting || s.status.phase == StreamPhase::Failed)) {
        s.status.phase = s.target.restarts > 0 ? StreamPhase::Restarted : StreamPhase::Live;
        s.status.detail = s.target.restarts > 0 ? s.target.last_end : "";
    }
}

void KubernetesLogReader::stream_ended(const StreamEnded& end, Clock::time_point now) {
    initialised_ = false;
    auto it = streams_.find(end.pod);
    if (it == streams_.end()) return;
    if (std::find(order_.begin(), order_.end(), end.pod) == order_.end()) {
        streams_.erase(it);  // no longer planned: it was only left to finish
        return;
    }
    Stream& s = it->second;
    s.handle.reset();
    StreamStatus& st = s.status;
    if (end.unanswered) {
        logging::get(log_target::KUBERNETES_LOG_READER)
            ->warn("Could not follow '{}': {}", end.pod, without_plugin_output(end.error));
        st.phase = StreamPhase::Reconnecting;
        st.detail = end.error;
        back_off(s, now);
        return;
    }
    bool ok = end.status >= 200 && end.status <= 299;
    if (ok && end.error.empty()) {
        // A clean end: a finished container's log has been read; a running one is resumed at
        // once, unless the connection brought nothing (then it waits a little longer each time).
        if (s.target.finished) s.read_to_end = s.target.instance;
        if (end.delivered > 0) {
            s.backoff = {};
            s.next_attempt = now;
        } else {
            back_off(s, now);
        }
        return;
    }
    if (ok) {
        // Cut, failed or silent: asked again at once from where it left off.
        st.phase = StreamPhase::Reconnecting;
        st.detail = end.error;
        if (end.delivered > 0 || end.idle) {
            s.backoff = {};
            s.next_attempt = now;
        } else {
            back_off(s, now);
        }
        return;
    }
    st.detail = end.error;
    if (end.status == 404) {
        st.phase = StreamPhase::Gone;
        s.gone = s.target.instance.empty() ? std::string("?") : s.target.instance;
        return;
    }
    st.phase = end.error.find("waiting to start") != std::string::npos ? StreamPhase::Waiting : StreamPhase::Failed;
    back_off(s, now);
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
            if (auto* opened = std::get_if<StreamOpened>(&msg)) {
                stream_answered(*opened);
            } else if (auto* data = std::get_if<StreamData>(&msg)) {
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
                stream_ended(std::get<StreamEnded>(msg), Clock::now());
                more = false;
            }
        });
        if (!taken) break;
    }
    co_return buffer;
}

SourceStatus KubernetesLogReader::current_status() const {
    SourceStatus out;
    for (const auto* problem : {&connect_problem_, &listing_problem_})
        if (*problem) out.problems.push_back(**problem);
    for (const auto& key : order_) {
        const StreamStatus& st = streams_.at(key).status;
        out.streams.push_back(st);
        std::string where = st.pod + "/" + st.container + ": ";
        switch (st.phase) {
            case StreamPhase::Waiting:
                out.problems.push_back(where + (st.detail.find("waiting to start") != std::string::npos
                                                    ? st.detail.substr(st.detail.find("waiting to start"))
                                                    : "waiting to start: " + st.detail));
                break;
            case StreamPhase::Failed:
            case StreamPhase::Gone:
                if (!st.detail.empty()) out.problems.push_back(where + st.detail);
                break;
            default:
                break;
        }
    }
    return out;
}

std::optional<SourceStatus> KubernetesLogReader::take_status() {
    auto now = current_status();
    if (reported_ && *reported_ == now) return std::nullopt;
    reported_ = now;
    return now;
}

void KubernetesLogReader::stop() {
    stopped_ = true;
    for (auto& [key, s] : streams_)
        if (auto handle = std::move(s.handle)) handle->fire();
    // A task blocked on a full queue would otherwise wait for the reader to be released.
    if (queue_) queue_->cancel();
}

}  // namespace corvane::kube

#include "kube/follow/container_stream.hpp"

#include "kube/api/answer_within.hpp"
#include "kube/api/api_status.hpp"
#include "kube/follow/pod_line_framer.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace corvane::kube {

namespace asio = boost::asio;

namespace {

constexpr std::size_t ERROR_BODY_LIMIT = 64 * 1024;

// Shared by a stream task and its watchdog.
struct Activity {
    std::atomic<std::int64_t> last{0};  // steady clock ticks of the last byte
    std::atomic<bool> done{false};
    std::atomic<bool> idle{false};
    static std::int64_t now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
};

// Ends the stream when nothing arrived within `limit`: a read on a connection whose peer vanished
// would otherwise wait forever.
asio::awaitable<void> watchdog(std::shared_ptr<Activity> activity, LogStreamCanceller canceller,
                               std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto step = std::clamp(limit / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    while (!activity->done.load()) {
        timer.expires_after(step);
        co_await timer.async_wait(use_tuple);
        auto quiet = std::chrono::steady_clock::duration(Activity::now() - activity->last.load());
        if (!activity->done.load() && quiet >= limit) {
            activity->idle.store(true);
            canceller.cancel();
            break;
        }
    }
}

// Sends a message of a stream task; one whose tab is going never waits on a full queue.
// (By reference: GCC 12 destroys a temporary built inside a co_await expression twice.)
asio::awaitable<bool> send_from_task(const ContainerStreamTask& task, StreamMessage& message) {
    if (task.cancelled->load()) co_return task.queue->try_send(boost::system::error_code{}, std::move(message));
    auto [ec] = co_await task.queue->async_send(boost::system::error_code{}, std::move(message), use_tuple);
    co_return !ec;
}

asio::awaitable<std::string> read_error_body(LogStream& stream) {
    std::string body;
    while (body.size() < ERROR_BODY_LIMIT) {
        LogStreamItem item = co_await stream.next();
        auto* chunk = std::get_if<std::string>(&item);
        if (!chunk) break;
        body += *chunk;
    }
    co_return body;
}

}  // namespace

asio::awaitable<void> follow_container(ContainerStreamTask task) {
    auto log = logging::get(log_target::KUBERNETES_LOG_READER);
    log->info("Stream for pod '{}' started", task.key);
    StreamEnded ended{.pod = task.key, .status = task.stream.status()};
    if (ended.status < 200 || ended.status > 299) {
        std::string body = co_await read_error_body(task.stream);
        ended.error = status_error_text(ended.status, body);
    } else {
        auto activity = std::make_shared<Activity>();
        activity->last = Activity::now();
        asio::co_spawn(co_await asio::this_coro::executor,
                       watchdog(activity, task.stream.canceller(), task.idle_limit), asio::detached);
        PodLineFramer framer;
        std::vector<StreamLine> out;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        // Within the idle limit, which counts the pause as silence.
        const auto gather = std::min(task.gather, task.idle_limit / 4);
        for (;;) {
            LogStreamItem item = co_await task.stream.next();
            activity->last = Activity::now();
            auto* chunk = std::get_if<std::string>(&item);
            if (auto* error = std::get_if<Error>(&item)) ended.error = error->message;
            if (task.cancelled->load()) break;  // the tab is going: what is left is not wanted
            // A broken connection leaves its last line unfinished: it is not shown, because the
            // resumed request sends that line again whole. A clean end of the body finishes it.
            bool broken = std::holds_alternative<Error>(item);
            std::string lines = chunk ? framer.push(*chunk) : broken ? std::string() : framer.finish();
            out.clear();
            for (std::size_t start = 0; start < lines.size();) {
                auto nl = lines.find('\n', start);
                std::string_view line(lines.data() + start, nl - start + 1);
                start = nl + 1;
                if (auto accepted = task.resume->accept(line)) {
                    StreamLine shown{.time = accepted->time};
                    shown.text.reserve(accepted->stamp.size() + 1 + task.prefix.size() + accepted->text.size());
                    if (task.show_stamps && !accepted->stamp.empty()) {
                        shown.text += accepted->stamp;
                        shown.text += ' ';
                    }
                    shown.text += task.prefix;
                    shown.text += accepted->text;
                    out.push_back(std::move(shown));
                    ++ended.delivered;
                }
            }
            if (!out.empty()) {
                // A named message: GCC 12 destroys a temporary built inside a co_await expression
                // once more when the frame ends, which freed the bytes already queued.
                StreamMessage message = StreamData{.stream = task.key, .lines = std::move(out),
                                                   .sent = std::chrono::steady_clock::now()};
                auto [ec] = co_await task.queue->async_send(boost::system::error_code{}, std::move(message), use_tuple);
                if (ec && !task.cancelled->load())
                    log->error("Failed to send stream data for pod '{}': {}", task.key, ec.message());
                out = std::vector<StreamLine>();
            }
            if (!chunk) break;
            if (chunk->size() < GATHER_BELOW && gather.count() > 0 && !task.cancelled->load()) {
                pause.expires_after(gather);
                co_await pause.async_wait(use_tuple);
            }
        }
        activity->done = true;
        if (activity->idle.load()) {
            ended.idle = true;
            auto ms = task.idle_limit.count();
            ended.error = "no data for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        }
    }
    task.stream = LogStream();  // closes the connection
    log->info("Stream for pod '{}' ended{}", task.key, ended.error.empty() ? "" : ": " + ended.error);
    StreamMessage message = std::move(ended);
    bool sent = false;
    boost::system::error_code failure = asio::error::operation_aborted;
    if (task.cancelled->load()) {
        // Nobody waits for the end of a cancelled stream: never block on a full queue here.
        sent = task.queue->try_send(boost::system::error_code{}, std::move(message));
    } else {
        auto [ec] = co_await task.queue->async_send(boost::system::error_code{}, std::move(message), use_tuple);
        sent = !ec;
        failure = ec;
    }
    if (!sent) log->debug("Could not send kubernetes re init msg: {}", failure.message());
}

void StreamCancel::fire() {
    cancelled->store(true);
    std::lock_guard lock(mutex_);
    canceller_.cancel();
}

void StreamCancel::set(LogStreamCanceller canceller) {
    std::lock_guard lock(mutex_);
    canceller_ = std::move(canceller);
    if (cancelled->load()) canceller_.cancel();
}

asio::awaitable<void> open_and_follow(KubeClient client, std::string namespace_, std::string pod, LogRequest request,
                                      std::chrono::milliseconds timeout, ContainerStreamTask task,
                                      std::shared_ptr<StreamCancel> cancel) {
    auto opening = answer_within(timeout, client.get_logs(std::move(namespace_), std::move(pod), std::move(request)));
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

}  // namespace corvane::kube

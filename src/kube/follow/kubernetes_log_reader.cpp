#include "kube/follow/kubernetes_log_reader.hpp"

#include "kube/api/client_cache.hpp"
#include "kube/auth/exec_credential.hpp"
#include "kube/api/answer_within.hpp"
#include "kube/follow/container_stream.hpp"
#include "kube/follow/pod_line_framer.hpp"
#include "kube/follow/shared_pod_listing.hpp"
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
#include <ctime>
#include <mutex>
#include <optional>

namespace corvane::kube {

namespace asio = boost::asio;

namespace {

// "14:02:33", local time.
std::string local_clock_text(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace


KubernetesLogReader::KubernetesLogReader(const KubernetesSource& source, std::size_t queue_capacity,
                                         PodReaderTiming timing)
    : source_(source), queue_capacity_(queue_capacity), timing_(timing), merge_(timing.hold_back) {}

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
    if (s.handle || s.unlisted || !t.started || now < s.next_attempt) return false;
    return !(t.finished && s.read_to_end == t.instance);
}

// Takes a fresh listing's view of the containers: their states for the status, new streams.
void KubernetesLogReader::apply_plan(const std::vector<ContainerTarget>& plan, const std::vector<Pod>& listed,
                                     Clock::time_point now) {
    std::vector<std::string> keys;
    for (const auto& t : plan) {
        auto key = stream_key(t);
        keys.push_back(key);
        Stream& s = streams_[key];
        s.unlisted = false;  // back (a StatefulSet's pod made again under its name)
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
    // Containers no longer planned leave the list (an init container that has completed), but
    // those whose pod has left the listing stay in it as gone, with when, so that the tab of a
    // deleted pod says so. A stream still being read is left to end by itself: cutting it now
    // would lose the last lines its container wrote, which the server is still sending.
    for (auto it = streams_.begin(); it != streams_.end();) {
        Stream& s = it->second;
        if (std::find(keys.begin(), keys.end(), it->first) != keys.end() || s.unlisted) {
            ++it;
            continue;
        }
        bool pod_listed = std::any_of(listed.begin(), listed.end(),
                                      [&](const Pod& p) { return p.metadata.name == s.target.pod; });
        merge_.leave(it->first);
        if (pod_listed) {
            if (s.handle)
                ++it;
            else
                it = streams_.erase(it);
            continue;
        }
        s.unlisted = true;
        s.status.phase = StreamPhase::Gone;
        s.status.detail = "gone at " + local_clock_text(std::chrono::system_clock::now());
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
    status_changed_ = true;  // the problems, the listing's states, streams asked for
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
        // The context's client, shared with every tab of the cluster and the Pods dialog: the
        // configuration is read and the TLS setup made again only when the configuration changed.
        auto shared = ClientCache::instance().client(source_.context);
        if (auto* err = std::get_if<Error>(&shared)) {
            cannot_connect(err->message);
            co_return;
        }
        client.emplace(std::move(std::get<KubeClient>(shared)));
        cluster_key = source_.context + "\n" + std::string(client->base_url().buffer()) + "\n" + source_.namespace_;
        connect_problem_.reset();
    }

    if (listing_due) {
        last_listed_ = now;
        // One listing per cluster and namespace for every tab; the others use its answer.
        auto turn = SharedPodListing::instance().take(cluster_key, timing_.relist_period, now);
        SharedPodListing::Pods pods = turn.pods;
        bool was_down = listing_problem_.has_value();
        if (turn.mine) {
            auto listing = answer_within(timing_.request_timeout, client->get_pods(source_.namespace_));
            auto listed = co_await std::move(listing);
            if (auto* err = std::get_if<Error>(&listed)) {
                // Without this record a refused server (its certificate, its answer) leaves an
                // empty tab and no trace of why. Listed again after the relist period.
                log->warn("Could not list the pods of namespace '{}': {}", source_.namespace_, without_plugin_output(err->message));
                listing_problem_ = "Could not list the pods of namespace '" + source_.namespace_ + "': " + err->message;
                SharedPodListing::instance().fail(cluster_key, *listing_problem_);
            } else {
                SharedPodListing::instance().store(cluster_key, std::move(std::get<std::vector<Pod>>(listed)));
                pods = SharedPodListing::instance().take(cluster_key, timing_.relist_period, now).pods;
                listing_problem_.reset();
            }
        } else {
            listing_problem_ = turn.problem;  // how another tab's listing went
        }
        if (was_down && !listing_problem_) {
            // The server answers again: the streams that wait out a back-off are asked for now,
            // not up to half a minute later.
            for (auto& [key, s] : streams_) {
                if (s.handle || s.next_attempt <= now) continue;
                s.next_attempt = now;
                s.backoff = {};
            }
        }
        if (pods) apply_plan(plan_follow(*pods, source_), *pods, now);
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
        // The others wait for its history. (What a stream that was writing missed while it was
        // cut is waited for from its end on, see stream_ended.)
        if (!s.connected_before) merge_.awaiting(key, Clock::now());
        auto cancel = std::make_shared<StreamCancel>();
        s.handle = std::make_unique<PodStreamHandle>(cancel);
        ContainerStreamTask task{.key = key,
                                 .prefix = prefix_for(s.target),
                                 .show_stamps = source_.timestamps,
                                 .stream = LogStream(),
                                 .cancelled = cancel->cancelled,
                                 .queue = queue_,
                                 .resume = s.resume,
                                 .idle_limit = timing_.idle_limit,
                                 .gather = timing_.gather};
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
    status_changed_ = true;
    merge_.answered(opened.pod, Clock::now());
    // A refusal keeps the stream's problem shown until its body has been read and the stream
    // ends again; only an answer with the log makes it live.
    bool answered = opened.status >= 200 && opened.status <= 299;
    if (answered && (s.status.phase == StreamPhase::Reconnecting || s.status.phase == StreamPhase::Failed)) {
        s.status.phase = s.target.restarts > 0 ? StreamPhase::Restarted : StreamPhase::Live;
        s.status.detail = s.target.restarts > 0 ? s.target.last_end : "";
    }
}

void KubernetesLogReader::catch_up(const std::string& key, Clock::time_point now) {
    // What its container writes until the next cycle asks for it again arrives after newer lines
    // of the other streams: those wait for it from now on, not from the request (by then their
    // hold-back would have run out). A stream that was silent is waited for by the hold-back
    // only: it would hold the tab back at every reconnect.
    merge_.awaiting(key, now);
}

void KubernetesLogReader::stream_ended(const StreamEnded& end, Clock::time_point now) {
    initialised_ = false;
    status_changed_ = true;
    merge_.answered(end.pod, now);
    auto it = streams_.find(end.pod);
    if (it == streams_.end()) return;
    if (std::find(order_.begin(), order_.end(), end.pod) == order_.end()) {
        // No longer planned: it was only left to finish.
        merge_.leave(end.pod);
        if (it->second.unlisted)
            it->second.handle.reset();
        else
            streams_.erase(it);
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
        if (s.target.finished) {
            s.read_to_end = s.target.instance;
            merge_.leave(end.pod);  // nothing more will come from it
        }
        if (end.delivered > 0) {
            s.backoff = {};
            s.next_attempt = now;
            if (!s.target.finished) catch_up(end.pod, now);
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
            if (end.delivered > 0) catch_up(end.pod, now);
        } else {
            back_off(s, now);
        }
        return;
    }
    // A 404 too is asked again: the pod is still listed (an answer from a server that has not
    // caught up, a proxy). Gone is what the listing says.
    st.detail = end.error;
    st.phase = end.error.find("waiting to start") != std::string::npos ? StreamPhase::Waiting : StreamPhase::Failed;
    back_off(s, now);
}

asio::awaitable<ReadResult> KubernetesLogReader::read() {
    std::string buffer;
    if (!queue_) co_return buffer;
    // What the queue holds is taken into the merge, so that lines of every stream that have
    // arrived are ordered together; a tab of one stream takes no more than one read returns.
    std::size_t take_limit = merge_.members() > 1 ? TimelineMerge::HOLD_LIMIT : READ_LIMIT;
    for (bool more = true; more && merge_.held_bytes() < take_limit;) {
        bool taken = queue_->try_receive([&](boost::system::error_code ec, StreamMessage msg) {
            if (ec) {
                more = false;
                return;
            }
            if (auto* opened = std::get_if<StreamOpened>(&msg)) {
                stream_answered(*opened);
            } else if (auto* data = std::get_if<StreamData>(&msg)) {
                if (data->lines.empty()) {
                    more = false;
                    return;
                }
                for (auto& line : data->lines) merge_.add(data->stream, line.time, std::move(line.text), data->sent);
            } else {
                // Asked again by the next cycle's init. What the other streams queued behind the
                // end is taken now all the same: left for the next read, it could be older than
                // lines this read shows.
                stream_ended(std::get<StreamEnded>(msg), Clock::now());
            }
        });
        if (!taken) break;
    }
    merge_.release(Clock::now(), buffer, READ_LIMIT);
    co_return buffer;
}

SourceStatus KubernetesLogReader::current_status() const {
    SourceStatus out;
    for (const auto* problem : {&connect_problem_, &listing_problem_})
        if (*problem) out.problems.push_back(**problem);
    std::vector<const StreamStatus*> shown;
    for (const auto& key : order_) shown.push_back(&streams_.at(key).status);
    // A workload's replaced replicas are listed as gone; its message bar speaks of them only
    // when none of its pods is left.
    bool quiet_gone = source_.by_workload && !order_.empty();
    for (const auto& [key, s] : streams_)
        if (s.unlisted) shown.push_back(&s.status);
    for (const StreamStatus* status : shown) {
        const StreamStatus& st = *status;
        out.streams.push_back(st);
        std::string where = st.pod + "/" + st.container + ": ";
        switch (st.phase) {
            case StreamPhase::Waiting:
                out.problems.push_back(where + (st.detail.find("waiting to start") != std::string::npos
                                                    ? st.detail.substr(st.detail.find("waiting to start"))
                                                    : "waiting to start: " + st.detail));
                break;
            case StreamPhase::Gone:
                if (!quiet_gone) out.problems.push_back(where + st.detail);
                break;
            case StreamPhase::Failed:
                if (!st.detail.empty()) out.problems.push_back(where + st.detail);
                break;
            default:
                break;
        }
    }
    return out;
}

std::optional<SourceStatus> KubernetesLogReader::take_status() {
    // Built again only after something that makes it up has changed, not every cycle.
    if (!status_changed_) return std::nullopt;
    status_changed_ = false;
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

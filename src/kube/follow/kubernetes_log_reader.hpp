#pragma once
// The reader of a tab that follows Kubernetes pods: every container of the chosen pods (by name,
// or every pod of the chosen workloads) is followed over a log stream of its own, by a task of
// its own; the tasks put whole lines on one bounded queue that `read` drains without waiting.
// The lines of several streams are shown in the order of the server's time stamps (see
// TimelineMerge). Streams resume where they left off (no line twice, none lost); a container that has not
// started, an error answer or a restart is told through take_status, never as log text.

#include "kube/follow/log_resume.hpp"
#include "kube/follow/pod_follow_plan.hpp"
#include "kube/follow/stream_queue.hpp"
#include "kube/follow/timeline_merge.hpp"
#include "model/log_reader.hpp"
#include "model/log_source.hpp"
#include "model/source_status.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::kube {

class PodStreamHandle;

// The reader's pace; tests shorten it.
struct PodReaderTiming {
    // How often the pods are listed (shared by every tab of the same cluster and namespace).
    std::chrono::milliseconds relist_period{std::chrono::seconds(5)};
    // Limit for listing the pods and for the answer to a log request (not for the log itself).
    std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
    // A stream without a byte for this long is given up and asked for again.
    std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};
    // Waiting before asking again for a log that was refused or had nothing: doubles up to the most.
    std::chrono::milliseconds backoff_first{std::chrono::seconds(1)};
    std::chrono::milliseconds backoff_most{std::chrono::seconds(30)};
    // How long a line of a tab of several streams waits for the others to pass its time.
    std::chrono::milliseconds hold_back{TimelineMerge::HOLD_BACK};
    // How long a stream task gathers lines after a read that found little (see STREAM_GATHER).
    std::chrono::milliseconds gather{STREAM_GATHER};
};

class KubernetesLogReader final : public LogReader {
public:
    static constexpr std::chrono::milliseconds RELIST_PERIOD = PodReaderTiming{}.relist_period;
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT = PodReaderTiming{}.request_timeout;

    // A read stops after the message that makes it exceed this many bytes, as a file read does:
    // while pods write faster than the tab takes their text in, the rest waits in the queue and
    // the streams wait behind it, instead of one read growing without end.
    static constexpr std::size_t READ_LIMIT = READ_CHUNK_LIMIT;

    explicit KubernetesLogReader(const KubernetesSource& source, std::size_t queue_capacity = STREAM_QUEUE_CAPACITY,
                                 PodReaderTiming timing = {});
    ~KubernetesLogReader() override;
    KubernetesLogReader(const KubernetesLogReader&) = delete;
    KubernetesLogReader& operator=(const KubernetesLogReader&) = delete;

    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override { return ChangeStatus::Proceed; }
    void stop() override;

    std::optional<SourceStatus> take_status() override;

    // State, for tests.
    bool initialised() const { return initialised_; }
    // The streams running now ("pod/container").
    std::vector<std::string> followed() const;

private:
    using Clock = std::chrono::steady_clock;

    // One container of the tab, followed or not.
    struct Stream {
        ContainerTarget target;
        std::unique_ptr<PodStreamHandle> handle;  // set while a task follows it
        std::shared_ptr<LogResume> resume = std::make_shared<LogResume>();
        bool connected_before = false;
        Clock::time_point next_attempt{};
        std::chrono::milliseconds backoff{0};
        std::string read_to_end;  // instance whose finished log was read completely
        bool unlisted = false;    // its pod has left the listing: shown as gone, not followed
        StreamStatus status;
    };

    void apply_plan(const std::vector<ContainerTarget>& plan, const std::vector<Pod>& listed, Clock::time_point now);
    void stream_ended(const StreamEnded& end, Clock::time_point now);
    void catch_up(const std::string& key, Clock::time_point now);
    void stream_answered(const StreamOpened& opened);
    void back_off(Stream& s, Clock::time_point now);
    bool wants_connection(const Stream& s, Clock::time_point now) const;
    std::string prefix_for(const ContainerTarget& t) const;
    SourceStatus current_status() const;

    KubernetesSource source_;
    std::size_t queue_capacity_;
    PodReaderTiming timing_;
    std::shared_ptr<StreamQueue> queue_;  // made by the first init, on the runtime's executor
    TimelineMerge merge_;
    std::map<std::string, Stream> streams_;   // by "pod/container", in name order
    std::vector<std::string> order_;          // keys in listing order
    bool initialised_ = false;
    bool stopped_ = false;
    std::optional<Clock::time_point> last_listed_;
    std::optional<SourceStatus> reported_;
    bool status_changed_ = true;  // since the last take_status
    // Why the cluster cannot be asked (configuration, credentials) and why its pods cannot be
    // listed, for the tab's message bar; each gone once that works again.
    std::optional<std::string> connect_problem_;
    std::optional<std::string> listing_problem_;
};

}  // namespace corvane::kube

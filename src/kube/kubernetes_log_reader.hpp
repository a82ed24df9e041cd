#pragma once
// The reader of a tab that follows Kubernetes pods: every ready pod of a namespace whose name
// begins with one of the given prefixes is followed over a log stream of its own, by a task of
// its own; the tasks put whole lines on one bounded queue that `read` drains without waiting.
// A stream that ends makes the next `init` list the pods again and reconnect; while following,
// the pods are also listed every few seconds, so that new replicas are picked up.

#include "kube/stream_queue.hpp"
#include "model/log_reader.hpp"
#include "model/log_source.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::kube {

class PodStreamHandle;

// The reader's pace; tests shorten it.
struct PodReaderTiming {
    // How often the pods are listed again while every matching pod is followed.
    std::chrono::milliseconds relist_period{std::chrono::seconds(5)};
    // Limit for listing the pods and for the answer to a log request (not for the log itself).
    std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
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

    // State, for tests.
    bool initialised() const { return initialised_; }
    std::vector<std::string> followed() const;

private:
    std::vector<std::string> pods_;
    std::string context_;
    std::string namespace_;
    std::uint32_t since_seconds_;
    std::size_t queue_capacity_;
    PodReaderTiming timing_;
    std::shared_ptr<StreamQueue> queue_;  // made by the first init, on the runtime's executor
    std::unordered_map<std::string, std::unique_ptr<PodStreamHandle>> streams_;
    bool initialised_ = false;
    bool stopped_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_listed_;
};

}  // namespace corvane::kube

#pragma once
// The reader of a tab that holds the log of a container's previous instance (the one that ended
// before the current one started: after a crash, the log that says why). The log is asked for
// once and read to its end, not followed. When the server has none ("previous terminated
// container ... not found"), its answer is the tab's problem, told through take_status.

#include "kube/follow/stream_queue.hpp"
#include "model/log_reader.hpp"
#include "model/log_source.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvane::kube {

class PodStreamHandle;

class PreviousLogReader final : public LogReader {
public:
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{std::chrono::seconds(30)};

    // `source` names one pod and, in `previous`, the container.
    explicit PreviousLogReader(const KubernetesSource& source);
    ~PreviousLogReader() override;
    PreviousLogReader(const PreviousLogReader&) = delete;
    PreviousLogReader& operator=(const PreviousLogReader&) = delete;

    boost::asio::awaitable<ReadResult> read() override;
    // Asks for the log the first time it is called.
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override { return ChangeStatus::Proceed; }
    void stop() override;
    std::optional<SourceStatus> take_status() override;

    // The whole log has been read (tests).
    bool finished() const { return finished_; }

private:
    SourceStatus current_status() const;

    KubernetesSource source_;
    std::shared_ptr<StreamQueue> queue_;
    std::unique_ptr<PodStreamHandle> handle_;
    bool asked_ = false;
    bool finished_ = false;
    std::optional<std::string> problem_;
    std::optional<SourceStatus> reported_;
};

}  // namespace corvane::kube

#pragma once
// What a source made of several streams (a pod tab) says about them: one row per followed
// pod/container with its state, and the problems the tab's message bar shows. Readers of a
// single file have none.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class StreamPhase : std::uint8_t {
    Live,          // its log is being followed
    Waiting,       // the container has not started (detail: the reason, "ContainerCreating")
    Restarted,     // following the new instance after a restart (detail: last reason and exit code)
    Reconnecting,  // the stream ended or failed and is asked for again (detail: why)
    Gone,          // the pod or container no longer exists; not followed any more
    Failed,        // the server refuses its log (detail: "403 Forbidden: ...")
};

struct StreamStatus {
    std::string pod;
    std::string container;
    StreamPhase phase = StreamPhase::Live;
    std::string detail;
    std::int64_t restarts = 0;
    bool operator==(const StreamStatus&) const = default;
};

struct SourceStatus {
    std::vector<StreamStatus> streams;
    // One line each, for the message bar: "pending-0/app: waiting to start: ContainerCreating".
    std::vector<std::string> problems;
    bool operator==(const SourceStatus&) const = default;
};

// "Live", "Waiting", ...
const char* stream_phase_name(StreamPhase phase);

}  // namespace corvane

/*
 * Gives each StreamPhase its display name, with one case per enumerator.
 */
#include "model/source_status.hpp"

namespace corvane {

const char* stream_phase_name(StreamPhase phase) {
    switch (phase) {
        case StreamPhase::Live: return "Live";
        case StreamPhase::Waiting: return "Waiting";
        case StreamPhase::Restarted: return "Restarted";
        case StreamPhase::Reconnecting: return "Reconnecting";
        case StreamPhase::Gone: return "Gone";
        case StreamPhase::Failed: return "Failed";
    }
    // A value outside the enumerators gives an empty string.
    return "";
}

}  // namespace corvane

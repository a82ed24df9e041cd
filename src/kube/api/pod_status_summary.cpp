/*
 * Turns a decoded Pod into the figures of one list row (ready and total counts, restarts with the
 * time of the last one, creation time and a status word), merges several rows, and renders the
 * numbers as text. summarize_pod derives the status in steps. It starts from the phase or reason,
 * then looks for the first init container that has not completed. Failing that, it scans the main
 * containers from last to first. Deletion overrides the result at the end. summarize_pods adds up
 * counts, keeps the earliest creation and latest restart, and joins the distinct statuses.
 * duration_text formats ages in coarsening units.
 */
#include "kube/api/pod_status_summary.hpp"

#include "kube/config/rfc3339.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace corvane::kube {
namespace {

// An empty string counts as no text, so an empty reason never replaces the status.
bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Updates `latest` with the end of the container's previous instance, when it restarted.
void note_restart(const ContainerStatus& container, std::optional<std::int64_t>& latest) {
    // Only containers that restarted and whose previous instance terminated count; a finish time
    // that does not parse is ignored.
    if (container.restart_count == 0 || !container.last_state.terminated) return;
    const auto& finished = container.last_state.terminated->finished_at;
    if (!finished) return;
    // Keeps the largest epoch-seconds value seen.
    if (auto at = parse_rfc3339_seconds(*finished); at && (!latest || *at > *latest)) latest = at;
}

bool terminal_phase(const std::optional<std::string>& phase) {
    return phase && (*phase == "Succeeded" || *phase == "Failed");
}

}  // namespace

PodSummary summarize_pod(const Pod& pod) {
    PodSummary summary;
    // Sidecars (init containers that always restart) run beside the main containers and count
    // with them.
    auto is_sidecar = [&](const std::string& name) {
        if (!pod.pod_spec) return false;
        for (const auto& c : pod.pod_spec->init_containers)
            if (c.name == name) return c.restart_policy == "Always";
        return false;
    };
    if (pod.pod_spec) {
        // Total is the main containers plus the sidecars: two containers and init containers
        // [sidecar with Always, plain one] give 3.
        summary.total = static_cast<int>(pod.pod_spec->containers.size());
        for (const auto& c : pod.pod_spec->init_containers)
            if (c.restart_policy == "Always") ++summary.total;
    }
    if (pod.metadata.creation_timestamp) summary.created = parse_rfc3339_seconds(*pod.metadata.creation_timestamp);

    const PodStatus empty_status;
    const PodStatus& status = pod.status ? *pod.status : empty_status;
    std::string reason = status.phase.value_or("");
    // The phase is the default, replaced by a non-empty status reason such as "Evicted".
    if (has_text(status.reason)) reason = *status.reason;

    // The first init container that has not completed tells where initialisation stands.
    bool initializing = false;
    const std::size_t init_count = pod.pod_spec ? pod.pod_spec->init_containers.size() : 0;
    std::int64_t sidecar_restarts = 0;
    std::optional<std::int64_t> sidecar_last_restart;
    if (status.init_container_statuses) {
        const auto& inits = *status.init_container_statuses;
        for (std::size_t i = 0; i < inits.size(); ++i) {
            const auto& container = inits[i];
            // Restarts accumulate over the init containers up to the blocking one; once
            // initialisation is done, this sum is replaced below.
            summary.restarts += container.restart_count;
            note_restart(container, summary.last_restart);
            const auto& terminated = container.state.terminated;
            const auto& waiting = container.state.waiting;
            if (is_sidecar(container.name)) {
                sidecar_restarts += container.restart_count;
                note_restart(container, sidecar_last_restart);
                // A running sidecar adds to ready when it is ready, and never blocks
                // initialisation.
                if (container.state.running) {
                    if (container.ready) ++summary.ready;
                    continue;  // started: initialisation goes on with the next one
                }
            }
            // Exit code 0 means completed, so the scan moves on.
            if (terminated && terminated->exit_code == 0) continue;
            if (terminated) {
                // Reason "Error" gives "Init:Error"; no reason with exit code 1 gives
                // "Init:ExitCode:1".
                reason = has_text(terminated->reason) ? "Init:" + *terminated->reason
                                                      : "Init:ExitCode:" + std::to_string(terminated->exit_code);
            } else if (waiting && has_text(waiting->reason) && *waiting->reason != "PodInitializing") {
                reason = "Init:" + *waiting->reason;
            } else {
                // For example, the second of three init containers still starting (i = 1) gives
                // "Init:1/3".
                reason = "Init:" + std::to_string(i) + "/" + std::to_string(init_count);
            }
            initializing = true;
            // Only the first blocking init container sets the status.
            break;
        }
    }

    if (!initializing) {
        // Restarts of init containers that completed are history; only the main ones and the
        // sidecars' count.
        summary.restarts = sidecar_restarts;
        summary.last_restart = sidecar_last_restart;
        bool has_running = false;
        bool all_ready = true;
        if (status.container_statuses) {
            const auto& containers = *status.container_statuses;
            // From the last to the first: the first container's state has the last word.
            for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
                const auto& container = *it;
                summary.restarts += container.restart_count;
                note_restart(container, summary.last_restart);
                if (!container.ready) all_ready = false;
                const auto& waiting = container.state.waiting;
                const auto& terminated = container.state.terminated;
                // A waiting reason wins over a termination reason. A container whose state gives
                // no reason changes nothing.
                if (waiting && has_text(waiting->reason)) {
                    reason = *waiting->reason;
                } else if (terminated && has_text(terminated->reason)) {
                    reason = *terminated->reason;
                } else if (terminated) {
                    reason = "ExitCode:" + std::to_string(terminated->exit_code);
                } else if (container.ready && container.state.running) {
                    has_running = true;
                    ++summary.ready;
                }
            }
        }
        // One container finished, another still runs: the pod runs (ready or not).
        if (reason == "Completed" && has_running) reason = all_ready ? "Running" : "NotReady";
    }

    if (pod.metadata.deletion_timestamp) {
        // A deleted pod reads "Unknown" when its node was lost, and "Terminating" unless its phase
        // is already Succeeded or Failed.
        if (status.reason == "NodeLost") reason = "Unknown";
        else if (!terminal_phase(status.phase)) reason = "Terminating";
    }
    summary.status = std::move(reason);
    return summary;
}

PodSummary summarize_pods(const std::vector<PodSummary>& pods) {
    PodSummary sum;
    std::vector<std::string> statuses;
    for (const auto& pod : pods) {
        sum.ready += pod.ready;
        sum.total += pod.total;
        sum.restarts += pod.restarts;
        if (pod.last_restart && (!sum.last_restart || *pod.last_restart > *sum.last_restart))
            sum.last_restart = pod.last_restart;
        if (pod.created && (!sum.created || *pod.created < *sum.created)) sum.created = pod.created;
        // Keeps each status once, in the order first seen.
        if (std::find(statuses.begin(), statuses.end(), pod.status) == statuses.end()) statuses.push_back(pod.status);
    }
    // What needs a look comes first.
    std::stable_partition(statuses.begin(), statuses.end(), [](const std::string& s) { return s != "Running"; });
    for (const auto& status : statuses) {
        if (!sum.status.empty()) sum.status += ", ";
        sum.status += status;
    }
    return sum;
}

std::string ready_text(const PodSummary& summary) {
    return std::to_string(summary.ready) + "/" + std::to_string(summary.total);
}

std::string restarts_text(const PodSummary& summary, std::int64_t now) {
    std::string text = std::to_string(summary.restarts);
    if (summary.restarts > 0 && summary.last_restart)
        text += " (" + duration_text(now - *summary.last_restart) + " ago)";
    return text;
}

std::string age_text(const PodSummary& summary, std::int64_t now) {
    // Without a creation time the age reads "<unknown>".
    return summary.created ? duration_text(now - *summary.created) : "<unknown>";
}

std::string duration_text(std::int64_t seconds) {
    using std::to_string;
    // -1 reads "0s", absorbing a second of clock difference; anything below that reads
    // "<invalid>".
    if (seconds < -1) return "<invalid>";
    if (seconds < 0) return "0s";
    // Examples: 119 gives "119s", 150 gives "2m30s", 600 gives "10m", 12300 gives "3h25m" and
    // 28800 gives "8h".
    if (seconds < 120) return to_string(seconds) + "s";
    const std::int64_t minutes = seconds / 60;
    if (minutes < 10) {
        const std::int64_t s = seconds % 60;
        return s == 0 ? to_string(minutes) + "m" : to_string(minutes) + "m" + to_string(s) + "s";
    }
    if (minutes < 180) return to_string(minutes) + "m";
    const std::int64_t hours = seconds / 3600;
    if (hours < 8) {
        const std::int64_t m = minutes % 60;
        return m == 0 ? to_string(hours) + "h" : to_string(hours) + "h" + to_string(m) + "m";
    }
    if (hours < 48) return to_string(hours) + "h";
    // From 48 hours up to eight days, days and hours: 50 hours give "2d2h".
    if (hours < 24 * 8) {
        const std::int64_t h = hours % 24;
        return h == 0 ? to_string(hours / 24) + "d" : to_string(hours / 24) + "d" + to_string(h) + "h";
    }
    if (hours < 24 * 365 * 2) return to_string(hours / 24) + "d";
    // From two years up to eight, years and leftover days: 800 days (19200 hours) give "2y70d".
    if (hours < 24 * 365 * 8) {
        const std::int64_t d = (hours / 24) % 365;
        const std::int64_t y = hours / 24 / 365;
        return d == 0 ? to_string(y) + "y" : to_string(y) + "y" + to_string(d) + "d";
    }
    return to_string(hours / 24 / 365) + "y";
}


}  // namespace corvane::kube

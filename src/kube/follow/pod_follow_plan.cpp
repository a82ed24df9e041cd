/*
 * Turns one pod listing into the containers to follow. plan_follow keeps pods whose name, or
 * workload name with by_workload, is in source.pods, skipping those without a name or spec. For
 * each init and main container not excluded it finds the status by name, and target_of turns it
 * into a ContainerTarget: whether its log can be read, which instance the server serves, why it
 * waits and how its last instance ended.
 */
#include "kube/follow/pod_follow_plan.hpp"

#include "kube/follow/workload.hpp"

#include <algorithm>

namespace corvane::kube {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Linear search by name; null when there are no statuses or the container has no entry yet.
const ContainerStatus* status_of(const std::optional<std::vector<ContainerStatus>>& statuses,
                                 const std::string& name) {
    if (!statuses) return nullptr;
    for (const auto& s : *statuses)
        if (s.name == name) return &s;
    return nullptr;
}

// A missing reason reads "Terminated"; reason "Error" with exit code 1 gives "Error, exit code 1".
std::string end_text(const ContainerStateTerminated& t) {
    return t.reason.value_or("Terminated") + ", exit code " + std::to_string(t.exit_code);
}

ContainerTarget target_of(const std::string& pod, const std::string& container, const ContainerStatus* s) {
    ContainerTarget t{.pod = pod, .container = container};
    // No status yet: not started, shown as "Pending".
    if (!s) {
        t.waiting = "Pending";
        return t;
    }
    t.restarts = s->restart_count;
    if (s->last_state.terminated) t.last_end = end_text(*s->last_state.terminated);
    if (s->state.running) {
        t.started = true;
        t.instance = s->container_id.value_or("");
    } else if (s->state.terminated) {
        t.started = t.finished = true;
        // Prefers the terminated state's own container ID, then the status's, then empty.
        t.instance = s->state.terminated->container_id.value_or(s->container_id.value_or(""));
        t.last_end = end_text(*s->state.terminated);
        t.failed = s->state.terminated->exit_code != 0;
    } else {
        // A waiting state without a reason shows "Waiting"; started stays false unless an earlier
        // instance terminated.
        t.waiting = s->state.waiting && s->state.waiting->reason ? *s->state.waiting->reason : "Waiting";
        if (s->last_state.terminated) {
            // Waiting to be started again: the server serves what the last instance wrote.
            t.started = t.finished = true;
            t.instance = s->last_state.terminated->container_id.value_or(s->container_id.value_or(""));
        }
    }
    return t;
}

}  // namespace

std::vector<ContainerTarget> plan_follow(const std::vector<Pod>& pods, const KubernetesSource& source) {
    std::vector<ContainerTarget> plan;
    for (const Pod& pod : pods) {
        if (!pod.metadata.name) continue;
        const std::string& name = *pod.metadata.name;
        if (!contains(source.pods, source.by_workload ? workload_name(pod) : name)) continue;
        if (!pod.pod_spec) continue;
        const auto* status = pod.status ? &*pod.status : nullptr;
        for (const auto& c : pod.pod_spec->init_containers) {
            if (contains(source.excluded_containers, c.name)) continue;
            auto t = target_of(name, c.name, status ? status_of(status->init_container_statuses, c.name) : nullptr);
            // A sidecar runs beside the main containers and is followed as they are, through its
            // restarts; an ordinary init container only while it runs or when it failed (a
            // completed one has nothing more to say).
            bool sidecar = c.restart_policy == "Always";
            // An init container that completed with exit code 0 and is no sidecar is left out, as
            // is one not yet started.
            if (sidecar || (t.started && !t.finished) || t.failed) plan.push_back(std::move(t));
        }
        for (const auto& c : pod.pod_spec->containers) {
            if (contains(source.excluded_containers, c.name)) continue;
            // Main containers are planned whatever their state, including Pending ones that have
            // no status.
            plan.push_back(target_of(name, c.name, status ? status_of(status->container_statuses, c.name) : nullptr));
        }
    }
    return plan;
}

}  // namespace corvane::kube

#pragma once
// The Kubernetes API objects the program reads, and the strict decoding of list responses.
// Only the members used are kept; the types of the members on the way to them are checked.

#include "runtime/result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kube {

// "metadata.ownerReferences[]": the object that manages this one (a ReplicaSet, a Job, ...).
struct OwnerReference {
    std::string kind;
    std::string name;
    std::optional<bool> controller;
};

struct ObjectMeta {
    std::optional<std::string> name;
    std::optional<std::string> creation_timestamp;  // "creationTimestamp" (RFC 3339)
    std::optional<std::string> deletion_timestamp;  // "deletionTimestamp": set while terminating
    std::map<std::string, std::string> labels;
    std::vector<OwnerReference> owner_references;   // "ownerReferences"
};

struct Namespace {
    ObjectMeta metadata;
};

struct Container {
    std::string name;
    // "restartPolicy" of an init container: "Always" makes it a sidecar that starts before the
    // main containers and then runs beside them.
    std::optional<std::string> restart_policy{};
};

struct PodSpec {
    std::vector<Container> containers;
    std::vector<Container> init_containers;  // "initContainers"
};

// "state" / "lastState" of a container: at most one of the three is set.
struct ContainerStateWaiting {
    std::optional<std::string> reason;   // "ContainerCreating", "CrashLoopBackOff", ...
    std::optional<std::string> message;
};
struct ContainerStateRunning {
    std::optional<std::string> started_at;  // "startedAt"
};
struct ContainerStateTerminated {
    std::int64_t exit_code = 0;              // "exitCode"
    std::optional<std::string> reason;       // "Completed", "Error", "OOMKilled", ...
    std::optional<std::string> started_at;   // "startedAt"
    std::optional<std::string> finished_at;  // "finishedAt"
    std::optional<std::string> container_id; // "containerID"
};
struct ContainerState {
    std::optional<ContainerStateWaiting> waiting;
    std::optional<ContainerStateRunning> running;
    std::optional<ContainerStateTerminated> terminated;
};

struct ContainerStatus {
    std::string name;
    bool ready = false;
    std::int64_t restart_count = 0;           // "restartCount"
    std::optional<std::string> container_id;  // "containerID": names the running instance
    ContainerState state;
    ContainerState last_state;                // "lastState": the previous instance's end
};

struct PodStatus {
    std::optional<std::string> phase;   // Pending, Running, Succeeded, Failed, Unknown
    std::optional<std::string> reason;  // e.g. "Evicted"
    std::optional<std::vector<ContainerStatus>> container_statuses;       // "containerStatuses"
    std::optional<std::vector<ContainerStatus>> init_container_statuses;  // "initContainerStatuses"
};

struct Pod {
    ObjectMeta metadata;
    std::optional<PodSpec> pod_spec;  // "spec"
    std::optional<PodStatus> status;
};

// The envelope of a list response: "kind", "apiVersion" and "items" are all required and
// appear once; further keys are ignored.
template <typename T>
struct ListResult {
    std::string kind;
    std::string api_version;
    std::vector<T> items;
};

// Decoding fails on malformed JSON, a key given twice in one object, a missing required member
// or a member of the wrong type; the text names the member ("missing field `items`").
Result<ListResult<Namespace>> decode_namespace_list(std::string_view body);
Result<ListResult<Pod>> decode_pod_list(std::string_view body);

}  // namespace corvane::kube

#pragma once
// The Kubernetes API objects the program reads, and the strict decoding of list responses.
// Only the members used are kept; the types of the members on the way to them are checked.

#include "runtime/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kube {

struct ObjectMeta {
    std::optional<std::string> name;
};

struct Namespace {
    ObjectMeta metadata;
};

struct Container {
    std::string name;
};

struct PodSpec {
    std::vector<Container> containers;
};

struct ContainerStatus {
    std::string name;
    bool ready = false;
};

struct PodStatus {
    std::optional<std::vector<ContainerStatus>> container_statuses;  // "containerStatuses"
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

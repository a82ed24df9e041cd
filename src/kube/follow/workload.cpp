/*
 * Names a pod's workload from its owner references: the controller owner, or else the first owner,
 * with a ReplicaSet owner mapped to its Deployment's name.
 */
#include "kube/follow/workload.hpp"

namespace corvane::kube {
namespace {

const OwnerReference* controlling_owner(const ObjectMeta& meta) {
    for (const auto& owner : meta.owner_references)
        if (owner.controller.value_or(false)) return &owner;
    // When no owner is marked as controller, the first owner is used; with no owners the result is
    // null.
    return meta.owner_references.empty() ? nullptr : &meta.owner_references.front();
}

// A Deployment names its ReplicaSets "<deployment>-<hash>" and labels their pods with the hash.
std::string deployment_of(const OwnerReference& replica_set, const ObjectMeta& pod_meta) {
    const std::string& name = replica_set.name;
    auto hash = pod_meta.labels.find("pod-template-hash");
    if (hash != pod_meta.labels.end() && !hash->second.empty()) {
        const std::string suffix = "-" + hash->second;
        // Example: ReplicaSet "web-7f9c" with hash "7f9c" gives "web". The size check keeps a name
        // that is nothing but the suffix.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return name.substr(0, name.size() - suffix.size());
        return name;  // a ReplicaSet made by hand, not by a Deployment
    }
    // Without the label, the name is cut at its last dash: "web-7f9c" gives "web", while "web" and
    // "-7f9c" stay whole.
    auto dash = name.rfind('-');
    return dash == std::string::npos || dash == 0 ? name : name.substr(0, dash);
}

}  // namespace

std::string workload_name(const Pod& pod) {
    const OwnerReference* owner = controlling_owner(pod.metadata);
    // An owner with an empty name counts as none, and a pod without a name gives an empty string.
    if (!owner || owner->name.empty()) return pod.metadata.name.value_or("");
    if (owner->kind == "ReplicaSet") return deployment_of(*owner, pod.metadata);
    return owner->name;
}

}  // namespace corvane::kube

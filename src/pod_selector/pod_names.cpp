#include "pod_selector/pod_names.hpp"

#include <unordered_set>

namespace corvane {

std::vector<std::string> pod_list_names(const std::vector<kube::Pod>& pods, bool include_replicas) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const kube::Pod& pod : pods) {
        std::string name;
        if (include_replicas) {
            if (pod.pod_spec && !pod.pod_spec->containers.empty()) name = pod.pod_spec->containers.front().name;
        } else if (pod.metadata.name) {
            name = *pod.metadata.name;
        }
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace corvane

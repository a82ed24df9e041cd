/*
 * Turns listed pods into pod-list rows and container names. pod_list_rows groups pods in a hash
 * map keyed by pod or workload name, while a vector keeps the order in which each key was first
 * seen. Each group is then summarised into one row.
 */
#include "pod_selector/pod_names.hpp"

#include "kube/follow/workload.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace corvane {

std::vector<PodListRow> pod_list_rows(const std::vector<kube::Pod>& pods, bool by_workload) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<kube::PodSummary>> members;
    for (const kube::Pod& pod : pods) {
        std::string name = by_workload ? kube::workload_name(pod) : pod.metadata.name.value_or("");
        auto [entry, added] = members.try_emplace(name);
        if (added) order.push_back(name);
        else if (!by_workload) continue;  // two pods of one name: the first one stands
        entry->second.push_back(kube::summarize_pod(pod));
    }
    std::vector<PodListRow> rows;
    rows.reserve(order.size());
    for (auto& name : order) {
        const auto& summaries = members[name];
        // A lone summary is used as is; a workload of three pods is summed by summarize_pods over
        // all three. The lookup above runs before `name` is moved.
        rows.push_back({std::move(name), summaries.size() == 1 ? summaries.front() : kube::summarize_pods(summaries)});
    }
    return rows;
}

std::vector<std::string> container_names(const std::vector<kube::Pod>& pods) {
    // The set sorts and removes duplicates: two pods each with an "app" container yield "app"
    // once. Pods without a spec add nothing.
    std::set<std::string> names;
    for (const kube::Pod& pod : pods) {
        if (!pod.pod_spec) continue;
        for (const auto& c : pod.pod_spec->init_containers) names.insert(c.name);
        for (const auto& c : pod.pod_spec->containers) names.insert(c.name);
    }
    return {names.begin(), names.end()};
}

}  // namespace corvane

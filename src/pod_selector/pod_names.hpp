#pragma once
// What the pod list shows for the pods of a namespace: one row per pod, or with "Include
// replicas" one row per workload, each with its status columns; and the containers to choose from.

#include "kube/api/kube_objects.hpp"
#include "kube/api/pod_status_summary.hpp"

#include <string>
#include <vector>

namespace corvane {

struct PodListRow {
    std::string name;           // the pod's name, or its workload's (kube::workload_name)
    kube::PodSummary summary;   // of the pod, or summed over the workload's pods
    bool operator==(const PodListRow& other) const { return name == other.name; }
};

// One row per pod (`by_workload` false; a pod without a name is listed as the empty text), or
// one per workload summing its pods, in the order first received; each name once.
std::vector<PodListRow> pod_list_rows(const std::vector<kube::Pod>& pods, bool by_workload);

// The names of the containers (init containers included) of the pods, sorted, each once.
std::vector<std::string> container_names(const std::vector<kube::Pod>& pods);

}  // namespace corvane

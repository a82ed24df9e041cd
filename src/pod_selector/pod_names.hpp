#pragma once
// Which names the pod list shows for the pods of a namespace.

#include "kube/kube_objects.hpp"

#include <string>
#include <vector>

namespace corvane {

// One name per pod, in the order received, each name once: with `include_replicas` the name of
// the pod's first container (so the replicas of one workload collapse into one row), otherwise
// the pod's own name. A pod without that name is listed as the empty text.
std::vector<std::string> pod_list_names(const std::vector<kube::Pod>& pods, bool include_replicas);

}  // namespace corvane

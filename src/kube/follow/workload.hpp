#pragma once
// Which workload a pod belongs to, named as its users name it: the Deployment behind a
// ReplicaSet, a StatefulSet, DaemonSet or Job as it is, and a pod nobody manages by itself.

#include "kube/api/kube_objects.hpp"

#include <string>

namespace corvane::kube {

// The controlling owner's name; a ReplicaSet's name loses its "-<pod-template-hash>" suffix
// (the Deployment's name). A pod without an owner (or without a name) gives its own name.
std::string workload_name(const Pod& pod);

}  // namespace corvane::kube

#pragma once

namespace corvane {

// Whether any cluster configuration file exists: one of the files KUBECONFIG lists when it is
// set and not empty, otherwise ~/.kube/config (HOME, or the user database's entry when HOME is
// unset or empty).
bool kube_config_present();

}  // namespace corvane

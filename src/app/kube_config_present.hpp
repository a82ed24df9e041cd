#pragma once

namespace corvane {

// Whether the cluster configuration file ~/.kube/config exists. The home directory is $HOME,
// or the user database's entry when HOME is unset or empty.
bool kube_config_present();

}  // namespace corvane

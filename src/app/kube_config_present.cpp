#include "app/kube_config_present.hpp"

#include "kube/kube_config.hpp"

#include <filesystem>

namespace corvane {

bool kube_config_present() {
    auto path = kube::KubeConfig::default_path();
    auto* found = std::get_if<std::filesystem::path>(&path);
    if (!found) return false;
    std::error_code ec;
    return std::filesystem::exists(*found, ec);
}

}  // namespace corvane

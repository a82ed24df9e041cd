/*
 * Tells whether any path that KubeConfig::paths yields exists. A file system error while checking
 * a path counts as absent.
 */
#include "app/kube_config_present.hpp"

#include "kube/config/kube_config.hpp"

#include <algorithm>
#include <filesystem>

namespace corvane {

bool kube_config_present() {
    auto paths = kube::KubeConfig::paths();
    auto* found = std::get_if<std::vector<std::filesystem::path>>(&paths);
    // When paths() gives no list of paths, there is nothing to check and nothing is present.
    if (!found) return false;
    return std::any_of(found->begin(), found->end(), [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    });
}

}  // namespace corvane

/*
 * Turns a tab's source into display text: a file becomes its absolute path, readable as UTF-8, and
 * Kubernetes pods become labelled lines for context, namespace and pods.
 */
#include "view/source_description.hpp"

#include "runtime/glib_ptr.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace corvane {

std::string display_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When the path cannot be made absolute, the path as given is shown instead.
    const std::string& shown = ec ? path : absolute.native();
    return take_string(g_filename_display_name(shown.c_str()));
}

std::string source_description(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) return display_path(file->path);
    const auto& kube = std::get<KubernetesSource>(source);
    std::string pods;
    // Pods are joined with ", " and no trailing separator; with no pods the line ends after "Pods:
    // ".
    for (const auto& pod : kube.pods) pods += (pods.empty() ? "" : ", ") + pod;
    std::string text = "Context: " + kube.context + "\nNamespace: " + kube.namespace_ + "\nPods: " + pods;
    if (!kube.previous.empty()) text += "\nContainer: " + kube.previous + ", its previous instance";
    return text;
}

}  // namespace corvane

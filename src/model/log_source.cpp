/*
 * Compares log sources for whether they show the same lines, and builds tab titles from them: a
 * file's name, or a Kubernetes context, namespace and pod list.
 */
#include "model/log_source.hpp"

#include "runtime/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

// Valid UTF-8 is kept; anything else is shown with its invalid bytes escaped.
std::string readable(const std::string& raw) {
    if (g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr)) return raw;
    // g_strescape escapes control characters and bytes above 0x7e, which turns the text into
    // ASCII.
    return take_string(g_strescape(raw.c_str(), nullptr));
}

std::string file_title(const std::string& path) {
    std::filesystem::path p(path);
    std::string name = p.filename().string();
    // "logs/" has an empty file name, so its title is "logs". "/" has no relative part and falls
    // back to the whole path.
    if (name.empty() && p.has_relative_path()) name = p.parent_path().filename().string();  // "dir/"
    if (name.empty() || name == "." || name == "..") return readable(path);
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return readable(path);
    return name;
}

}  // namespace

bool same_lines(const LogSource& a, const LogSource& b) {
    // Checking the alternative first makes the std::get on b below valid.
    if (a.index() != b.index()) return false;
    if (const auto* file = std::get_if<FileSource>(&a)) return file->path == std::get<FileSource>(b).path;
    const auto& x = std::get<KubernetesSource>(a);
    const auto& y = std::get<KubernetesSource>(b);
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Pods and excluded containers are compared as sorted copies, so their order in the lists does
    // not matter.
    return x.context == y.context && x.namespace_ == y.namespace_ && sorted(x.pods) == sorted(y.pods) &&
           x.by_workload == y.by_workload && x.previous == y.previous &&
           sorted(x.excluded_containers) == sorted(y.excluded_containers);
}

std::string tab_title(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) return file_title(file->path);
    const auto& kube = std::get<KubernetesSource>(source);
    std::string title = kube.context + " > " + kube.namespace_ + " > ";
    for (std::size_t i = 0; i < kube.pods.size(); ++i) {
        if (i) title += ", ";
        title += kube.pods[i];
    }
    // Example: "prod > web > api-1, api-2/app (previous)".
    if (!kube.previous.empty()) title += "/" + kube.previous + " (previous)";
    return title;
}

}  // namespace corvane

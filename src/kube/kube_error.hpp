#pragma once
// Failures of cluster access: an error value carrying the text shown to the user or logged.

#include <string>
#include <variant>

namespace corvane::kube {

struct KubeError {
    std::string message;
    bool operator==(const KubeError&) const = default;
};

// A value or the reason there is none.
template <typename T>
using KubeResult = std::variant<T, KubeError>;

template <typename T>
bool is_error(const KubeResult<T>& result) {
    return std::holds_alternative<KubeError>(result);
}

}  // namespace corvane::kube

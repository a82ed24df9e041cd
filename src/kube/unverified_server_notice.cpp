/*
 * Decides whether a named context skips server certificate checks, and passes a reader's statuses
 * on with the unverified-server notice placed first among their problems.
 */
#include "kube/unverified_server_notice.hpp"

#include "kube/kube_config.hpp"

namespace corvane::kube {

bool context_skips_certificate_check(const std::string& context_name) {
    auto config = KubeConfig::load_default();
    if (!std::holds_alternative<KubeConfig>(config)) return false;
    auto context = std::get<KubeConfig>(config).context(context_name);
    if (!std::holds_alternative<KubeContext>(context)) return false;
    return std::get<KubeContext>(context).cluster.insecure_skip_tls_verify.value_or(false);
}

std::optional<SourceStatus> UnverifiedServerNotice::take_status() {
    auto inner = inner_->take_status();
    // Only the first call reports without an inner change, so the notice shows even before the
    // inner reader has any status.
    if (!inner && told_) return std::nullopt;
    if (inner) latest_ = std::move(*inner);
    told_ = true;
    SourceStatus out = latest_;
    out.problems.insert(out.problems.begin(), std::string(UNVERIFIED_SERVER_TEXT));
    return out;
}

}  // namespace corvane::kube

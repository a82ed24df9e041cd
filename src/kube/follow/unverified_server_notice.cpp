/*
 * Tells whether a context's client skips the certificate check, and wraps a reader so that this
 * notice leads every status it reports.
 */
#include "kube/follow/unverified_server_notice.hpp"

#include "kube/api/client_cache.hpp"

namespace corvane::kube {

bool context_skips_certificate_check(const std::string& context_name) {
    // Told by the client the tabs of that cluster use.
    auto client = ClientCache::instance().client(context_name);
    auto* built = std::get_if<KubeClient>(&client);
    return built && !built->certificate_verified();
}

std::optional<SourceStatus> UnverifiedServerNotice::take_status() {
    auto inner = inner_->take_status();
    // The first call always returns, with the notice alone if the wrapped reader has no status
    // yet. Later calls return only when the wrapped reader has a new status.
    if (!inner && told_) return std::nullopt;
    if (inner) latest_ = std::move(*inner);
    told_ = true;
    SourceStatus out = latest_;
    out.problems.insert(out.problems.begin(), std::string(UNVERIFIED_SERVER_TEXT));
    return out;
}

}  // namespace corvane::kube

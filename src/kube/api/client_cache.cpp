/*
 * Keeps one process-wide cache of the kube configuration and of clients built per context name,
 * dropped whenever the configuration files' modification times or sizes change. Every public call
 * takes the mutex and revalidates first, so callers get clones built from the configuration
 * matching the files' latest stamp.
 */
#include "kube/api/client_cache.hpp"

#include "runtime/runtime.hpp"

#include <filesystem>
#include <system_error>

namespace corvane::kube {

ClientCache& ClientCache::instance() {
    static ClientCache cache;
    return cache;
}

ClientCache::ClientCache() {
    // Registers clear so the cached clients are released at runtime shutdown; the instance itself
    // is a function-local static.
    runtime::at_shutdown([this] { clear(); });
}

void ClientCache::clear() {
    std::map<std::string, KubeClient> going;
    {
        std::lock_guard lock(mutex_);
        // Clients are swapped out under the lock and destroyed after it is released, when going
        // leaves scope.
        going.swap(clients_);
        stamp_.reset();
        config_.reset();
    }
}

Result<ClientCache::Stamp> ClientCache::stamp_now() {
    auto paths = KubeConfig::paths();
    if (auto* err = std::get_if<Error>(&paths)) return *err;
    Stamp stamp;
    for (const auto& path : std::get<std::vector<std::filesystem::path>>(paths)) {
        std::error_code ec;
        auto time = std::filesystem::last_write_time(path, ec);
        std::optional<std::pair<std::int64_t, std::uintmax_t>> state;
        if (!ec) {
            auto size = std::filesystem::file_size(path, ec);
            // A path that cannot be queried gets no time and size, so a file appearing or
            // vanishing also changes the stamp.
            if (!ec) state.emplace(time.time_since_epoch().count(), size);
        }
        stamp.emplace_back(path.string(), state);
    }
    return stamp;
}

Result<KubeConfig>& ClientCache::current_locked() {
    auto stamp = stamp_now();
    auto* now = std::get_if<Stamp>(&stamp);
    if (!now) {
        // Where the configuration lives cannot be told (no home directory): nothing is kept.
        config_ = Result<KubeConfig>(std::get<Error>(stamp));
        stamp_.reset();
        clients_.clear();
        return *config_;
    }
    if (!config_ || !stamp_ || *stamp_ != *now) {
        // A failed load is kept too and returned until the stamp changes; the clients go since
        // they were built from the old configuration.
        config_ = KubeConfig::load_default();
        stamp_ = std::move(*now);
        clients_.clear();
    }
    return *config_;
}

Result<KubeConfig> ClientCache::configuration() {
    std::lock_guard lock(mutex_);
    return current_locked();
}

Result<KubeClient> ClientCache::client(const std::string& context) {
    std::lock_guard lock(mutex_);
    auto& config = current_locked();
    if (auto* err = std::get_if<Error>(&config)) return *err;
    if (auto found = clients_.find(context); found != clients_.end()) return found->second.clone();
    auto resolved = std::get<KubeConfig>(config).context(context);
    if (auto* err = std::get_if<Error>(&resolved)) return *err;
    // A client that cannot be built (an unreadable authority file) is tried again next time.
    auto built = KubeClient::with_options(std::get<KubeContext>(resolved));
    if (auto* err = std::get_if<Error>(&built)) return *err;
    auto& client = clients_.emplace(context, std::move(std::get<KubeClient>(built))).first->second;
    return client.clone();
}

}  // namespace corvane::kube

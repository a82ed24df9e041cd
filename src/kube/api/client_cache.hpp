#pragma once
// One client per context of the user's cluster configuration, shared by the Pods dialog and every
// tab of that cluster: the configuration is read, and each context's client (its TLS setup, its
// pool of connections, its credentials) built, once. Both are done again only when the
// configuration changes: a file's modification time or size, or KUBECONFIG naming other files.
// Credentials renew inside the client (a token file read again, a plugin run again before its
// credential expires), for every tab at once.

#include "kube/api/kube_client.hpp"
#include "kube/config/kube_config.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::kube {

class ClientCache {
public:
    static ClientCache& instance();

    // The configuration as its files hold it now.
    Result<KubeConfig> configuration();
    // The client of the context of that name.
    Result<KubeClient> client(const std::string& context);
    // Lets go of every client (a runtime shuts down: their idle connections belong to it).
    void clear();

private:
    ClientCache();
    // What the configuration was read from: each file's name, and its time and size (none when
    // missing).
    using FileState = std::pair<std::string, std::optional<std::pair<std::int64_t, std::uintmax_t>>>;
    using Stamp = std::vector<FileState>;

    static Result<Stamp> stamp_now();
    // Brings the configuration up to date; the caller holds the lock.
    Result<KubeConfig>& current_locked();

    std::mutex mutex_;
    std::optional<Stamp> stamp_;
    std::optional<Result<KubeConfig>> config_;
    std::map<std::string, KubeClient> clients_;  // by context name, for the configuration read
};

}  // namespace corvane::kube

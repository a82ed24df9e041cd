#pragma once
// One listing of a namespace's pods shared by every pod tab of the process: whatever the number
// of tabs and of pods that are not ready, a cluster's namespace is listed at most once a period.

#include "kube/api/kube_objects.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::kube {

class SharedPodListing {
public:
    using Clock = std::chrono::steady_clock;
    using Pods = std::shared_ptr<const std::vector<Pod>>;

    static SharedPodListing& instance();

    // What a reader does now for `key` (cluster and namespace): list the pods itself (`mine`:
    // nobody did within `period`; the turn is taken, store the answer with `store`), or use
    // `pods`, the latest listing (null while the first one is on its way or failed), and why
    // the latest listing failed, if it did: every tab of the namespace tells it.
    struct Turn {
        bool mine = false;
        Pods pods;
        std::optional<std::string> problem{};
    };
    Turn take(const std::string& key, Clock::duration period, Clock::time_point now = Clock::now());
    void store(const std::string& key, std::vector<Pod> pods);
    void fail(const std::string& key, std::string problem);

private:
    struct Entry {
        Clock::time_point taken{};
        bool ever = false;
        Pods pods;
        std::optional<std::string> problem;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvane::kube

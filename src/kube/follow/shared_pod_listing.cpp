/*
 * Keeps, for each cluster-and-namespace key, the latest pod listing, its latest failure and when a
 * reader last took the turn to list, all under one mutex.
 */
#include "kube/follow/shared_pod_listing.hpp"

namespace corvane::kube {

SharedPodListing& SharedPodListing::instance() {
    static SharedPodListing listing;
    return listing;
}

SharedPodListing::Turn SharedPodListing::take(const std::string& key, Clock::duration period, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    // The first call for a key is always mine. With a 10 s period and a turn taken at t=0, a call
    // at 4 s gets the stored pods and one at 10 s takes the turn.
    if (e.ever && now - e.taken < period) return Turn{false, e.pods, e.problem};
    e.ever = true;
    e.taken = now;
    return Turn{true, e.pods, e.problem};
}

void SharedPodListing::store(const std::string& key, std::vector<Pod> pods) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    e.pods = std::make_shared<const std::vector<Pod>>(std::move(pods));
    // A good listing clears an earlier failure, while fail keeps the previous pods.
    e.problem.reset();
}

void SharedPodListing::fail(const std::string& key, std::string problem) {
    std::lock_guard lock(mutex_);
    entries_[key].problem = std::move(problem);
}

}  // namespace corvane::kube

#include "runtime/own_threads.hpp"

#include <vector>

namespace corvane::runtime {

OwnThreads::OwnThreads(boost::asio::execution_context& context) : boost::asio::execution_context::service(context) {}

OwnThreads::~OwnThreads() { shutdown(); }

void OwnThreads::start_job(std::unique_ptr<Job> job) {
    join_finished();
    auto run = std::make_shared<Run>();
    std::unique_lock lock(mutex_);
    if (shut_down_) {
        lock.unlock();
        run->stop = true;
        job->run(run->stop);
        return;
    }
    run->thread = std::thread([run, job = std::move(job)]() mutable {
        job->run(run->stop);
        job.reset();  // what it holds goes on this thread, before the thread counts as finished
        run->finished = true;
    });
    runs_.push_back(std::move(run));
}

std::size_t OwnThreads::threads() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
}

void OwnThreads::join_finished() {
    std::vector<std::shared_ptr<Run>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = runs_.begin(); it != runs_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = runs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& run : done) run->thread.join();
}

// Called when the runtime shuts down, before the handlers still queued on it are destroyed: a
// result posted by a thread joined here is destroyed with them.
void OwnThreads::shutdown() {
    std::list<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        runs.swap(runs_);
    }
    for (auto& run : runs) run->stop = true;
    for (auto& run : runs)
        if (run->thread.joinable()) run->thread.join();
}

}  // namespace corvane::runtime

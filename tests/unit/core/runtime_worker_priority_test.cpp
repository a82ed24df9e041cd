#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <vector>

namespace corvane {
namespace {

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// Whatever worker runs a job, it runs below the thread that made the runtime, so that the
// interface's thread wins the processor over background work.
TEST(RuntimeWorkerPriority, EveryWorkerRunsBelowTheCreatingThread) {
    const int creator = own_nice();
    runtime::Runtime rt(3);
    std::vector<std::future<int>> seen;
    for (int i = 0; i < 12; ++i) {
        auto job = std::make_shared<std::promise<int>>();
        seen.push_back(job->get_future());
        boost::asio::post(rt.executor(), [job] { job->set_value(own_nice()); });
    }
    for (auto& nice : seen) EXPECT_EQ(nice.get(), std::min(creator + runtime::WORKER_NICE_STEP, 19));
    // The creating thread keeps its own.
    EXPECT_EQ(own_nice(), creator);
}

}  // namespace
}  // namespace corvane

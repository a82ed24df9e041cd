#include "runtime/runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace corvane::runtime {

namespace {
std::atomic<Runtime*> g_current{nullptr};
}

std::size_t worker_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<std::size_t>(std::clamp<long>(n, 1, 512));
}

Runtime::Runtime(std::size_t threads) : pool_(std::make_unique<boost::asio::thread_pool>(threads)) {}

Runtime::~Runtime() { shutdown(); }

boost::asio::any_io_executor Runtime::executor() { return pool_->get_executor(); }

void Runtime::shutdown() {
    if (!pool_) return;
    pool_->stop();
    pool_->join();
    // Destroying the pool destroys the handlers (and so the coroutine frames) still queued.
    pool_.reset();
}

Runtime* current() { return g_current.load(); }
void set_current(Runtime* runtime) { g_current.store(runtime); }

}  // namespace corvane::runtime

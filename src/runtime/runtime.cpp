/*
 * Implements the task runtime: a Boost.Asio thread pool whose workers lower their priority at
 * construction, detached tasks wrapped so that a global counter follows their live coroutine
 * frames, and a process-wide list of shutdown hooks. Shutdown runs the hooks, stops and joins the
 * pool, then destroys it with its queued handlers. A second call finds pool_ null and returns.
 */
#include "runtime/runtime.hpp"

#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <latch>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::runtime {

namespace {

std::atomic<Runtime*> g_current{nullptr};
std::atomic<std::size_t> g_live{0};
std::mutex hooks_mutex;
std::vector<std::function<void()>> shutdown_hooks;

// Held in the frame of a spawned task: the task is live while its frame exists.
class LiveTask {
public:
    explicit LiveTask(std::string name) : name_(std::move(name)) {
        const std::size_t live = ++g_live;
        logging::get(log_target::PROGRAM)->debug("Task started: {} ({} live)", name_, live);
    }
    ~LiveTask() {
        const std::size_t live = --g_live;
        logging::get(log_target::PROGRAM)->debug("Task ended: {} ({} live)", name_, live);
    }
    LiveTask(const LiveTask&) = delete;
    LiveTask& operator=(const LiveTask&) = delete;

private:
    std::string name_;
};

// `live` is a parameter, so it sits in the coroutine frame and is destroyed with it, whether the
// task finished or was destroyed while suspended.
boost::asio::awaitable<void> counted(boost::asio::awaitable<void> task, [[maybe_unused]] std::unique_ptr<LiveTask> live) {
    co_await std::move(task);
}

// Each worker lowers its own scheduling priority. The jobs wait for one another, so that every
// worker takes exactly one.
void lower_worker_priority(boost::asio::thread_pool& pool, std::size_t threads) {
    if (threads == 0) return;
    // Every job waits at the latch until all have arrived, so no worker can take two. The
    // constructing thread waits too, so construction returns only once all are reniced.
    auto all = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
    for (std::size_t i = 0; i < threads; ++i)
        boost::asio::post(pool, [all] {
            const auto self = static_cast<id_t>(::gettid());
            // getpriority may legitimately return -1, so only errno tells failure apart. Example:
            // nice 0 becomes 5; nice 17 is capped at 19.
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, self);
            if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(nice + WORKER_NICE_STEP, 19));
            all->arrive_and_wait();
        });
    all->wait();
}

}  // namespace

void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, std::string name) {
    boost::asio::co_spawn(executor, counted(std::move(task), std::make_unique<LiveTask>(std::move(name))),
                          boost::asio::detached);
}

std::size_t live_tasks() { return g_live.load(); }

std::size_t worker_count() {
    // sysconf returns -1 on error, which the clamp turns into 1 worker.
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<std::size_t>(std::clamp<long>(n, 1, 512));
}

Runtime::Runtime(std::size_t threads) : pool_(std::make_unique<boost::asio::thread_pool>(threads)) {
    lower_worker_priority(*pool_, threads);
}

Runtime::~Runtime() { shutdown(); }

boost::asio::any_io_executor Runtime::executor() { return pool_->get_executor(); }

void at_shutdown(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex);
    shutdown_hooks.push_back(std::move(hook));
}

void Runtime::shutdown() {
    if (!pool_) return;
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hooks_mutex);
        // The hooks are copied so that none runs under hooks_mutex; a hook calling at_shutdown
        // would otherwise deadlock. Hooks are never removed, so each shutdown runs all of them.
        hooks = shutdown_hooks;
    }
    for (const auto& hook : hooks) hook();
    pool_->stop();
    pool_->join();
    // Destroying the pool destroys the handlers (and so the coroutine frames) still queued.
    pool_.reset();
}

Runtime* current() { return g_current.load(); }
void set_current(Runtime* runtime) { g_current.store(runtime); }

}  // namespace corvane::runtime

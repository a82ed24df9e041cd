#pragma once
// The task runtime: a pool of worker threads running detached tasks (C++20 coroutines on
// Boost.Asio), with timers and socket I/O. Created first in main, shut down last.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace corvane::runtime {

// Online processors clamped to 1..512.
std::size_t worker_count();

// How much lower than the thread creating the runtime its workers are scheduled (nice levels).
// The interface's thread comes first: a re-search or a load on every core would otherwise
// share each core evenly with it, and a main-loop iteration of a few milliseconds of work
// would take several times as long.
inline constexpr int WORKER_NICE_STEP = 5;

class Runtime {
public:
    // Starts `threads` workers, each WORKER_NICE_STEP below the calling thread's priority.
    explicit Runtime(std::size_t threads = worker_count());
    ~Runtime();  // shuts down if not done yet
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor();
    // Stops the pool and joins its threads. Every suspended task is destroyed, which closes
    // the files and sockets it owns.
    void shutdown();

private:
    std::unique_ptr<boost::asio::thread_pool> pool_;
};

// Runs `task` detached on `executor`. It counts as live from now until it ends or is destroyed
// (a suspended task is destroyed when the runtime shuts down). Records at debug level under the
// program's target when it starts and ends, with the number still live, so that a session's log
// shows whether closing a tab or a pod ended its tasks.
void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, std::string name);

// Runs `hook` at the start of every runtime's shutdown, before its tasks and sockets are
// destroyed: what keeps connections beyond the tasks that made them (the shared cluster clients)
// lets go of them while the runtime still exists.
void at_shutdown(std::function<void()> hook);

// Tasks spawned with `spawn` that are live now.
std::size_t live_tasks();

// The runtime created by main, for code the toolkit calls back on the main thread.
// Null when none is installed.
Runtime* current();
void set_current(Runtime* runtime);

}  // namespace corvane::runtime

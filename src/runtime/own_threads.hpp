#pragma once
// Blocking work that may take minutes (a credential plugin waiting for a login) runs on a thread
// of its own instead of holding a worker of the task runtime. The threads belong to the
// runtime: when it shuts down, each one still running is asked to stop and is joined before
// the tasks waiting for it are destroyed, so that none of them hands its result to a runtime
// that is gone.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::runtime {

// One per execution context (boost::asio::use_service); shut down with it.
class OwnThreads : public boost::asio::execution_context::service {
public:
    using key_type = OwnThreads;
    static inline boost::asio::execution_context::id id;

    explicit OwnThreads(boost::asio::execution_context& context);
    ~OwnThreads() override;

    // Work for a thread; it is given a flag that is set when the runtime shuts down, and should
    // then return soon.
    struct Job {
        virtual ~Job() = default;
        virtual void run(const std::atomic<bool>& stop) = 0;
    };

    // Runs `work(stop)` on a new thread; `work` may be move-only (it may hold a coroutine's
    // completion handler). After shutdown `work` runs at once with the flag set.
    template <typename F>
    void start(F work) {
        struct Of : Job {
            explicit Of(F f) : f(std::move(f)) {}
            void run(const std::atomic<bool>& stop) override { f(stop); }
            F f;
        };
        start_job(std::make_unique<Of>(std::move(work)));
    }

    // Threads started and not joined yet (tests).
    std::size_t threads() const;

private:
    void start_job(std::unique_ptr<Job> job);
    void shutdown() override;
    void join_finished();

    struct Run {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
    };
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Run>> runs_;
    bool shut_down_ = false;
};

// Awaits blocking `work` run on a thread of its own (see OwnThreads) and resumes on the
// awaiting coroutine's executor with its result. `work` sees the stop flag of the runtime's
// shutdown; if the runtime shuts down first, the awaiting coroutine is destroyed, not resumed.
template <typename T>
boost::asio::awaitable<T> on_own_thread(std::function<T(const std::atomic<bool>& stop)> work) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto& threads = asio::use_service<OwnThreads>(asio::query(executor, asio::execution::context));
    // A named initiation: GCC 12 may destroy a temporary built inside a co_await expression twice.
    auto initiation = [executor, &threads, work = std::move(work)](auto handler) mutable {
        threads.start([executor, work = std::move(work), handler = std::move(handler)](
                          const std::atomic<bool>& stop) mutable {
            T result = work(stop);
            auto ex = asio::get_associated_executor(handler, executor);
            asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        });
    };
    T result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(T)>(std::move(initiation),
                                                                                      asio::use_awaitable);
    co_return result;
}

}  // namespace corvane::runtime

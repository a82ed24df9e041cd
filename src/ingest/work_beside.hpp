#pragma once
// Work done on another worker of the task runtime while a coroutine does its own part: the two
// halves of a big job run on both cores, and the coroutine waits for the other half without
// holding its worker. Work in steps lets what else waits for the workers (the coroutine's own
// timer) run between its steps.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace corvane {

class WorkBeside {
public:
    // Starts `work` (a callable without arguments, owning what it uses) on `executor`.
    template <class Work>
    WorkBeside(const boost::asio::any_io_executor& executor, Work work)
        : done_(std::make_shared<Done>(executor, 1)) {
        boost::asio::post(executor, [done = done_, work = std::move(work)]() mutable {
            work();
            done->try_send(boost::system::error_code{});
        });
    }

    // Runs `step` (a callable without arguments that returns whether steps are left) on
    // `executor` until it returns false, each step posted anew behind what waits meanwhile.
    struct InSteps {};
    template <class Step>
    WorkBeside(InSteps, const boost::asio::any_io_executor& executor, Step step)
        : done_(std::make_shared<Done>(executor, 1)) {
        boost::asio::post(executor, Stepper<Step>{done_, executor, std::make_shared<Step>(std::move(step))});
    }

    // Completes once the work is done.
    boost::asio::awaitable<void> wait() {
        auto received = done_->async_receive(boost::asio::use_awaitable);
        co_await std::move(received);
    }

private:
    using Done = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    template <class Step>
    struct Stepper {
        std::shared_ptr<Done> done;
        boost::asio::any_io_executor executor;
        std::shared_ptr<Step> step;
        void operator()() const {
            if ((*step)())
                boost::asio::post(executor, *this);
            else
                done->try_send(boost::system::error_code{});
        }
    };
    std::shared_ptr<Done> done_;
};

}  // namespace corvane

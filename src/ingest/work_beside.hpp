#pragma once
// Work done on another worker of the task runtime while a coroutine does its own part: the two
// halves of a big job run on both cores, and the coroutine waits for the other half without
// holding its worker.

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

    // Completes once the work is done.
    boost::asio::awaitable<void> wait() {
        auto received = done_->async_receive(boost::asio::use_awaitable);
        co_await std::move(received);
    }

private:
    using Done = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    std::shared_ptr<Done> done_;
};

}  // namespace corvane

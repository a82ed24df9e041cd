#pragma once
// The interface of a log source, driven once per cycle by a tab's ingestion task.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

enum class ChangeStatus : std::uint8_t { Proceed = 0, Skip = 1, Reset = 2 };

// A read returns about this many bytes at most; a read that returns this much or more had more
// to deliver than it returned.
inline constexpr std::size_t READ_CHUNK_LIMIT = 500 * 1024;

struct ReadError {
    std::string message;
};

// A chunk of complete lines, or an error.
using ReadResult = std::variant<std::string, ReadError>;

// Owned by one ingestion task, used one operation at a time, may move between worker threads.
class LogReader {
public:
    virtual ~LogReader() = default;
    virtual boost::asio::awaitable<ReadResult> read() = 0;
    // Called at the start of every cycle: must return quickly when there is nothing to do.
    virtual boost::asio::awaitable<void> init() = 0;
    virtual ChangeStatus check_changes() = 0;
    // Called once when the task ends on its stop request.
    virtual void stop() = 0;
};

}  // namespace corvane

#pragma once
// The interface of a log source, driven once per cycle by a tab's ingestion task.

#include "model/source_status.hpp"
#include "runtime/read_only_file.hpp"
#include "runtime/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

enum class ChangeStatus : std::uint8_t { Proceed = 0, Skip = 1, Reset = 2 };

// A read returns about this many bytes at most; a read that returns this much or more had more
// to deliver than it returned.
inline constexpr std::size_t READ_CHUNK_LIMIT = 500 * 1024;

// Where reading stands in a source that has a size (a file): the shown text starts at byte
// `start` (lines before it are still to be read back to the start), the next read starts at
// `pos`, and the source held `size` bytes when last looked at.
struct ReadProgress {
    std::uint64_t start = 0;
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    bool operator==(const ReadProgress&) const = default;
};

// Where a reader that can skip should start over.
enum class RestartAt : std::uint8_t {
    Beginning,   // the whole source
    LastWindow,  // the last stretch before its end, dropping what lies between
    // A log file with its rotated set: the older files, oldest first, then the file. Readers
    // without such a set start over from the beginning.
    RotatedSet,
};

// A chunk of complete lines, or an error.
using ReadResult = Result<std::string>;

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

    // For sources with a size; others have no progress to tell and cannot skip.
    virtual std::optional<ReadProgress> progress() const { return std::nullopt; }
    // Asks the reader to start over; the next check_changes returns Reset.
    virtual void restart(RestartAt) {}
    // For sources read from their end first (a big file): whether lines before the first one
    // read are still to come, and the next piece of them, whole lines ending where the text read
    // so far starts (read back towards the start, a piece at a time).
    virtual bool has_earlier() const { return false; }
    virtual boost::asio::awaitable<ReadResult> read_earlier() { co_return std::string(); }
    // How much text the last pieces read back decoded to, per byte (below 1 for a log whose
    // escape sequences decoding removes). Such a reader then reads larger pieces, so that each
    // holds about as much text as a piece of a log without codes: a coloured log takes no more
    // pieces, each a round trip to the view, than the same text without its codes.
    virtual void set_text_per_byte(double) {}
    // For sources that can be read again (a file): the bytes the last read's text came from.
    virtual std::optional<FileSpan> last_span() const { return std::nullopt; }
    // For sources made of several streams: their state, when it changed since the last call.
    virtual std::optional<SourceStatus> take_status() { return std::nullopt; }
};

}  // namespace corvane

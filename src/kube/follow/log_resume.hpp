#pragma once
// Where a container's log stream left off. The server stamps each line with the time it was
// written (timestamps=true) and can only be asked to start again from a whole second (sinceTime),
// so a reconnect gets again the lines of that second: this remembers the time of the last line
// delivered and how many lines carried that very time, and skips exactly those on the way back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::kube {

// An RFC 3339 time ("2026-12-13T15:00:01.123456789Z", offsets allowed) in nanoseconds since the
// epoch; nothing when the text is not one.
std::optional<std::int64_t> parse_log_time(std::string_view text);
// A time as sinceTime takes it: whole seconds, UTC ("2026-12-13T15:00:01Z").
std::string log_time_to_second(std::int64_t nanoseconds);

// A line to deliver: its text (line feed included) and the server's time stamp before it.
struct StampedLine {
    std::string_view text;
    std::string_view stamp{};          // as the server wrote it; empty when the line had none
    std::optional<std::int64_t> time{};  // the stamp in nanoseconds since the epoch
};

class LogResume {
public:
    // One whole line as the server sent it (time stamp, space, text, line feed). Returns the
    // text and its stamp, or nothing when the line was delivered before. A line without a time
    // stamp (a piece of an over-long line) is delivered as it is.
    std::optional<StampedLine> accept(std::string_view line);

    // The stream is asked for again from since_time(): what was delivered is skipped.
    void resume();
    // The stream's start of the span when nothing has been delivered yet.
    void set_start(std::int64_t nanoseconds) { start_ = nanoseconds; }
    // sinceTime for the next request: the second of the last line delivered (or of the start).
    std::optional<std::string> since_time() const;
    bool delivered_any() const { return last_.has_value(); }

private:
    std::optional<std::int64_t> last_;
    std::optional<std::int64_t> start_;
    std::size_t count_at_last_ = 0;
    bool replaying_ = false;
    std::size_t skip_at_last_ = 0;
};

}  // namespace corvane::kube

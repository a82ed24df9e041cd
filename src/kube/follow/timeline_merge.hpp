#pragma once
// One timeline out of the log streams of a tab, ordered by the server's time stamps. Each stream
// delivers its lines in its own order, but the streams arrive side by side: the history of each
// comes in one burst, live lines as their containers write them. A line is shown once every
// other stream has passed its time (delivered a line at that time or later), or once it has
// waited the hold-back, so that a quiet stream delays the tab by that much at most; a stream
// resumed after a cut is waited for the same way, so that what it sends again takes its place.
// While a new stream's log has been asked for and nothing came yet, the others wait for it
// (bounded), so that its history takes its place among theirs. Lines with the same time keep
// their order within a stream, and arrival order across streams.
//
// With one stream its lines pass at once: a tab of one container is shown as it arrives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace corvane::kube {

class TimelineMerge {
public:
    using Clock = std::chrono::steady_clock;

    // How long a line waits for the other streams to pass its time.
    static constexpr std::chrono::milliseconds HOLD_BACK{250};
    // How long a line waits at most for a stream whose log was asked for and not answered.
    static constexpr std::chrono::milliseconds AWAIT_LIMIT{2000};
    // Held beyond this many bytes, the earliest lines go without waiting: the merge is a window,
    // not a second copy of a slow tab's backlog.
    static constexpr std::size_t HOLD_LIMIT = 16 * 1024 * 1024;

    explicit TimelineMerge(std::chrono::milliseconds hold_back = HOLD_BACK,
                           std::chrono::milliseconds await_limit = AWAIT_LIMIT)
        : hold_back_(hold_back), await_limit_(await_limit) {}

    // The stream's log was asked for: what it sends first (its history) is waited for.
    void awaiting(const std::string& stream, Clock::time_point now);
    // Its answer or its first lines came (or its request ended without one): the rest of what
    // it sends first follows promptly.
    void answered(const std::string& stream, Clock::time_point now);
    // The stream is no longer part of the tab; the lines it delivered are still shown.
    void leave(const std::string& stream);

    // One line (line feed included) stamped `time` by the server, taken from the stream at
    // `arrived`. A line without a stamp (a piece of an over-long line) follows its stream's last.
    void add(const std::string& stream, std::optional<std::int64_t> time, std::string line, Clock::time_point arrived);

    // Appends the lines due at `now` in time order, stopping once `out` holds `limit` bytes.
    void release(Clock::time_point now, std::string& out, std::size_t limit);

    std::size_t held_bytes() const { return held_bytes_; }
    // Streams taking part.
    std::size_t members() const;

private:
    struct Line {
        std::int64_t time;
        std::uint64_t seq;
        Clock::time_point arrived;
        std::string text;
    };
    struct Stream {
        std::deque<Line> lines;
        std::optional<std::int64_t> passed;  // the latest time it delivered
        std::optional<Clock::time_point> awaited_since;
        bool member = true;
    };

    bool due(const std::string& key, const Line& line, Clock::time_point now) const;

    std::chrono::milliseconds hold_back_;
    std::chrono::milliseconds await_limit_;
    std::map<std::string, Stream> streams_;
    std::optional<Clock::time_point> last_answer_;
    std::uint64_t next_seq_ = 0;
    std::size_t held_bytes_ = 0;
};

}  // namespace corvane::kube

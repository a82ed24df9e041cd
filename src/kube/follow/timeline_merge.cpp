/*
 * Merges a tab's streams by server time. add queues a line in its Stream and raises the stream's
 * passed time. awaiting, answered and first lines set last_answer_. release takes the earliest
 * head across all streams while due allows it. leave makes a stream a non-member whose held lines
 * still drain.
 */
#include "kube/follow/timeline_merge.hpp"

#include <algorithm>

namespace corvane::kube {

void TimelineMerge::awaiting(const std::string& stream, Clock::time_point now) {
    Stream& s = streams_[stream];
    s.member = true;
    // A second call restarts the wait, also for a stream that already delivered lines.
    s.awaited_since = now;
}

void TimelineMerge::answered(const std::string& stream, Clock::time_point now) {
    auto it = streams_.find(stream);
    // Only an awaited stream moves last_answer_. An unknown stream or a repeated answer changes
    // nothing.
    if (it == streams_.end() || !it->second.awaited_since) return;
    it->second.awaited_since.reset();
    // What it sends first (its history, what it missed) arrives just after the answer: the
    // others' lines wait for it from here.
    last_answer_ = now;
}

void TimelineMerge::leave(const std::string& stream) {
    auto it = streams_.find(stream);
    if (it == streams_.end()) return;
    // A stream with held lines stays as a non-member that holds no one back, and release erases it
    // after its last line.
    if (it->second.lines.empty())
        streams_.erase(it);
    else
        it->second.member = false;
}

std::size_t TimelineMerge::members() const {
    return static_cast<std::size_t>(
        std::count_if(streams_.begin(), streams_.end(), [](const auto& kv) { return kv.second.member; }));
}

void TimelineMerge::add(const std::string& stream, std::optional<std::int64_t> time, std::string line,
                        Clock::time_point arrived) {
    Stream& s = streams_[stream];
    s.member = true;
    if (s.awaited_since) {
        // Its first lines: a server may send the answer only with them.
        s.awaited_since.reset();
        last_answer_ = last_answer_ ? std::max(*last_answer_, arrived) : arrived;
    }
    // Example: after a line at 120, a line stamped 90 gets 120. An unstamped line gets passed, or
    // 0 before any line.
    std::int64_t at = time.value_or(s.passed.value_or(0));
    // A stream's lines keep their order even if its stamps went back.
    if (!s.lines.empty()) at = std::max(at, s.lines.back().time);
    s.passed = std::max(at, s.passed.value_or(at));
    held_bytes_ += line.size();
    s.lines.push_back(Line{at, next_seq_++, arrived, std::move(line)});
}

bool TimelineMerge::due(const std::string& key, const Line& line, Clock::time_point now) const {
    if (held_bytes_ > HOLD_LIMIT) return true;
    bool passed = true;
    bool awaited = false;
    for (const auto& [other, s] : streams_) {
        // The line's own stream and non-members are skipped, so with no other member the line is
        // due at once.
        if (other == key || !s.member) continue;
        if (!s.passed || *s.passed < line.time) passed = false;
        if (s.awaited_since && now - *s.awaited_since < await_limit_) awaited = true;
    }
    if (passed) return true;
    auto latest = line.arrived + await_limit_;
    if (awaited) return now >= latest;
    // Example with the defaults: a line that arrived at t=0 after an answer at 100 ms is due at
    // 350 ms, and never later than arrival plus 2000 ms.
    auto from = last_answer_ ? std::max(line.arrived, *last_answer_) : line.arrived;
    return now >= std::min(from + hold_back_, latest);
}

void TimelineMerge::release(Clock::time_point now, std::string& out, std::size_t limit) {
    while (out.size() < limit) {
        // The earliest head of all streams; ties go to the line taken first.
        Stream* first = nullptr;
        const std::string* first_key = nullptr;
        for (auto& [key, s] : streams_) {
            if (s.lines.empty()) continue;
            const Line& head = s.lines.front();
            if (!first || head.time < first->lines.front().time ||
                (head.time == first->lines.front().time && head.seq < first->lines.front().seq)) {
                first = &s;
                first_key = &key;
            }
        }
        // An earliest head that is not due blocks every later line, which keeps the output in time
        // order.
        if (!first || !due(*first_key, first->lines.front(), now)) return;
        Line& line = first->lines.front();
        held_bytes_ -= line.text.size();
        if (out.empty())
            out = std::move(line.text);
        else
            out += line.text;
        first->lines.pop_front();
        if (first->lines.empty() && !first->member) streams_.erase(*first_key);
    }
}

}  // namespace corvane::kube

// Where a container's stream left off: lines fed one by one as the server sends them, across
// reconnects that start again at a whole second.

#include "kube/follow/log_resume.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane::kube;

TEST(LogTime, ParsesTheServersStampsAndTakesSinceTimeToTheSecond) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ns;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-13T15:00:01Z", 1'797'174'001'000'000'000},
        {"2026-12-13T15:00:01.5Z", 1'797'174'001'500'000'000},
        {"2026-12-13T15:00:01.123456789Z", 1'797'174'001'123'456'789},
        {"2026-12-13T16:00:01.1+01:00", 1'797'174'001'100'000'000},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000'000'000},
        {"2026-12-13 15:00:01Z", std::nullopt},
        {"2026-12-13T15:00:01", std::nullopt},
        {"2026-12-13T15:00:01.Z", std::nullopt},
        {"2026-13-13T15:00:01Z", std::nullopt},
        {"hello", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_log_time(c.text), c.ns) << c.text;
        if (c.ns) {
            EXPECT_EQ(parse_log_time(log_time_to_second(*c.ns)), *c.ns / 1'000'000'000 * 1'000'000'000) << c.text;
        }
    }
    EXPECT_EQ(log_time_to_second(1'797'174'001'999'999'999), "2026-12-13T15:00:01Z");
}

// Each step: "+LINE" a line arrives, "resume" the stream is asked for again. The delivered text
// is collected.
TEST(LogResume, AReconnectSkipsExactlyWhatWasDeliveredAndNothingMore) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string delivered;
        std::optional<std::string> since;
    } cases[] = {
        {"first connection delivers all, time stamps removed",
         {"+2026-12-13T15:00:01.1Z a\n", "+2026-12-13T15:00:02.1Z b\n"}, "a\nb\n", "2026-12-13T15:00:02Z"},
        {"the replayed second is skipped up to the last line",
         {"+2026-12-13T15:00:01.1Z a\n", "+2026-12-13T15:00:01.2Z b\n", "resume", "+2026-12-13T15:00:01.1Z a\n",
          "+2026-12-13T15:00:01.2Z b\n", "+2026-12-13T15:00:01.3Z c\n"},
         "a\nb\nc\n", "2026-12-13T15:00:01Z"},
        {"lines sharing one time stamp: only as many as were delivered are skipped",
         {"+2026-12-13T15:00:01Z x\n", "+2026-12-13T15:00:01Z x\n", "resume", "+2026-12-13T15:00:01Z x\n",
          "+2026-12-13T15:00:01Z x\n", "+2026-12-13T15:00:01Z x\n"},
         "x\nx\nx\n", "2026-12-13T15:00:01Z"},
        {"two reconnects in a row",
         {"+2026-12-13T15:00:01.1Z a\n", "resume", "resume", "+2026-12-13T15:00:01.1Z a\n", "+2026-12-13T15:00:03Z b\n"},
         "a\nb\n", "2026-12-13T15:00:03Z"},
        {"a new instance's later lines all arrive",
         {"+2026-12-13T15:00:05Z old\n", "resume", "+2026-12-13T15:00:09Z new\n"}, "old\nnew\n",
         "2026-12-13T15:00:09Z"},
        {"a line without a time stamp passes as it is", {"+no stamp\n"}, "no stamp\n", std::nullopt},
        {"nothing delivered: nothing to skip", {"resume", "+2026-12-13T15:00:01Z a\n"}, "a\n", "2026-12-13T15:00:01Z"},
    };
    for (const auto& c : cases) {
        LogResume resume;
        std::string delivered;
        for (const auto& step : c.steps) {
            if (step == "resume") {
                resume.resume();
            } else if (auto text = resume.accept(std::string_view(step).substr(1))) {
                delivered += text->text;
            }
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
        EXPECT_EQ(resume.since_time(), c.since) << c.name;
    }
}

#include "kube/follow/pod_line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::kube::pod_label;
using corvane::kube::pod_prefix;
using corvane::kube::PodLineFramer;

namespace {

// Feeds `pieces` one after the other and ends the stream.
std::string frame(const std::string& prefix, const std::vector<std::string>& pieces) {
    PodLineFramer framer(prefix);
    std::string out;
    for (const auto& piece : pieces) out += framer.push(piece);
    return out + framer.finish();
}

}  // namespace

TEST(PodLineFramer, LabelsAndPrefixes) {
    struct Case {
        const char* pod;
        const char* label;
    };
    for (const auto& c : {Case{"web-7d9f-x2k4p", "x2k4p"}, Case{"web", "web"}, Case{"web-", ""}, Case{"-a", "a"},
                          Case{"", ""}}) {
        EXPECT_EQ(pod_label(c.pod), c.label) << c.pod;
        EXPECT_EQ(pod_prefix(c.pod), std::string("[") + c.label + "]\t") << c.pod;
    }
}

TEST(PodLineFramer, EverySplitGivesTheSameWholeLines) {
    // Multi-byte characters (2, 3 and 4 bytes), CR LF, an empty line and a last line without a
    // line feed: wherever the network cuts the bytes, the same lines come out, each prefixed once.
    const std::string text = "caf\xC3\xA9 started\r\n\nERROR \xE2\x82\xAC 12\n\xF0\x9F\x98\x80 ok\nlast";
    const std::string expected_plain = text + "\n";
    const std::string expected_prefixed =
        "[a]\tcaf\xC3\xA9 started\r\n[a]\t\n[a]\tERROR \xE2\x82\xAC 12\n[a]\t\xF0\x9F\x98\x80 ok\n[a]\tlast\n";
    for (std::size_t i = 0; i <= text.size(); ++i) {
        for (std::size_t j = i; j <= text.size(); ++j) {
            std::vector<std::string> pieces{text.substr(0, i), text.substr(i, j - i), text.substr(j)};
            ASSERT_EQ(frame("", pieces), expected_plain) << "cut at " << i << ", " << j;
            ASSERT_EQ(frame("[a]\t", pieces), expected_prefixed) << "cut at " << i << ", " << j;
        }
    }
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    EXPECT_EQ(frame("[a]\t", bytes), expected_prefixed);
}

TEST(PodLineFramer, PassesOnlyCompleteLinesUntilTheEnd) {
    PodLineFramer framer("[p]\t");
    EXPECT_EQ(framer.push("one\ntw"), "[p]\tone\n");
    EXPECT_EQ(framer.push("o"), "");
    EXPECT_EQ(framer.pending(), 3u);
    EXPECT_EQ(framer.push("\n\n"), "[p]\ttwo\n[p]\t\n");
    EXPECT_EQ(framer.finish(), "");  // nothing left: no extra line
}

TEST(PodLineFramer, AnEndlessLineIsPassedOnInBoundedPiecesAtCharacterBoundaries) {
    PodLineFramer framer("[p]\t");
    // 'x' then 3-byte characters, so that the limit falls inside a character.
    std::string line = "x";
    while (line.size() < PodLineFramer::MAX_LINE + 100) line += "\xE2\x82\xAC";
    std::string out;
    for (std::size_t at = 0; at < line.size(); at += 4096) out += framer.push(std::string_view(line).substr(at, 4096));
    EXPECT_LE(framer.pending(), PodLineFramer::MAX_LINE);
    out += framer.push("\n");
    auto first_nl = out.find('\n');
    ASSERT_NE(first_nl, std::string::npos);
    std::string first = out.substr(4, first_nl - 4);
    EXPECT_LE(first.size(), PodLineFramer::MAX_LINE);
    EXPECT_EQ((first.size() - 1) % 3, 0u) << "cut inside a character";
    EXPECT_EQ(out.substr(first_nl + 1, 4), "[p]\t");  // the rest is a line of its own, prefixed
    std::string joined = first + out.substr(first_nl + 5, out.size() - first_nl - 6);
    EXPECT_EQ(joined, line);
}

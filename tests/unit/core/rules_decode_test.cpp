#include "rules/decode_data.hpp"
#include "reference/decode_data_reference.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::string decoded(std::string_view bytes) {
    auto result = decode_data(bytes);
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    return std::get<std::string>(result);
}

using namespace std::string_literals;

TEST(RulesDecode, CleansLineEndsControlBytesAndInvalidSequences) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n\rd\n", "a\nb\nc\nd\n"},
        {"ab\xFF" "c\n", "abc\n"},
        {"\x1b[31mERROR\x1b[0m\n", "ERROR\n"},
        {"a\0b\0\n"s, "ab\n"},
        // The steps run one after another: "\n\r" first, then "\r\n", then lone "\r".
        {"x\r\n\ry", "x\ny"},
        {"x\n\r\n\ry", "x\n\ny"},
        {"x\n\r\ry", "x\n\ny"},
        {"x\r\r\ny", "x\n\ny"},
        {"x\r\n\r\ny", "x\n\ny"},
        // NUL and invalid bytes go first, so they do not separate a CR from its LF; escape
        // sequences go after the line ends, so a lone ESC does.
        {"x\r\0\ny"s, "x\ny"},
        {"x\r\xFE\ny", "x\ny"},
        {"x\r\x1b\ny", "x\n\ny"},
        // U+2029 (paragraph separator), where the text view starts a line, is a line end of its
        // own, after the CR and LF steps; U+2028 stays.
        {"first\u2029half\n", "first\nhalf\n"},
        {"x\u2029\ry\r\u2029\nz", "x\n\ny\n\n\nz"},
        {"x\n\u2029\r\ny", "x\n\n\ny"},
        {"a\u2028b\xE2\x80\n", "a\u2028b\n"},
        // Invalid sequences at the start, in the middle, at the end and cut off by the end.
        {"\x80\xBFok", "ok"},
        {"caf\xC3\xA9 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 ok", "caf\xC3\xA9    ok"},  // overlong, surrogate, > U+10FFFF
        {"ok\xE2\x82", "ok"},
        {"ok\xF0\x9F\x98", "ok"},
        {"\xE2\x82\xACok\xF0\x9F\x98\x80", "\xE2\x82\xACok\xF0\x9F\x98\x80"},
        {"", ""},
        {"\r", "\n"},
        {"\0\0"s, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(decode_data_reference(c.in), c.out) << testing::PrintToString(c.in);
    }
}

// Escape sequences go whole; what cannot continue one ends it and stays.
TEST(RulesDecode, RemovesWholeEscapeSequences) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // SGR in its forms: reset, several parameters, 256 and 24-bit colours, colon sub-parameters.
        {"\x1b[mA\x1b[0mB\x1b[1;31mC\x1b[38;5;196mD\x1b[48;2;10;20;30mE\x1b[38:2::1:2:3mF\n", "ABCDEF\n"},
        // Other CSI: cursor moves and erases, private parameters, intermediates, any final byte.
        {"a\x1b[2Kb\x1b[10;20Hc\x1b[?25ld\x1b[?1049he\x1b[1 qf\x1b[>4;2mg\x1b[~h", "abcdefgh"},
        // OSC ended by BEL or by ESC \ (ST), with text and UTF-8 inside; other control strings.
        {"\x1b]0;title\x07x\x1b]8;;http://h/\x1b\\link\x1b]8;;\x1b\\y", "xlinky"},
        {"\x1b]2;caf\xC3\xA9 \xE2\x9C\x85\x07ok", "ok"},
        {"\x1bPq#0;2;0;0;0\x1b\\a\x1b_app\x07" "b\x1b^pm\x1b\\c\x1bXsos\x07" "d", "abcd"},
        // An ESC inside a control string ends it and starts a sequence of its own.
        {"\x1b]0;t\x1b[31mred", "red"},
        // Two-byte escapes and escapes with intermediates.
        {"a\x1b" "7b\x1b" "8c\x1b" "cd\x1bMe\x1b=f\x1b(Bg\x1b)0h\x1b#8i", "abcdefghi"},
        // A lone ESC: at a line end, at the end, before a character that starts no escape.
        {"a\x1b\nb\x1b", "a\nb"},
        {"a\x1b\x1b[1mb", "ab"},
        {"a\x1b\tb\x1b\xC3\xA9" "c\x1b\x7f", "a\tb\xC3\xA9" "c\x7f"},
        // Cut by a line end (LF, CR, U+2029) or by a byte that cannot continue it.
        {"a\x1b[31\nb", "a\nb"},
        {"a\x1b[31\r\nb", "a\nb"},
        {"a\x1b]0;title\nb", "a\nb"},
        {"a\x1b]0;ti\u2029b", "a\nb"},
        {"a\x1b[31\xC3\xA9" "b", "a\xC3\xA9" "b"},
        {"a\x1b[1\tb", "a\tb"},
        {"a\x1b(\nb", "a\nb"},
        {"a\x1b[", "a"},
        // NUL and invalid bytes inside a sequence are removed first: they do not cut it.
        {"a\x1b[3\0" "1mb"s, "ab"},
        {"a\x1b\xFF[31mb", "ab"},
        {"a\x1b]0;t\xFF\0itle\x07" "b"s, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(decode_data_reference(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(RulesDecode, CleanTextComesBackUnchanged) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "2024-06-01T08:00:00.000Z INFO  [main] Grüße, 日本語 ✅ line " + std::to_string(i) + "\n";
    EXPECT_EQ(decoded(text), text);
    // A special byte far behind a long clean part, right after a line feed.
    EXPECT_EQ(decoded(text + "\rend"), text + "end");
    EXPECT_EQ(decoded(text + "\xFF\rend"), text + "end");
}

// Random byte soup rich in the bytes that matter, against the literal step-by-step version.
TEST(RulesDecode, MatchesStepByStepReferenceOnRandomInput) {
    const std::string pieces[] = {"\n", "\r", "\r\n", "\n\r", "\0"s, "\x1b", "a", "bc ", "\xC3\xA9", "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE2\x82", "\x80", "\xED\xA0\x80", "\xC0\x80",
                                  "\xE2\x80\xA9", "\xE2\x80", "[", "]", "31", ";", "m", "\x07", "\\", "(", " ", "P",
                                  "\x1b[1;31m", "\x1b]0;t", "\x1b\\", "\x1b[0m",
                                  "plain text of a log line "};
    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) in += pieces[pick(rng)];
        const std::string out = decoded(in);
        ASSERT_EQ(out, decode_data_reference(in)) << testing::PrintToString(in);
        ASSERT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr));
        ASSERT_EQ(out.find_first_of("\r\x1b"s + '\0'), std::string::npos);
        ASSERT_EQ(out.find("\u2029"), std::string::npos);
    }
}

// Clean text is skipped in blocks of several bytes: put each byte sequence that needs attention
// at every offset of a long line, so that it falls at the start, inside and across the end of a
// block, and into the last few bytes that do not fill one.
TEST(RulesDecode, MatchesStepByStepReferenceAtEveryOffset) {
    const std::string pieces[] = {"\r\n", "\n\r", "\r", "\0"s, "\x1b", "\xFF", "\xC3\xA9", "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80", "\xE2\x82", "\xC3", "\n\r\n\r", "\r\x1b\n", "\xE2\x80\xA9",
                                  "\x1b[1;31m", "\x1b]0;title\x07", "\x1b[38;5"};
    const std::string line(150, 'a');
    for (const auto& piece : pieces) {
        for (std::size_t at = 0; at <= line.size(); ++at) {
            for (const std::string& tail : {""s, "\n"s, "\xC3\xA9tail\r\n"s}) {
                const std::string in = line.substr(0, at) + piece + line.substr(at) + tail;
                ASSERT_EQ(decoded(in), decode_data_reference(in)) << testing::PrintToString(in);
            }
        }
    }
    // Multi-byte characters back to back over several blocks, then one damaged at each offset.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xE6\x97\xA5\xC3\xA9";
    ASSERT_EQ(decoded(wide), wide);
    for (std::size_t at = 0; at < wide.size(); ++at) {
        std::string in = wide;
        in[at] = '\xFF';
        ASSERT_EQ(decoded(in), decode_data_reference(in)) << at;
    }
}

// A log full of colour codes is decoded a block of 64 bytes at a time where the processor can:
// after a first sequence, put each piece that needs care at every place of the blocks that follow
// it (across a block's end too), after plain text and after a line feed.
TEST(RulesDecode, ColouredTextMatchesStepByStepAtEveryPlaceOfABlock) {
    const std::string pieces[] = {"\x1b[1;31m", "\x1b[38;5;102m", "\x1b[", "\x1b[12\n", "\x1b[1\x1b[2m", "\x1b[m\x1b[0m",
                                  "\r\n", "\n\r", "\r", "\xC3\xA9", "\xE2\x80\xA9", "\xFF", "\0"s, "\x1b[3\0" "1m"s,
                                  "\x1b[\xC3\xA9m", "\x1b]0;t\x07", "\x1b(B", "\x1b[?25h", "\x1b\x1b[m", "\x1b",
                                  "\x1b[" + std::string(70, ';') + "m"};
    for (const auto& piece : pieces) {
        for (std::size_t at = 0; at < 140; ++at) {
            for (const std::string& before : {""s, "\n"s, "\n\n"s}) {
                const std::string in = "\x1b[0m" + std::string(at, 'a') + before + piece + "\x1b[32mok\x1b[0m" +
                                       std::string(150, 'b') + "\n";
                ASSERT_EQ(decoded(in), decode_data_reference(in)) << testing::PrintToString(in);
            }
        }
    }
}

// The owned-buffer form gives the same results, and clean text comes back in the same buffer.
TEST(RulesDecode, OwnedBufferIsDecodedInPlace) {
    std::string clean(100000, 'x');
    const char* buffer = clean.data();
    std::string out = std::get<std::string>(decode_data(std::move(clean)));
    EXPECT_EQ(out.data(), buffer);
    EXPECT_EQ(out, std::string(100000, 'x'));

    for (const std::string& in : {"a\r\nb\rc\n\rd\n"s, "\x1b[31mERROR\x1b[0m\n"s, "x\r\0\ny"s, std::string(70, 'z') + "\xFF\r\n"}) {
        std::string owned = in;
        EXPECT_EQ(std::get<std::string>(decode_data(std::move(owned))), decode_data_reference(in))
            << testing::PrintToString(in);
    }
}

// Every way of scanning for bytes that need work finds the same clean front part, whatever
// the processor running the tests would pick for decoding.
TEST(RulesDecode, EveryScanFindsTheSameCleanPart) {
    const std::string pieces[] = {"\r", "\0"s, "\x1b", "\xFF", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xE2\x82", "\xED\xA0\x80", "\n", "\xE2\x80\xA9"};
    std::vector<std::string> inputs;
    const std::string line(150, 'a');
    for (const auto& piece : pieces) {
        for (std::size_t at = 0; at <= line.size(); ++at) {
            // A character cut short by the end of the input, too.
            inputs.push_back(line.substr(0, at) + piece + line.substr(at));
            inputs.push_back(line.substr(0, at) + piece);
        }
    }
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xE6\x97\xA5\xC3\xA9";
    for (std::size_t at = 0; at < wide.size(); ++at) {
        inputs.push_back(wide.substr(0, at) + "\r" + wide.substr(at));
        inputs.push_back(wide.substr(0, at));
    }
    using detail::Scan;
    for (const Scan scan : {Scan::Sse2, Scan::Avx2}) {
        if (!detail::scan_available(scan)) continue;
        for (const auto& in : inputs)
            ASSERT_EQ(detail::plain_prefix(in, scan), detail::plain_prefix(in, Scan::Words))
                << static_cast<int>(scan) << " " << testing::PrintToString(in);
    }
}

// A log full of colour codes, as the fast path for them meets it: sequences of every length
// between stretches of every length (short ones after the text has shrunk, one that ends at the
// buffer's end), among sequences it leaves to the general path (NUL, non-ASCII or a line end
// inside, other escapes, a private parameter). The text is the step-by-step decoding's, and each
// SGR sequence is noted where its text starts, with its parameters.
TEST(RulesDecode, ColouredLogDecodesAsStepByStepWithItsMarks) {
    std::mt19937 rng(99);
    int with_marks_checked = 0;
    const std::string odd[] = {"\x1b[3\0" "1m"s, "\x1b[\xC3\xA9m", "\x1b[31\n", "\x1b[2K", "\x1b]0;t\x07", "\x1b(B", "\x1b[?25h",
                               "\x1b", "\r\n", "\xE2\x80\xA9", "\xFF"};
    for (int round = 0; round < 300; ++round) {
        std::string in;
        std::vector<std::pair<std::size_t, std::string>> marks;  // where in `in`, parameters
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            const unsigned kind = rng() % 40;
            if (kind < 20) {
                std::string parameters;
                const std::size_t length = rng() % 34;
                for (std::size_t k = 0; k < length; ++k) parameters += "0123456789;:"[rng() % 12];
                marks.emplace_back(in.size(), parameters);
                in += "\x1b[" + parameters + "m";
            } else if (kind < 39) {
                const std::size_t length = rng() % 45;
                for (std::size_t k = 0; k < length; ++k) in += "abcdefgh  \n"[rng() % 11];
                if (rng() % 4 == 0) in += "\xC3\xA9";
            } else {
                in += odd[rng() % std::size(odd)];
            }
        }
        std::string owned = in;
        SgrMarks noted;
        const std::string out = std::get<std::string>(decode_data(std::move(owned), noted));
        ASSERT_EQ(out, decode_data_reference(in)) << testing::PrintToString(in);
        bool escapes = false;
        std::string again = in;
        EXPECT_EQ(std::get<std::string>(decode_data(std::move(again), escapes)), out);
        EXPECT_EQ(escapes, in.find('\x1b') != std::string::npos);
        // Without the odd sequences (which may join or cut their neighbours), every SGR
        // sequence is noted at the length of the text before it.
        if (in.find_first_of("\0\r\xE2\xFF"s) != std::string::npos || in.find("\x1b[2K") != std::string::npos ||
            in.find("\x1b]") != std::string::npos || in.find("\x1b(") != std::string::npos ||
            in.find("\x1b[?") != std::string::npos || in.find("\x1b[31\n") != std::string::npos ||
            in.find("\x1b[\xC3") != std::string::npos || in.find("\x1b\x1b") != std::string::npos)
            continue;
        ++with_marks_checked;
        ASSERT_EQ(noted.marks.size(), marks.size()) << testing::PrintToString(in);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(noted.marks[i].at, decode_data_reference(in.substr(0, marks[i].first)).size());
            EXPECT_EQ(noted.parameters_of(noted.marks[i]), marks[i].second);
        }
    }
    EXPECT_GT(with_marks_checked, 100);
    bool escapes = true;
    (void)decode_data("plain text\n"s, escapes);
    EXPECT_FALSE(escapes);
}

}  // namespace
}  // namespace corvane

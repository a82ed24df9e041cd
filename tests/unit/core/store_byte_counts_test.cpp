#include "rules/line_format.hpp"
#include "rules/search.hpp"
#include "store/byte_counts.hpp"
#include "store/span_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Texts whose line feeds fall on every side of the sixteen-byte blocks, and more feeds in a row
// than a block's byte counters hold.
std::vector<std::string> line_feed_texts() {
    std::vector<std::string> texts = {"", "\n", "a", "a\n", "\na\n", "a\n\nb\n", "a\nb", "a\n\n"};
    for (std::size_t at : {14u, 15u, 16u, 17u, 31u, 32u}) {
        std::string text(40, 'x');
        text[at] = '\n';
        texts.push_back(text + "\n");
        text[at + 1] = '\n';  // an empty line across or within a block
        texts.push_back(text + "\n");
    }
    texts.push_back(std::string(5000, '\n'));
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        std::string text(static_cast<std::size_t>(random() % 9000), 'y');
        for (char& c : text)
            if (random() % 23 == 0) c = '\n';
        texts.push_back(text);
    }
    return texts;
}

TEST(LineFeeds, CountsThemAndFindsAnEmptyLineAsABytewiseScanDoes) {
    for (const std::string& text : line_feed_texts()) {
        const LineFeeds feeds = scan_line_feeds(text);
        EXPECT_EQ(feeds.count, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'))) << text.size();
        const bool empty_line = text.starts_with('\n') || text.find("\n\n") != std::string::npos;
        EXPECT_EQ(feeds.empty_line, empty_line) << text.size();
    }
}

TEST(ByteCounts, CountsCharactersAsABytewiseScanDoes) {
    // Bytes on each side of the continuation range (0x80 to 0xBF), in texts of every length around
    // a block and longer than a block's counters hold.
    const unsigned char kinds[] = {'a', 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xFF};
    std::mt19937 random(11);
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 33u, 5000u}) {
        std::string text(size, ' ');
        for (char& c : text) c = static_cast<char>(kinds[random() % std::size(kinds)]);
        std::uint64_t chars = 0;
        for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
        EXPECT_EQ(count_chars(text), chars) << size;
    }
    EXPECT_EQ(count_chars(std::string(5000, '\x80')), 0u);
}

TEST(LineFeeds, TextDecodedAgainIsTheSearchsTextWithItsLineCount) {
    for (const std::string& bytes : line_feed_texts()) {
        std::string expected = search(decode_lines(std::string(bytes), nullptr, false).text, {}).text;
        std::size_t lines = 0;
        EXPECT_EQ(decoded_lines(std::string(bytes), nullptr, nullptr, &lines), expected) << bytes.size();
        EXPECT_EQ(lines, static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'))) << bytes.size();
    }
}

}  // namespace
}  // namespace corvane

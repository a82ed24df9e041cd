#pragma once
// Counts over a text's bytes, in one pass sixteen bytes at a time: the lines and characters of
// the text a tab takes in or reads again from its file, where a byte-by-byte loop would be what
// the load waits for.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

struct LineFeeds {
    std::size_t count = 0;
    // A line feed at the text's start or right after another: the text has an empty line.
    bool empty_line = false;
};

LineFeeds scan_line_feeds(std::string_view text);

// The number of UTF-8 characters in `text` (its bytes that are not continuation bytes).
std::uint64_t count_chars(std::string_view text);

}  // namespace corvane

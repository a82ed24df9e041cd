#pragma once
// The line feeds of a text, counted in one pass over it sixteen bytes at a time: how a chunk's
// text read again from its file is checked against its index, and how text that has no empty line
// to drop is told apart at once.

#include <cstddef>
#include <string_view>

namespace corvane {

struct LineFeeds {
    std::size_t count = 0;
    // A line feed at the text's start or right after another: the text has an empty line.
    bool empty_line = false;
};

LineFeeds scan_line_feeds(std::string_view text);

}  // namespace corvane

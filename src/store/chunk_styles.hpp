#pragma once
// The colours of a chunk's text of its own (its SGR codes, a record's level), kept beside the
// chunk while its text may be let go and decoded again. A chunk without them costs one pointer;
// a styled stretch costs about four bytes (its line, start, length and style as small numbers
// one after the other, each style kept once per chunk), with a mark every few dozen stretches to
// find a line's without reading them all.

#include "rules/sgr_styles.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

class ChunkStyles {
public:
    // Adds a stretch of line `line` of the chunk; lines come in ascending order, and the
    // stretches of a line from left to right.
    void add(std::uint32_t line, std::uint32_t start, std::uint32_t end, const TextStyle& style);
    // The stretches of line `line`, in order.
    std::vector<StyleSpan> line(std::uint32_t line) const;
    bool empty() const { return !data_; }
    // Bytes held, for tests and benchmarks.
    std::size_t memory() const;

private:
    // Where reading may start: before stretch number MARK_EVERY * k, with what came before it.
    struct Mark {
        std::uint32_t line = 0;  // of the stretch before
        std::uint32_t end = 0;   // of the stretch before
        std::uint32_t at = 0;    // in bytes
    };
    struct Data {
        std::vector<std::uint8_t> bytes;
        std::vector<Mark> marks;
        std::vector<TextStyle> styles;
        std::uint32_t count = 0;
        Mark last{};
    };
    static constexpr std::uint32_t MARK_EVERY = 32;
    std::unique_ptr<Data> data_;
};

}  // namespace corvane

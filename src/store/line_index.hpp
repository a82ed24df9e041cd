#pragma once
// What a chunk knows of its lines without their text: where each starts, the characters before
// every CHAR_MARK_LINES-th line, and the lines whose characters are not all one byte, with their
// count. Packed (line lengths, compressed), it takes a few bits a line instead of about a byte
// and a quarter: the form a chunk of a tab's temporary file keeps while its text is on disk.

#include "store/line_offsets.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class LineIndex {
public:
    static constexpr std::size_t CHAR_MARK_LINES = 32;
    struct WideLine {
        std::uint32_t line = 0;
        std::uint32_t chars = 0;
    };

    // Adds the next line, starting at byte `start`, of `bytes` bytes and `chars` characters (its
    // line feed not counted), after `chars_before` characters.
    void add_line(std::uint32_t start, std::size_t bytes, std::uint64_t chars, std::uint64_t chars_before);
    std::size_t size() const { return starts_.size(); }
    const LineOffsets& starts() const { return starts_; }
    // Characters before line i * CHAR_MARK_LINES.
    std::uint32_t char_mark(std::size_t i) const { return char_marks_[i]; }
    // Ascending by line.
    const std::vector<WideLine>& wide_lines() const { return wide_lines_; }
    void shrink_to_fit();
    std::size_t memory_bytes() const;

    // The index compressed: each line's length, and the wide lines.
    std::string pack() const;
    // An index packed by pack(); nullopt for bytes that are not one.
    static std::optional<LineIndex> unpack(std::string_view packed);

private:
    LineOffsets starts_;
    std::vector<std::uint32_t> char_marks_;
    std::vector<WideLine> wide_lines_;
};

}  // namespace corvane

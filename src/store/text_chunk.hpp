#pragma once
// A piece of a tab's text: whole decoded lines, each ended by a line feed, with the index of
// where each line starts. Once sealed a chunk never changes, so it can be shared with the
// ingestion task (a re-search) without a copy and without a lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class TextChunk {
public:
    // `first_line` and `first_char` place the chunk in the whole text ever received.
    TextChunk(std::uint64_t first_line, std::uint64_t first_char) : first_line_(first_line), first_char_(first_char) {}

    // Appends whole lines (each ended by a line feed; a missing last one is added). Only while
    // the chunk is not shared yet.
    void append(std::string_view lines);
    // Makes `lines` (whole lines) the text of this empty chunk without copying them.
    void adopt(std::string&& lines);
    // Room for about `bytes` of text, so that appends do not move what is there.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    // No more lines will come: gives back the room kept for them.
    void finish();

    std::uint64_t first_line() const { return first_line_; }
    std::uint64_t end_line() const { return first_line_ + line_starts_.size(); }
    std::size_t line_count() const { return line_starts_.size(); }
    std::uint64_t first_char() const { return first_char_; }
    std::uint64_t char_count() const { return char_count_; }
    std::size_t byte_size() const { return text_.size(); }
    // The longest line's length in bytes.
    std::size_t max_line_bytes() const { return max_line_bytes_; }

    // Line i of the chunk (0-based, i < line_count()) without its line feed.
    std::string_view line(std::size_t i) const;
    // The chunk's text, line feeds included.
    std::string_view text() const { return text_; }
    // Characters in the chunk before line i.
    std::uint64_t chars_before(std::size_t i) const;
    // Every character is one byte (most logs): offsets convert without counting.
    bool ascii() const { return char_count_ == text_.size(); }
    // The line and byte where character `offset` of the chunk starts (offset < char_count()).
    std::pair<std::size_t, std::size_t> pos_at_char(std::uint64_t offset) const;

private:
    std::uint64_t first_line_;
    std::uint64_t first_char_;
    std::uint64_t char_count_ = 0;
    std::size_t max_line_bytes_ = 0;
    std::string text_;
    std::vector<std::uint32_t> line_starts_;
};

// The number of UTF-8 characters in `text` (its bytes that are not continuation bytes).
std::uint64_t count_chars(std::string_view text);

}  // namespace corvane

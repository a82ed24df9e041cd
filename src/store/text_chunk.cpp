#include "store/text_chunk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {

std::uint64_t count_chars(std::string_view text) {
    // Eight bytes at a time: a continuation byte has bit 7 set and bit 6 clear; shifting the word
    // left by one puts each byte's bit 6 under its bit 7.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    std::uint64_t continuations = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        continuations += static_cast<std::uint64_t>(std::popcount(word & ~(word << 1) & HIGH_BITS));
    }
    for (; i < text.size(); ++i) continuations += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    return text.size() - continuations;
}

void TextChunk::append(std::string_view lines) {
    if (lines.empty()) return;
    // Grown by doubling: a chunk fed line by line must not copy itself at every line.
    const std::size_t needed = text_.size() + lines.size() + 1;
    if (text_.capacity() < needed) text_.reserve(std::max(needed, text_.capacity() * 2));
    std::size_t pos = 0;
    while (pos < lines.size()) {
        line_starts_.push_back(static_cast<std::uint32_t>(text_.size() + pos));
        std::size_t nl = lines.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? lines.size() : nl;
        max_line_bytes_ = std::max(max_line_bytes_, end - pos);
        pos = end + 1;
    }
    text_.append(lines);
    if (text_.back() != '\n') text_.push_back('\n');
    char_count_ += count_chars(lines) + (lines.back() != '\n');
}

void TextChunk::finish() {
    text_.shrink_to_fit();
    line_starts_.shrink_to_fit();
}

void TextChunk::adopt(std::string&& lines) {
    if (lines.empty()) return;
    if (!text_.empty()) {
        append(lines);
        return;
    }
    text_ = std::move(lines);
    if (text_.back() != '\n') text_.push_back('\n');
    for (std::size_t pos = 0; pos < text_.size();) {
        line_starts_.push_back(static_cast<std::uint32_t>(pos));
        const std::size_t end = text_.find('\n', pos);
        max_line_bytes_ = std::max(max_line_bytes_, end - pos);
        pos = end + 1;
    }
    char_count_ = count_chars(text_);
}

std::string_view TextChunk::line(std::size_t i) const {
    std::size_t start = line_starts_[i];
    std::size_t end = i + 1 < line_starts_.size() ? line_starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start - 1);
}

std::uint64_t TextChunk::chars_before(std::size_t i) const {
    if (i >= line_starts_.size()) return char_count_;
    if (ascii()) return line_starts_[i];
    return count_chars(std::string_view(text_).substr(0, line_starts_[i]));
}

std::pair<std::size_t, std::size_t> TextChunk::pos_at_char(std::uint64_t offset) const {
    if (ascii()) {
        // The line starting at or before the byte: one search, however long the lines.
        auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
        const auto i = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
        return {i, static_cast<std::size_t>(offset - line_starts_[i])};
    }
    std::uint64_t left = offset;
    for (std::size_t i = 0; i < line_starts_.size(); ++i) {
        const std::string_view text = line(i);
        const std::uint64_t chars = count_chars(text);
        if (left <= chars) {
            std::size_t byte = 0;
            for (; left > 0; --left) {
                ++byte;
                while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
            }
            return {i, byte};
        }
        left -= chars + 1;
    }
    return {line_starts_.size(), 0};
}

}  // namespace corvane

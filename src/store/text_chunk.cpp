#include "store/text_chunk.hpp"

#include "store/span_text.hpp"

#include <algorithm>
#include <cstring>

namespace corvane {

bool TextChunk::can_take(const std::optional<FileSpan>& source) const {
    if (line_count_ == 0) return true;
    if (!source || !source_) return !source && !source_;
    return source->file == source_->file && source->begin == source_->end;
}

void TextChunk::index_lines(std::string_view lines, std::size_t base) {
    // Most text is all one-byte characters: then no line needs its characters counted.
    const bool ascii = count_chars(lines) == lines.size();
    std::size_t pos = 0;
    while (pos < lines.size()) {
        const void* nl = std::memchr(lines.data() + pos, '\n', lines.size() - pos);
        const std::size_t end = nl == nullptr ? lines.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - lines.data());
        max_line_bytes_ = std::max(max_line_bytes_, end - pos);
        const std::uint64_t chars = ascii ? end - pos : count_chars(lines.substr(pos, end - pos));
        // Lines with characters of several bytes are noted with their count, so that character
        // offsets are known without the text.
        index_.add_line(static_cast<std::uint32_t>(base + pos), end - pos, chars, char_count_);
        char_count_ += chars + 1;
        ++line_count_;
        pos = end + 1;
    }
}

void TextChunk::append(std::string_view lines, const std::optional<FileSpan>& source) {
    if (lines.empty()) return;
    if (source) {
        if (source_) {
            source_->end = source->end;
            source_->escapes = source_->escapes || source->escapes;
        } else
            source_ = source;
    }
    // Grown by doubling: a chunk fed line by line must not copy itself at every line.
    const std::size_t needed = text_.size() + lines.size() + 1;
    if (text_.capacity() < needed) text_.reserve(std::max(needed, text_.capacity() * 2));
    index_lines(lines, text_.size());
    text_.append(lines);
    if (text_.back() != '\n') text_.push_back('\n');
    byte_size_ = text_.size();
}

void TextChunk::finish() {
    sealed_ = true;
    text_.shrink_to_fit();
    index_.shrink_to_fit();
}

void TextChunk::seal() {
    sealed_ = true;
    // Grown by doubling while the lines came: up to twice what it holds, for every chunk kept.
    index_.shrink_to_fit();
}

void TextChunk::adopt(std::string&& lines, const std::optional<FileSpan>& source) {
    if (lines.empty()) return;
    if (!text_.empty()) {
        append(lines, source);
        return;
    }
    source_ = source;
    text_ = std::move(lines);
    if (text_.back() != '\n') text_.push_back('\n');
    index_lines(text_, 0);
    byte_size_ = text_.size();
}

void TextChunk::unload() {
    if (!source_ || !sealed_) return;
    if (loaded_) {
        std::string().swap(text_);
        loaded_ = false;
    }
    if (packs_index()) pack_index();
}

void TextChunk::pack_index() const {
    if (!sealed_ || !packs_index() || !indexed_) return;
    // Its lines never change: packed once, the packed form stays.
    if (packed_.empty()) packed_ = index_.pack();
    index_ = {};
    indexed_ = false;
}

void TextChunk::unpack_index() const {
    if (auto index = LineIndex::unpack(packed_)) {
        index_ = std::move(*index);
    } else {
        // Never so for what pack() made; the chunk's lines then stay, empty.
        index_ = {};
        for (std::size_t i = 0; i < line_count_; ++i) index_.add_line(static_cast<std::uint32_t>(i), 0, 0, i);
    }
    indexed_ = true;
}

bool TextChunk::same_lines(const std::string& text) const {
    bool same = true;
    index_.starts().for_each(1, line_count_, [&](std::size_t, std::uint32_t start) {
        same = same && start <= text.size() && text[start - 1] == '\n';
    });
    return same;
}

std::optional<std::string> TextChunk::decode_again(std::vector<LineStyleSpan>* styles) const {
    if (!source_) return std::nullopt;
    const bool shown_text = source_->file && source_->file->temporary();
    std::size_t line_count = 0;
    auto text = read_span_text(*source_, shown_text ? nullptr : format_.get(), styles, &line_count);
    auto* lines = std::get_if<std::string>(&text);
    // The same bytes give the same lines; other lines mean the file changed under the tab.
    if (lines == nullptr || lines->size() != byte_size_ || line_count != line_count_ || lines->back() != '\n')
        return std::nullopt;
    // Every line ends where the index says: each next line starts after a line feed. A chunk
    // whose index is packed and unpacked meanwhile is checked by load, on the main thread.
    if (!packs_index() && !same_lines(*lines)) return std::nullopt;
    return std::move(*lines);
}

void TextChunk::load() const {
    if (loaded_) return;
    std::optional<std::string> text = decode_again();
    if (text && packs_index()) {
        need_index();
        if (!same_lines(*text)) text.reset();
    }
    if (text) {
        text_ = std::move(*text);
        stale_ = false;
    } else {
        text_.clear();
        stale_ = true;
    }
    loaded_ = true;
}

std::string_view TextChunk::line_of(std::string_view text, std::size_t i) const {
    need_index();
    const auto [start, end] = index_.starts().bounds(i, static_cast<std::uint32_t>(byte_size_));
    return text.substr(start, end - start - 1);
}

std::string_view TextChunk::line(std::size_t i) const {
    load();
    return stale_ ? std::string_view() : line_of(text_, i);
}

std::string_view TextChunk::text() const {
    load();
    return text_;
}

std::uint64_t TextChunk::chars_before(std::size_t i) const {
    if (i >= line_count_) return char_count_;
    if (i == 0) return 0;
    need_index();
    const LineOffsets& starts = index_.starts();
    const std::vector<LineIndex::WideLine>& wides = index_.wide_lines();
    if (ascii()) return starts[i];
    // From the mark before the line, line by line: a line's characters are its bytes unless it
    // was noted with its count.
    const std::size_t from = i / LineIndex::CHAR_MARK_LINES * LineIndex::CHAR_MARK_LINES;
    std::uint64_t chars = index_.char_mark(i / LineIndex::CHAR_MARK_LINES);
    auto wide = std::lower_bound(wides.begin(), wides.end(), static_cast<std::uint32_t>(from),
                                 [](const LineIndex::WideLine& w, std::uint32_t line) { return w.line < line; });
    // Lines [from, i) span the bytes up to line i's start.
    std::uint32_t previous = 0;
    starts.for_each(from, i + 1, [&](std::size_t k, std::uint32_t start) {
        if (k > from) {
            const std::size_t line = k - 1;
            if (wide != wides.end() && wide->line == line) {
                chars += wide->chars + 1;
                ++wide;
            } else {
                chars += start - previous;
            }
        }
        previous = start;
    });
    return chars;
}

std::pair<std::size_t, std::size_t> TextChunk::pos_at_char(std::uint64_t offset) const {
    need_index();
    const LineOffsets& starts = index_.starts();
    if (ascii()) {
        // The line starting at or before the byte: one search, however long the lines.
        const std::size_t i = starts.line_at(offset);
        return {i, static_cast<std::size_t>(offset - starts[i])};
    }
    std::uint64_t left = offset;
    for (std::size_t i = 0; i < line_count_; ++i) {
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
    return {line_count_, 0};
}

ChunkText::ChunkText(const TextChunk& chunk) : chunk_(chunk) {
    if (!chunk.source()) {
        text_ = chunk.text();
        return;
    }
    if (auto text = chunk.decode_again()) {
        owned_ = std::move(*text);
        text_ = owned_;
    } else {
        stale_ = true;
        return;
    }
    if (chunk.packs_index()) {
        // Indexed here: the main thread may pack or unpack the chunk's own index meanwhile.
        starts_.emplace();
        for (std::size_t pos = 0; pos < text_.size();) {
            starts_->push_back(static_cast<std::uint32_t>(pos));
            pos = text_.find('\n', pos) + 1;
        }
    }
}

std::pair<std::size_t, std::size_t> ChunkText::bounds(std::size_t i) const {
    if (starts_) return starts_->bounds(i, static_cast<std::uint32_t>(text_.size()));
    return {chunk_.line_start(i), chunk_.line_start(i) + chunk_.line_size(i) + 1};
}

std::string_view ChunkText::line(std::size_t i) const {
    if (stale_) return {};
    const auto [start, end] = bounds(i);
    return text_.substr(start, end - start - 1);
}

std::string_view ChunkText::lines(std::size_t a, std::size_t b) const {
    if (stale_) return {};
    const std::size_t start = bounds(a).first;
    const std::size_t end = bounds(b - 1).second;
    return text_.substr(start, end - start);
}

}  // namespace corvane

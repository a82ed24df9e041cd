/*
 * Moves a caret and an anchor over the lines of a LineProjection, with positions kept as a line
 * and a byte offset within it. Up, down and page moves remember the caret's column in characters,
 * counted over UTF-8 lead bytes, and map it back to a byte on each new line. Placing or selecting
 * forgets that column. Bytes of 0x80 and above count as word bytes, so multibyte characters join
 * words.
 */
#include "view_model/text_selection.hpp"

#include "rules/utf8.hpp"

#include <algorithm>

namespace corvane {

namespace {

// Letters, digits, underscore and any non-ASCII character make words.
bool word_byte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

}  // namespace

// Each column steps over one lead byte and its continuation bytes; on "aé b", where é takes two
// bytes, column 2 gives byte 3. A column past the end gives line.size().
std::uint64_t byte_at_column(std::string_view line, std::uint64_t column) {
    std::size_t byte = 0;
    for (; column > 0 && byte < line.size(); --column) {
        ++byte;
        while (byte < line.size() && utf8::is_continuation(line[byte])) ++byte;
    }
    return byte;
}

std::pair<TextPos, TextPos> TextSelection::bounds() const { return std::minmax(anchor_, caret_); }

void TextSelection::place(const LineProjection& store, TextPos pos, bool extend) {
    caret_ = store.clamp(pos);
    if (!extend) anchor_ = caret_;
    // Any placement ends a run of vertical moves, so the next Up or Down measures the column
    // afresh.
    column_.reset();
}

void TextSelection::move(const LineProjection& store, CaretMove how, std::uint64_t page_lines, bool extend) {
    if (store.empty()) return;
    TextPos pos = store.clamp(caret_);
    const std::string_view text = store.line(pos.line);
    const std::uint64_t first = store.first_line(), last = store.end_line() - 1;
    auto vertical = [&](std::uint64_t line) {
        // Counted only on the first of a run of vertical moves, so passing through a short line
        // does not lose the column.
        if (!column_) column_ = count_chars(text.substr(0, pos.byte));
        TextPos to{line, byte_at_column(store.line(line), *column_)};
        // Set directly rather than through place, which would forget the remembered column.
        caret_ = to;
        if (!extend) anchor_ = caret_;
    };
    switch (how) {
        case CaretMove::CharLeft:
            if (pos.byte > 0) {
                do --pos.byte;
                while (pos.byte > 0 && utf8::is_continuation(text[pos.byte]));
            } else if (pos.line > first) {
                pos = {pos.line - 1, store.line(pos.line - 1).size()};
            }
            break;
        case CaretMove::CharRight:
            if (pos.byte < text.size()) {
                pos.byte = byte_at_column(text.substr(pos.byte), 1) + pos.byte;
            } else if (pos.line < last) {
                pos = {pos.line + 1, 0};
            }
            break;
        case CaretMove::LineUp:
            return vertical(pos.line > first ? pos.line - 1 : first);
        case CaretMove::LineDown:
            return vertical(std::min(pos.line + 1, last));
        case CaretMove::PageUp:
            return vertical(pos.line - first > page_lines ? pos.line - page_lines : first);
        case CaretMove::PageDown:
            return vertical(last - pos.line > page_lines ? pos.line + page_lines : last);
        case CaretMove::LineStart:
            pos.byte = 0;
            break;
        case CaretMove::LineEnd:
            pos.byte = text.size();
            break;
        case CaretMove::TextStart:
            pos = {first, 0};
            break;
        case CaretMove::TextEnd:
            pos = {last, store.line(last).size()};
            break;
    }
    place(store, pos, extend);
}

void TextSelection::select_word(const LineProjection& store, TextPos pos) {
    pos = store.clamp(pos);
    const std::string_view text = store.line(pos.line);
    std::size_t start = pos.byte, end = pos.byte;
    // On a word: the word; elsewhere the single character under the pointer.
    if (start < text.size() && word_byte(text[start])) {
        while (start > 0 && word_byte(text[start - 1])) --start;
        while (end < text.size() && word_byte(text[end])) ++end;
    } else if (end < text.size()) {
        // Off a word, the single character is selected, however many bytes it takes; at the line
        // end the selection stays empty.
        end += byte_at_column(text.substr(end), 1);
    }
    anchor_ = {pos.line, start};
    caret_ = {pos.line, end};
    column_.reset();
}

void TextSelection::select_line(const LineProjection& store, TextPos pos) {
    pos = store.clamp(pos);
    anchor_ = {pos.line, 0};
    // Ending at the start of the next line takes in the line feed; the last line has none, so it
    // ends at its last byte.
    caret_ = pos.line + 1 < store.end_line() ? TextPos{pos.line + 1, 0} : TextPos{pos.line, store.line(pos.line).size()};
    column_.reset();
}

void TextSelection::select_all(const LineProjection& store) {
    anchor_ = store.clamp({store.first_line(), 0});
    caret_ = store.clamp({store.end_line(), 0});
    column_.reset();
}

void TextSelection::clamp(const LineProjection& store) {
    anchor_ = store.clamp(anchor_);
    caret_ = store.clamp(caret_);
}

std::string TextSelection::selected_text(const LineProjection& store) const {
    auto [from, to] = bounds();
    return store.text(from, to);
}

}  // namespace corvane

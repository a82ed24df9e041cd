#pragma once
// The caret and the selection of a read-only text, and how keys and clicks move them: a
// selection runs from its anchor to the caret; moving with Shift keeps the anchor.

#include "store/line_projection.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

enum class CaretMove {
    CharLeft,
    CharRight,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    TextStart,
    TextEnd,
};

class TextSelection {
public:
    const TextPos& caret() const { return caret_; }
    const TextPos& anchor() const { return anchor_; }
    bool empty() const { return caret_ == anchor_; }
    // Start and end of the selection, in text order.
    std::pair<TextPos, TextPos> bounds() const;

    // Puts the caret at `pos`; with `extend` the anchor stays (Shift, a drag).
    void place(const LineProjection& store, TextPos pos, bool extend);
    // Moves the caret as a key does; a page is `page_lines` lines.
    void move(const LineProjection& store, CaretMove how, std::uint64_t page_lines, bool extend);
    // Selects the word at `pos` (double click) or its whole line with its line feed (triple click).
    void select_word(const LineProjection& store, TextPos pos);
    void select_line(const LineProjection& store, TextPos pos);
    void select_all(const LineProjection& store);
    // The text was cleared or lines went from its front: positions move into what is left.
    void clamp(const LineProjection& store);

    std::string selected_text(const LineProjection& store) const;

private:
    TextPos anchor_;
    TextPos caret_;
    // Up and down keep the column the caret had before the first of them.
    std::optional<std::uint64_t> column_;
};

// The byte index of character `column` of `line`, or the line's end.
std::uint64_t byte_at_column(std::string_view line, std::uint64_t column);

}  // namespace corvane

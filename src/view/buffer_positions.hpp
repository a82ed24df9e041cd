#pragma once
// Buffer positions as the ingestion task gives them: a line number and a UTF-8 byte index in it.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace corvane {

// Resolves (line, byte) positions of one buffer. A position that does not exist in the buffer
// (the text was cleared or replaced since it was computed) is clamped: a line past the end gives
// the end, a byte index past the line's text gives the line's end, and an index inside a
// multi-byte character moves back to that character's start. GTK aborts or corrupts the buffer
// on such indexes, so none reaches it.
class BufferPositions {
public:
    explicit BufferPositions(GtkTextBuffer* buffer) : buffer_(buffer) {}
    GtkTextIter at(std::uint32_t line, std::uint64_t byte);

private:
    GtkTextBuffer* buffer_;
    // The text of the line resolved last (matches come line by line).
    std::int64_t cached_line_ = -1;
    std::string cached_text_;
};

}  // namespace corvane

/*
 * Turns a (line, byte) position into a GtkTextIter, slicing a line's text from the buffer only
 * when the line differs from the previous call.
 */
#include "view/buffer_positions.hpp"

#include "runtime/glib_ptr.hpp"

#include <algorithm>

namespace corvane {

GtkTextIter BufferPositions::at(std::uint32_t line, std::uint64_t byte) {
    GtkTextIter iter;
    if (static_cast<std::int64_t>(line) >= gtk_text_buffer_get_line_count(buffer_)) {
        gtk_text_buffer_get_end_iter(buffer_, &iter);
        return iter;
    }
    // Tags applied between two calls invalidate iterators, so only the line's text is kept.
    gtk_text_buffer_get_iter_at_line(buffer_, &iter, static_cast<gint>(line));
    if (cached_line_ != line) {
        GtkTextIter end = iter;
        // An iterator already at the line's end must stay there, or forward_to_line_end would move
        // it to the next line's end.
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        cached_text_ = take_string(gtk_text_iter_get_slice(&iter, &end));
        cached_line_ = line;
    }
    std::size_t index = std::min<std::uint64_t>(byte, cached_text_.size());
    // Steps back off UTF-8 continuation bytes (10xxxxxx): byte 2 of a three-byte character
    // starting at byte 1 becomes 1.
    while (index > 0 && index < cached_text_.size() &&
           (static_cast<unsigned char>(cached_text_[index]) & 0xC0) == 0x80)
        --index;
    gtk_text_iter_set_line_index(&iter, static_cast<gint>(index));
    return iter;
}

}  // namespace corvane

#pragma once
// The accessible of the log text widget: role text, multi-line and read-only, with the whole
// kept text readable through AtkText (text by range, caret and selection, character extents,
// the character at a point, and the background actually painted as "bg-color").

#include <gtk/gtk.h>

#include <cstdint>

namespace corvane {

GType log_text_accessible_get_type();

// Tell assistive technologies that text came or went (character offsets), or the caret moved.
void log_text_accessible_text_inserted(GtkWidget* widget, std::uint64_t offset, std::uint64_t length);
void log_text_accessible_text_removed(GtkWidget* widget, std::uint64_t offset, std::uint64_t length);
void log_text_accessible_caret_moved(GtkWidget* widget);

}  // namespace corvane

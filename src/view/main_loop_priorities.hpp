#pragma once
// Priorities of the sources the program adds to the default main context, against GTK's own:
// input events and the UI channel at default priority (0), redrawing and text layout at 120 and
// 125, default idles at 200.

#include <glib.h>

namespace corvane {

// Work handed back from the task runtime to the main thread (UI messages, the end of a blocking
// run, answers computed on a worker): as urgent as input, never starved behind text layout.
inline constexpr int HAND_BACK_PRIORITY = G_PRIORITY_DEFAULT;

// Feeding a tab's text in slices: above redrawing and layout, below input events, so that the
// slices go in back to back, each in a main-loop iteration of its own, and input still comes first.
inline constexpr int FEED_PRIORITY = G_PRIORITY_HIGH_IDLE + 10;

}  // namespace corvane

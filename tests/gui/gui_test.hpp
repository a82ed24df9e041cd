#pragma once
// Helpers for tests that run real widgets on the Xvfb display started by scripts/test.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace corvane::test {

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Pixel& p) { return os << p.r << "," << p.g << "," << p.b; }

// The colour a widget draws at a point (drawn afresh into an image).
Pixel pixel(GtkWidget* widget, double x, double y);

// Runs main-loop iterations until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs main-loop iterations until no event source is ready (bounded by `timeout`).
void pump_idle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace corvane::test

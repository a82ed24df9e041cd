#pragma once
// Helpers for tests that run real widgets on the Xvfb display started by scripts/test.

#include <chrono>
#include <functional>

namespace corvane::test {

// Runs main-loop iterations until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs main-loop iterations until no event source is ready (bounded by `timeout`).
void pump_idle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace corvane::test

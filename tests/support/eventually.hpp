#pragma once
// Waiting in tests for work on other threads: true once `ok` holds, false after 10 s.

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::test {

inline bool eventually(const std::function<bool()>& ok) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
        if (ok()) return true;
    return ok();
}

}  // namespace corvane::test

// ScopedConnection: a handler stays connected exactly as long as one holder holds it.

#include "view/scoped_connection.hpp"

#include <gtest/gtest.h>
#include <sigc++/signal.h>

namespace corvane {
namespace {

// A signal that counts how many of its handlers ran on one emission.
struct CountingSignal {
    sigc::signal<void()> signal;
    int calls = 0;

    // Each call adds one more handler to the signal. The lambda captures this, so the struct must
    // outlive every handler it connects.
    sigc::connection connect() {
        return signal.connect([this] { ++calls; });
    }
    // Resets the tally before emitting, so the result is the number of handlers connected right
    // now rather than a running total.
    int handlers_run() {
        calls = 0;
        signal.emit();
        return calls;
    }
};

TEST(ScopedConnection, DisconnectsWhenItEndsIsResetOrTakesAnotherConnection) {
    CountingSignal s;
    {
        ScopedConnection held(s.connect());
        EXPECT_TRUE(held.connected());
        EXPECT_EQ(s.handlers_run(), 1);
    }
    EXPECT_EQ(s.handlers_run(), 0);

    ScopedConnection held(s.connect());
    held.reset();
    EXPECT_FALSE(held.connected());
    EXPECT_EQ(s.handlers_run(), 0);

    // After reset, held is empty. The first assignment connects one handler; the second drops it
    // and connects another, which leaves exactly one.
    held = s.connect();
    held = s.connect();
    EXPECT_EQ(s.handlers_run(), 1) << "taking a connection drops the one held before";
}

TEST(ScopedConnection, MovingHandsTheConnectionOverWithoutCuttingIt) {
    CountingSignal s;
    ScopedConnection target;
    {
        ScopedConnection source(s.connect());
        // The move happens inside the block so that source is destroyed before the checks below
        // run.
        target = std::move(source);
    }
    EXPECT_TRUE(target.connected());
    EXPECT_EQ(s.handlers_run(), 1) << "the moved-from holder's end must not disconnect";
    {
        ScopedConnection constructed(std::move(target));
        EXPECT_EQ(s.handlers_run(), 1);
    }
    EXPECT_EQ(s.handlers_run(), 0);

    // Two handlers are connected here. After the move assignment, replaced holds only kept's
    // handler and kept is left empty.
    ScopedConnection kept(s.connect());
    ScopedConnection replaced(s.connect());
    replaced = std::move(kept);
    EXPECT_EQ(s.handlers_run(), 1) << "move assignment drops what the target held";
}

}  // namespace
}  // namespace corvane

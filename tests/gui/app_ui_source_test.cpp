// The UI channel's main-context source: order across threads, no re-entry from nested loops.

#include "gui_test.hpp"

#include "app/ui_source.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Messages told apart by a number kept in the tab id's first bytes.
UiMessage numbered(std::uint32_t n) {
    ui_msg::CloseTab msg{};
    std::memcpy(msg.id.data, &n, sizeof n);
    return msg;
}
std::uint32_t number_of(const UiMessage& m) {
    std::uint32_t n = 0;
    std::memcpy(&n, std::get<ui_msg::CloseTab>(m).id.data, sizeof n);
    return n;
}

TEST(UiSource, KeepsEachSendersOrderAcrossThreads) {
    constexpr std::uint32_t PER_THREAD = 2000;
    std::vector<std::uint32_t> seen;
    UiSource source([&](UiMessage m) { seen.push_back(number_of(m)); });
    std::vector<std::thread> senders;
    for (std::uint32_t t = 0; t < 4; ++t)
        senders.emplace_back([sender = source.sender(), t] {
            for (std::uint32_t i = 0; i < PER_THREAD; ++i) ASSERT_TRUE(sender.send(numbered(t * PER_THREAD + i)));
        });
    for (auto& s : senders) s.join();
    ASSERT_TRUE(test::pump_until([&] { return seen.size() == 4 * PER_THREAD; }));
    std::vector<std::uint32_t> last(4, 0);
    std::vector<bool> any(4, false);
    for (auto n : seen) {
        std::uint32_t t = n / PER_THREAD;
        if (any[t]) {
            EXPECT_GT(n, last[t]);
        }
        last[t] = n;
        any[t] = true;
    }
}

TEST(UiSource, NestedMainLoopInAHandlerDoesNotDispatchTheNextMessage) {
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> seen_inside_nested_loop;
    bool other_source_ran = false;
    UiSource* src = nullptr;
    UiSource source([&](UiMessage m) {
        seen.push_back(number_of(m));
        if (number_of(m) != 1) return;
        // As a modal dialog or a blocking cluster request would: more messages arrive and the
        // nested loop runs other sources, but not this channel.
        src->sender().send(numbered(2));
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        struct Ctx { GMainLoop* loop; bool* ran; } ctx{loop, &other_source_ran};
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
            auto* c = static_cast<Ctx*>(p);
            *c->ran = true;
            g_main_loop_quit(c->loop);
            return G_SOURCE_REMOVE;
        }, &ctx, nullptr);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        seen_inside_nested_loop = seen;
    });
    src = &source;
    source.sender().send(numbered(1));
    ASSERT_TRUE(test::pump_until([&] { return seen.size() == 2; }));
    EXPECT_TRUE(other_source_ran);
    EXPECT_EQ(seen_inside_nested_loop, std::vector<std::uint32_t>{1});
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));
}

TEST(UiSource, AStreamOfMessagesLetsTheWindowDrawBetweenTurns) {
    // Each message takes a millisecond to handle: a hundred of them would hold the main loop
    // for a tenth of a second. Drawing (priority 120) must get its turn in between.
    constexpr std::uint32_t COUNT = 100;
    std::uint32_t handled = 0;
    std::optional<std::uint32_t> handled_when_drawn;
    UiSource source([&](UiMessage) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++handled;
    });
    for (std::uint32_t i = 0; i < COUNT; ++i) ASSERT_TRUE(source.sender().send(numbered(i)));
    struct Ctx { std::uint32_t* handled; std::optional<std::uint32_t>* when; } ctx{&handled, &handled_when_drawn};
    g_idle_add_full(G_PRIORITY_HIGH_IDLE + 20, [](gpointer p) -> gboolean {
        auto* c = static_cast<Ctx*>(p);
        *c->when = *c->handled;
        return G_SOURCE_REMOVE;
    }, &ctx, nullptr);
    ASSERT_TRUE(test::pump_until([&] { return handled == COUNT; }));
    ASSERT_TRUE(handled_when_drawn);
    EXPECT_LT(*handled_when_drawn, COUNT);
    EXPECT_GT(*handled_when_drawn, 0u);
}

TEST(UiSource, SendingFailsOnceTheSourceIsGone) {
    UiSender sender;
    {
        UiSource source([](UiMessage) { ADD_FAILURE() << "dispatched after removal"; });
        sender = source.sender();
        EXPECT_TRUE(sender.send(numbered(1)));
    }
    EXPECT_FALSE(sender.send(numbered(2)));
    send_msg(sender, numbered(3));  // logs, never throws or blocks
    test::pump_idle();
}

}  // namespace
}  // namespace corvane

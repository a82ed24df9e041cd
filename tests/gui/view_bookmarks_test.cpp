// Line bookmarks and cursor messages from real key and button events in the text view.

#include "view_tab_harness.hpp"

#include <gdk/gdk.h>

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::TabHarness;

// Looks up the hardware keycode that the default display's keymap gives for a key value. It takes
// the first entry when there are several and returns 0 when there are none. Bookmark messages
// carry this keycode as their key, so the tests compare against it rather than against the digit.
std::uint16_t keycode_of(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                      &keys, &n);
    std::uint16_t code = n > 0 ? static_cast<std::uint16_t>(keys[0].keycode) : 0;
    // GDK allocates the entries array for the caller; g_free does nothing on the null left when no
    // entry is found.
    g_free(keys);
    return code;
}

class ViewBookmarks : public ::testing::Test {
protected:
    TabHarness h{get_default_highlighters()};

    void SetUp() override {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
        h.handle(data_msg(chunk(text)));
        // Focus is grabbed before pump_idle, so that later key events dispatched with
        // gtk_main_do_event go to the text widget.
        gtk_widget_grab_focus(h.text_view().text().gobj());
        test::pump_idle();
    }
    void cursor_to(int line) {
        // Places the cursor at column 0 of the given line of the shown text.
        h.text_view().text().selection().place(h.text_view().shown(), {static_cast<std::uint64_t>(line), 0}, false);
    }
    // A key press as the X server delivers it to the focused text view.
    void press(guint keyval, guint state) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // The event keeps its own reference to the window, which gdk_event_free drops, hence the
        // g_object_ref.
        event->key.window = GDK_WINDOW(g_object_ref(h.window().get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        // A real keycode is filled in because bookmark keys are reported by keycode, as a physical
        // key press would give them.
        event->key.hardware_keycode = keycode_of(keyval);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        // The default seat's keyboard is set as the event's device, as on a key event from real
        // input.
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    // The bookmark keys the view sent, as (kind, key): 'S' set, 'G' go to, 'C' cursor moved.
    std::vector<std::pair<char, std::uint16_t>> sent_kinds() {
        std::vector<std::pair<char, std::uint16_t>> out;
        // Drains the sent messages. std::get throws if any of them is not a text-view message, so
        // this is used only where nothing else is expected.
        for (auto& m : h.take_sent()) {
            auto& tv = std::get<tab_msg::TextViewMsg>(m).msg;
            if (auto* s = std::get_if<text_view_msg::SetBookmark>(&tv)) out.emplace_back('S', s->key);
            if (auto* g = std::get_if<text_view_msg::GotoBookmark>(&tv)) out.emplace_back('G', g->key);
            if (std::holds_alternative<text_view_msg::CursorMoved>(tv)) out.emplace_back('C', 0);
        }
        return out;
    }
    // Returns the bookmarked line for key, or nullopt when unset, and checks along the way that
    // the gutter has exactly one icon on that line.
    std::optional<std::uint64_t> mark_line(std::uint16_t key) {
        auto it = h.text_view().bookmarks().find(key);
        if (it == h.text_view().bookmarks().end()) return std::nullopt;
        // The gutter shows an icon on that line.
        EXPECT_EQ(h.text_view().text().bookmarks().count(it->second), 1u);
        return it->second;
    }
};

TEST_F(ViewBookmarks, ControlDigitTogglesAndMovesABookmark) {
    const auto key3 = keycode_of(GDK_KEY_3);
    const int plain_gutter = h.text_view().text().gutter_width();
    cursor_to(5);
    press(GDK_KEY_3, GDK_CONTROL_MASK);
    EXPECT_EQ(sent_kinds(), (std::vector<std::pair<char, std::uint16_t>>{{'S', key3}}));
    // The key press only sends SetBookmark; the bookmark exists once the message is handled back
    // by the view, as done here.
    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{key3}});
    EXPECT_EQ(mark_line(key3), 5u);
    EXPECT_GT(h.text_view().text().gutter_width(), plain_gutter);  // room for the icons

    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{key3}});  // again on line 5: off
    EXPECT_FALSE(mark_line(key3));
    EXPECT_EQ(h.text_view().text().gutter_width(), plain_gutter);

    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{key3}});
    cursor_to(8);
    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{key3}});  // on line 8: moves
    EXPECT_EQ(mark_line(key3), 8u);
    EXPECT_EQ(h.text_view().bookmarks().size(), 1u);
    EXPECT_EQ(h.text_view().text().bookmarks(), std::set<std::uint64_t>{8});  // the old icon went
}

TEST_F(ViewBookmarks, AltDigitGoesToTheBookmarkAndUnsetDoesNothing) {
    const auto key5 = keycode_of(GDK_KEY_5);
    GtkAdjustment* adj = h.text_view().text().vadjustment();
    const double opened_at = gtk_adjustment_get_value(adj);  // the tab opened on its last lines
    // Going to an unset bookmark must leave the scroll position where the tab opened.
    h.handle(tab_msg::TextViewMsg{text_view_msg::GotoBookmark{key5}});
    EXPECT_EQ(gtk_adjustment_get_value(adj), opened_at);

    cursor_to(250);
    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{key5}});
    h.handle(tab_msg::TextViewMsg{text_view_msg::GotoBookmark{key5}});
    auto& view = h.text_view().text();
    EXPECT_TRUE(test::pump_until([&] { return view.top_line() <= 250 && 250 < view.top_line() + view.page_lines(); }));
}

TEST_F(ViewBookmarks, OnlyDigitsOneToNineWithModifiersSendMessages) {
    const auto key5 = keycode_of(GDK_KEY_5);
    // Control and Alt together send both messages, set before go-to.
    press(GDK_KEY_5, GDK_CONTROL_MASK | GDK_MOD1_MASK);
    EXPECT_EQ(sent_kinds(), (std::vector<std::pair<char, std::uint16_t>>{{'S', key5}, {'G', key5}}));
    press(GDK_KEY_5, GDK_MOD1_MASK);
    EXPECT_EQ(sent_kinds(), (std::vector<std::pair<char, std::uint16_t>>{{'G', key5}}));
    // Control with 0, Control with a letter, and a digit without modifiers must send nothing.
    press(GDK_KEY_0, GDK_CONTROL_MASK);
    press(GDK_KEY_b, GDK_CONTROL_MASK);
    press(GDK_KEY_5, 0);
    EXPECT_TRUE(sent_kinds().empty());
}

TEST_F(ViewBookmarks, AcceleratorsReachTheToolbar) {
    // A button activated by its accelerator clicks when the key is released or after a
    // short press animation; each press is let finish before the next.
    auto settle = [] { test::pump_until([] { return false; }, std::chrono::milliseconds(400)); };
    press(GDK_KEY_n, GDK_CONTROL_MASK);
    settle();
    press(GDK_KEY_p, GDK_CONTROL_MASK);
    settle();
    std::vector<std::size_t> kinds;
    for (auto& m : h.take_sent())
        if (auto* v = std::get_if<tab_msg::ViewMsg>(&m)) kinds.push_back(v->msg.index());
    EXPECT_EQ(kinds, (std::vector<std::size_t>{ViewMessage(view_msg::NextMatch{}).index(),
                                               ViewMessage(view_msg::PrevMatch{}).index()}));
    // Control+F moves keyboard focus to the toolbar's search entry.
    press(GDK_KEY_f, GDK_CONTROL_MASK);
    EXPECT_TRUE(h.toolbar().search_entry().is_focus());
}

TEST_F(ViewBookmarks, ClicksAndCursorKeysSendCursorMoved) {
    press(GDK_KEY_Down, 0);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The click targets the text widget's own GdkWindow rather than the toplevel used for key
    // presses, at (10, 10) near its top-left corner.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(h.text_view().text().gobj())));
    event->button.button = 1;
    event->button.x = 10;
    event->button.y = 10;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
    test::pump_idle();
    auto kinds = sent_kinds();
    // The Down key and the left click must each send exactly one CursorMoved.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair<char, std::uint16_t>{'C', 0}), 2);
}

}  // namespace
}  // namespace corvane

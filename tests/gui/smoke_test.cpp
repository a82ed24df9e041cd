/*
 * Checks that a plain GTK window gets mapped on the test display.
 */
#include "gui_test.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

TEST(GuiSmoke, WindowMapsOnTheTestDisplay) {
    Gtk::Window window;
    window.show_all();
    EXPECT_TRUE(corvane::test::pump_until([&] { return window.get_mapped(); }));
}

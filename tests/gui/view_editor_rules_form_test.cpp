// The rules section of a form: heading and scrolled editor.

#include "gui_test.hpp"

#include "view/rules_form.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace corvane {
namespace {

// pack_rules_form appends the heading and the scroller after the box's existing child "above". The
// heading is named "rules", aligned to the start, with 10 px top and bottom padding and a 20 px
// font. The scroller expands both ways and holds the editor.
TEST(EditorRulesForm, HeadingThenTheEditorInAnExpandingScroller) {
    HighlighterListView editor;
    editor.add_highlighters(get_default_highlighters());
    Gtk::Window window;
    Gtk::Box content(Gtk::ORIENTATION_VERTICAL);
    Gtk::Label before("above");
    content.pack_start(before, Gtk::PACK_SHRINK);
    window.add(content);

    RulesForm form = pack_rules_form(content, editor);
    window.show_all();
    // Waits for the scroller to map, so the padding, font and mapping checks below read the shown
    // widgets.
    ASSERT_TRUE(test::pump_until([&] { return form.scroller.get_mapped(); }));

    auto children = content.get_children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1], &form.heading);
    EXPECT_EQ(children[2], &form.scroller);

    EXPECT_EQ(form.heading.get_label(), "Rules");
    EXPECT_EQ(form.heading.get_name(), "rules");
    EXPECT_EQ(form.heading.get_halign(), Gtk::ALIGN_START);
    auto style = form.heading.get_style_context();
    Gtk::Border padding = style->get_padding(style->get_state());
    EXPECT_EQ(padding.get_top(), 10);
    EXPECT_EQ(padding.get_bottom(), 10);
    gdouble font_size = 0;
    // The font size is read through the C style API into a gdouble.
    gtk_style_context_get(style->gobj(), GTK_STATE_FLAG_NORMAL, "font-size", &font_size, nullptr);
    EXPECT_DOUBLE_EQ(font_size, 20.0);

    EXPECT_TRUE(form.scroller.get_hexpand());
    EXPECT_TRUE(form.scroller.get_vexpand());
    EXPECT_TRUE(editor.widget().is_ancestor(form.scroller));
    EXPECT_TRUE(editor.widget().get_mapped());
}

}  // namespace
}  // namespace corvane

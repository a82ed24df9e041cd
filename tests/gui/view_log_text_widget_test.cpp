// The log text widget and its overview on a real display: what is drawn (colours at pixels,
// the gutter, a slice of a long line), selection and copying, keys, centring, and the text,
// extents and colours its accessible reports.

#include "gui_test.hpp"

#include "store/line_projection.hpp"
#include "store/text_store.hpp"
#include "view/log_overview.hpp"
#include "view/log_text_widget.hpp"
#include "view_model/overview_shade.hpp"
#include "view_model/rule_ranks.hpp"

#include <atk/atk.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::Pixel;
using test::pixel;

class LogTextWidgetTest : public ::testing::Test {
protected:
    TextStore store;
    RuleRanks ranks;
    RuleKey red = store.rule_key("red");
    RuleKey green = store.rule_key("green");
    LineProjection shown{store};
    std::unique_ptr<LogTextWidget> text;
    std::unique_ptr<LogOverview> overview;
    GtkWidget* window = nullptr;

    void SetUp() override {
        ranks.add(red, false, "rgb(255,0,0)");
        ranks.add(green, true, "rgb(0,255,0)");
        text = std::make_unique<LogTextWidget>(shown, ranks);
        text->set_rule_colour(red, "rgb(255,0,0)");
        text->set_rule_colour(green, "rgb(0,255,0)");
        overview = std::make_unique<LogOverview>(shown, ranks, *text);
        overview->set_rule_colour(red, "rgb(255,0,0)");
        overview->set_rule_colour(green, "rgb(0,255,0)");

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 700, 300);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scrolled), text->gobj());
        gtk_widget_set_hexpand(scrolled, TRUE);
        gtk_container_add(GTK_CONTAINER(box), scrolled);
        gtk_container_add(GTK_CONTAINER(box), overview->gobj());
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        ASSERT_TRUE(test::pump_until([&] { return gtk_widget_get_allocated_height(text->gobj()) > 100; }));
    }
    void TearDown() override {
        gtk_widget_destroy(window);
        overview.reset();
        text.reset();
        test::pump_idle();
    }

    void load(const std::string& lines, const SearchResult& matches = {}) {
        std::uint64_t first = store.append(lines);
        store.add_matches(matches, first);
        shown.sync();
        text->text_changed();
        overview->text_changed();
        test::pump_idle();
    }

    // The background behind the character at `pos`: a point at the bottom of its cell, below
    // the glyph.
    Pixel background_at(TextPos pos) {
        auto [x, y] = text->point_of(pos);
        return pixel(text->gobj(), x + text->char_width() / 2.0, y + text->line_height() - 2);
    }

    void key(guint keyval, guint state = 0) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(text->gobj())));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_widget_event(text->gobj(), event);
        gdk_event_free(event);
    }
    void mouse(GdkEventType type, TextPos pos, guint state = 0, guint button = 1) {
        auto [x, y] = text->point_of(pos);
        GdkEvent* event = gdk_event_new(type);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        if (type == GDK_MOTION_NOTIFY) {
            event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(text->gobj())));
            event->motion.x = x + 1;
            event->motion.y = y + 2;
            event->motion.state = state | GDK_BUTTON1_MASK;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(text->gobj())));
            event->button.x = x + 1;
            event->button.y = y + 2;
            event->button.button = button;
            event->button.state = state;
        }
        gtk_widget_event(text->gobj(), event);
        gdk_event_free(event);
    }
    std::string clipboard_text(GdkAtom which) {
        gchar* t = gtk_clipboard_wait_for_text(gtk_widget_get_clipboard(text->gobj(), which));
        std::string out = t ? t : "<none>";
        g_free(t);
        return out;
    }
};

SearchResult hits(std::map<std::string, std::vector<MatchPos>> m) {
    SearchResult r;
    r.matches = std::move(m);
    return r;
}

TEST_F(LogTextWidgetTest, DrawsRuleColoursByRankAndTheGutter) {
    load("error: disk full\nplain line\nwarn and error\n",
         hits({{"red", {{0, 0, 5}, {2, 9, 14}}}, {"green", {{2, 0, 13}}}}));
    const Pixel base = background_at({1, 2});
    EXPECT_NE(base, (Pixel{255, 0, 0}));
    EXPECT_EQ(background_at({0, 2}), (Pixel{255, 0, 0}));
    EXPECT_EQ(background_at({0, 7}), base);
    // The system rule is above the other where both match.
    EXPECT_EQ(background_at({2, 2}), (Pixel{0, 255, 0}));
    EXPECT_EQ(background_at({2, 10}), (Pixel{0, 255, 0}));
    EXPECT_EQ(background_at({2, 13}), (Pixel{255, 0, 0}));
    // The selected match above everything.
    text->set_selected_match(SelectedMatch{2, 9, 14});
    EXPECT_EQ(background_at({2, 10}), (Pixel{114, 159, 207}));

    // The gutter holds the line numbers and grows a column for bookmark icons.
    const int gutter = text->gutter_width();
    EXPECT_GT(gutter, 0);
    auto [x0, y0] = text->point_of({0, 0});
    EXPECT_EQ(x0, gutter);
    text->set_bookmarks({1});
    const int wider = text->gutter_width();
    EXPECT_GT(wider, gutter);
    // An icon in the mark column of line 1, none in line 0's.
    auto [x1, y1] = text->point_of({1, 0});
    int differing = 0;
    for (int x = wider - 6 - 16; x < wider - 6; ++x)
        for (int y = 0; y < text->line_height(); ++y)
            differing += pixel(text->gobj(), x, y1 + y) != pixel(text->gobj(), x, y0 + y);
    EXPECT_GT(differing, 3);
    (void)x1;

    // The overview: rows of matched lines in the top rule's colour.
    EXPECT_EQ(overview->rule_at_row(0), red);
    EXPECT_EQ(overview->rule_at_row(7), green);
    EXPECT_EQ(overview->rule_at_row(4), std::nullopt);
    // Under the translucent box of the part in view.
    const Pixel row7 = pixel(overview->gobj(), 100, 7);
    EXPECT_GT(row7.g, 200);
    EXPECT_LT(row7.r, 100);
}

TEST_F(LogTextWidgetTest, LongLinesDrawTheirVisiblePart) {
    std::string line(200000, 'x');
    line.replace(150000, 5, "ERROR");
    load(line + "\nshort\n", hits({{"red", {{0, 150000, 150005}}}}));
    text->scroll_to_centre({0, 150002});
    test::pump_idle();
    EXPECT_EQ(background_at({0, 150002}), (Pixel{255, 0, 0}));
    EXPECT_NE(background_at({0, 150010}), (Pixel{255, 0, 0}));
}

TEST_F(LogTextWidgetTest, MouseSelectsAndCopies) {
    load("alpha beta\ngamma delta\nlast\n");
    mouse(GDK_BUTTON_PRESS, {0, 6});
    mouse(GDK_MOTION_NOTIFY, {1, 5});
    mouse(GDK_BUTTON_RELEASE, {1, 5});
    EXPECT_EQ(text->selection().selected_text(shown), "beta\ngamma");
    EXPECT_EQ(clipboard_text(GDK_SELECTION_PRIMARY), "beta\ngamma");
    key(GDK_KEY_c, GDK_CONTROL_MASK);
    // The copy keeps what was selected when it was made.
    mouse(GDK_BUTTON_PRESS, {2, 0}, GDK_SHIFT_MASK);
    EXPECT_EQ(text->selection().selected_text(shown), "beta\ngamma delta\n");
    EXPECT_EQ(clipboard_text(GDK_SELECTION_CLIPBOARD), "beta\ngamma");

    mouse(GDK_BUTTON_PRESS, {1, 7});
    mouse(GDK_2BUTTON_PRESS, {1, 7});
    EXPECT_EQ(text->selection().selected_text(shown), "delta");
    mouse(GDK_3BUTTON_PRESS, {1, 7});
    EXPECT_EQ(text->selection().selected_text(shown), "gamma delta\n");
    key(GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(text->selection().selected_text(shown), "alpha beta\ngamma delta\nlast");
}

// A tab is drawn up to the next stop of eight columns: clicks, the caret and the accessible's
// extents follow what is drawn, not one column per character.
TEST_F(LogTextWidgetTest, ATabTakesTheWidthItIsDrawnWith) {
    load("a\tb c\n\tat com.example.Main\n");
    const double cw = text->char_width();
    const double left = text->gutter_width();
    const double y = text->point_of({0, 0}).second + text->line_height() / 2.0;
    EXPECT_DOUBLE_EQ(text->point_of({0, 2}).first, left + 8 * cw);  // "b" after the tab
    EXPECT_DOUBLE_EQ(text->point_of({1, 1}).first, left + 8 * cw);  // "at" after a leading tab
    struct Case {
        double column;  // where the click lands, in columns from the text's left edge
        std::uint64_t byte;
    } cases[] = {{0.2, 0}, {0.7, 1}, {3, 1}, {6, 2}, {8.2, 2}, {8.7, 3}, {10.4, 4}, {40, 5}};
    for (const auto& c : cases) EXPECT_EQ(text->pos_at(left + c.column * cw, y), (TextPos{0, c.byte})) << c.column;

    mouse(GDK_BUTTON_PRESS, {0, 2});
    mouse(GDK_2BUTTON_PRESS, {0, 2});
    EXPECT_EQ(text->selection().selected_text(shown), "b");
    AtkText* atk = ATK_TEXT(gtk_widget_get_accessible(text->gobj()));
    gint x = 0, ay = 0, w = 0, h = 0;
    atk_text_get_character_extents(atk, 2, &x, &ay, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ(atk_text_get_offset_at_point(atk, x + w / 2, ay + h / 2, ATK_XY_WINDOW), 2);
    // The tab spans columns 1 to 8, and a point anywhere over it is over the tab.
    gint tab_x = 0;
    atk_text_get_character_extents(atk, 1, &tab_x, &ay, &w, &h, ATK_XY_WINDOW);
    EXPECT_NEAR(x - tab_x, 7 * cw, 1.0);
    EXPECT_NEAR(w, 7 * cw, 1.0);
    EXPECT_EQ(atk_text_get_offset_at_point(atk, tab_x + w - 2, ay + h / 2, ATK_XY_WINDOW), 1);

    // A line of tabs is wider than a column per byte: its end can still be scrolled to.
    std::string fields;
    for (int i = 0; i < 40; ++i) fields += "f\t";
    load(fields + "end\n");
    GtkAdjustment* h_adj = text->hadjustment();
    EXPECT_TRUE(test::pump_until([&] { return gtk_adjustment_get_upper(h_adj) >= (40 * 8 + 3) * cw; }))
        << gtk_adjustment_get_upper(h_adj);
}

// The right button's menu: Copy (only with a selection) and Select All.
TEST_F(LogTextWidgetTest, ContextMenuCopiesAndSelectsAll) {
    load("alpha beta\nlast\n");
    auto open_menu = [&]() -> std::map<std::string, GtkWidget*> {
        mouse(GDK_BUTTON_PRESS, {0, 2}, 0, 3);
        GList* menus = gtk_menu_get_for_attach_widget(text->gobj());
        std::map<std::string, GtkWidget*> items;
        if (menus == nullptr) return items;
        GList* children = gtk_container_get_children(GTK_CONTAINER(g_list_last(menus)->data));
        for (GList* c = children; c; c = c->next)
            items[gtk_menu_item_get_label(GTK_MENU_ITEM(c->data))] = GTK_WIDGET(c->data);
        g_list_free(children);
        return items;
    };
    auto items = open_menu();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(gtk_widget_get_sensitive(items.at("_Copy")));  // nothing selected yet
    gtk_menu_item_activate(GTK_MENU_ITEM(items.at("Select _All")));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(items.at("_Copy"))));
    test::pump_idle();  // the closed menu goes
    EXPECT_EQ(gtk_menu_get_for_attach_widget(text->gobj()), nullptr);
    EXPECT_EQ(text->selection().selected_text(shown), "alpha beta\nlast");

    items = open_menu();
    ASSERT_TRUE(gtk_widget_get_sensitive(items.at("_Copy")));
    gtk_menu_item_activate(GTK_MENU_ITEM(items.at("_Copy")));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(items.at("_Copy"))));
    EXPECT_EQ(clipboard_text(GDK_SELECTION_CLIPBOARD), "alpha beta\nlast");
    test::pump_idle();
}

TEST_F(LogTextWidgetTest, KeysMoveTheCaretAndTheView) {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "line " + std::to_string(i) + "\n";
    load(lines);
    key(GDK_KEY_Down);
    key(GDK_KEY_End);
    EXPECT_EQ(text->selection().caret(), (TextPos{1, 6}));
    key(GDK_KEY_Home, GDK_SHIFT_MASK);
    EXPECT_EQ(text->selection().selected_text(shown), "line 1");
    key(GDK_KEY_Page_Down);
    EXPECT_GT(text->selection().caret().line, 5u);
    EXPECT_GT(text->top_line(), 0u);
    key(GDK_KEY_End, GDK_CONTROL_MASK);
    EXPECT_EQ(text->selection().caret(), (TextPos{999, 8}));
    EXPECT_GE(text->top_line() + text->page_lines(), 999u);
    key(GDK_KEY_Home, GDK_CONTROL_MASK);
    EXPECT_EQ(text->top_line(), 0u);

    // A scroll target ends up in the middle of the view.
    text->scroll_to_centre({500, 0});
    const std::uint64_t middle = text->top_line() + text->page_lines() / 2;
    EXPECT_LE(middle > 500 ? middle - 500 : 500 - middle, 1u);
    text->scroll_to_end();
    EXPECT_GE(text->top_line() + text->page_lines(), 999u);
    EXPECT_LE(text->top_line() + text->page_lines(), 1000u);
}

TEST_F(LogTextWidgetTest, OverviewShadesRowsByHowDenselyARuleMatched) {
    // Many lines to a pixel row: a cluster of matches at the start, single ones further on.
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
    std::vector<MatchPos> red_hits;
    for (std::uint64_t l = 0; l < 400; ++l) red_hits.push_back({l, 0, 4});
    for (std::uint64_t l : {10000u, 15000u}) red_hits.push_back({l, 0, 4});
    load(lines, hits({{"red", red_hits}}));
    const int height = gtk_widget_get_allocated_height(overview->gobj());
    ASSERT_GT(height, 20);
    ASSERT_LT(height, 20000 / 4);  // several lines to a row

    std::map<int, double> shade;
    for (const LogOverview::Paint& p : overview->paints()) {
        EXPECT_EQ(p.rule, red);
        shade[p.row] = p.shade;
    }
    EXPECT_EQ(shade.at(0), 1.0);  // the densest row
    const int single = height * 10000 / 20000;
    const auto lone = std::find_if(shade.begin(), shade.end(), [&](auto& s) { return std::abs(s.first - single) <= 1; });
    ASSERT_NE(lone, shade.end());
    EXPECT_GE(lone->second, OVERVIEW_MIN_SHADE);  // still visible
    EXPECT_LT(lone->second, 0.7);
    EXPECT_EQ(shade.count(height / 4), 0u);  // no match there: nothing painted
    // Drawn so: the lone match's row is red, but pale.
    const Pixel pale = pixel(overview->gobj(), 100, lone->first);
    EXPECT_EQ(pale.r, 255);
    EXPECT_GT(pale.g, 60);
    EXPECT_LT(pale.g, 230);
}

TEST_F(LogTextWidgetTest, OverviewClicksAndDragsScroll) {
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
    load(lines, hits({{"red", {{4000, 0, 4}}}}));
    const int height = gtk_widget_get_allocated_height(overview->gobj());
    // Line 4000 is drawn at 80 % of the height, in the rule's colour.
    const int row = height * 4000 / 5000;
    EXPECT_EQ(overview->rule_at_row(row), red);
    EXPECT_EQ(overview->rule_at_row(row - 3), std::nullopt);

    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(overview->gobj())));
    event->button.button = 1;
    event->button.x = 10;
    event->button.y = row;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(overview->gobj(), event);
    gdk_event_free(event);
    const std::uint64_t middle = text->top_line() + text->page_lines() / 2;
    EXPECT_NEAR(static_cast<double>(middle), 4000.0, 5000.0 / height + 1);

    event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(overview->gobj())));
    event->motion.x = 10;
    event->motion.y = 0;
    event->motion.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(overview->gobj(), event);
    gdk_event_free(event);
    EXPECT_EQ(text->top_line(), 0u);
}

TEST_F(LogTextWidgetTest, AccessibleReadsTextExtentsAndColours) {
    load("error: é here\nok\n", hits({{"red", {{0, 0, 5}}}}));
    AtkObject* accessible = gtk_widget_get_accessible(text->gobj());
    ASSERT_TRUE(ATK_IS_TEXT(accessible));
    AtkText* atk = ATK_TEXT(accessible);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TEXT);
    AtkStateSet* states = atk_object_ref_state_set(accessible);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_MULTI_LINE));
    EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_EDITABLE));
    g_object_unref(states);

    gchar* all = atk_text_get_text(atk, 0, -1);
    EXPECT_STREQ(all, "error: é here\nok\n");
    g_free(all);
    EXPECT_EQ(atk_text_get_character_count(atk), 17);
    EXPECT_EQ(atk_text_get_character_at_offset(atk, 7), g_utf8_get_char("é"));

    // Colour runs: the match, then the rest of the line without a colour.
    gint start = 0, end = 0;
    AtkAttributeSet* attrs = atk_text_get_run_attributes(atk, 2, &start, &end);
    ASSERT_NE(attrs, nullptr);
    auto* attr = static_cast<AtkAttribute*>(attrs->data);
    EXPECT_STREQ(attr->name, "bg-color");
    EXPECT_STREQ(attr->value, "65535,0,0");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    atk_attribute_set_free(attrs);
    attrs = atk_text_get_run_attributes(atk, 8, &start, &end);
    EXPECT_EQ(attrs, nullptr);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 13);

    // Extents and the offset at a point agree, for a character after a multi-byte one.
    gint x = 0, y = 0, w = 0, h = 0;
    atk_text_get_character_extents(atk, 9, &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(atk_text_get_offset_at_point(atk, x + w / 2, y + h / 2, ATK_XY_WINDOW), 9);
    atk_text_get_character_extents(atk, 15, &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(atk_text_get_offset_at_point(atk, x + w / 2, y + h / 2, ATK_XY_SCREEN), 15);

    // Caret and selection.
    mouse(GDK_BUTTON_PRESS, {1, 1});
    EXPECT_EQ(atk_text_get_caret_offset(atk), 15);
    atk_text_set_selection(atk, 0, 0, 5);
    gchar* selected = atk_text_get_selection(atk, 0, &start, &end);
    EXPECT_STREQ(selected, "error");
    g_free(selected);
}

// What the accessible tells of changes: appended text in pieces of at most a megabyte, at most
// one per main-loop iteration after the first (a 3 MB line as three), and a clear as the removal
// of everything it was told of, before the new text.
TEST_F(LogTextWidgetTest, AccessibleTellsChangesInPiecesOnePerIteration) {
    load("first\n");
    struct Change {
        bool insert;
        gint offset;
        gint length;
    };
    std::vector<Change> changes;
    AtkObject* accessible = gtk_widget_get_accessible(text->gobj());
    auto record = +[](AtkObject*, gint offset, gint length, gpointer data) {
        auto* list = static_cast<std::vector<Change>*>(data);
        list->push_back({true, offset, length});
    };
    auto record_removal = +[](AtkObject*, gint offset, gint length, gpointer data) {
        static_cast<std::vector<Change>*>(data)->push_back({false, offset, length});
    };
    gulong inserted = g_signal_connect(accessible, "text-changed::insert", G_CALLBACK(record), &changes);
    gulong removed = g_signal_connect(accessible, "text-changed::delete", G_CALLBACK(record_removal), &changes);

    constexpr gint MB = 1 << 20;
    store.append(std::string(3 * MB - 1, 'x') + "\n");  // three pieces, the line feed included
    shown.sync();
    text->text_changed();
    EXPECT_EQ(changes.size(), 1u);  // the first piece at once: it came faster than the idle
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_LE(changes.size(), 2u);
    test::pump_idle();
    ASSERT_EQ(changes.size(), 3u);
    for (gint i = 0; i < 3; ++i) {
        EXPECT_TRUE(changes[static_cast<std::size_t>(i)].insert);
        EXPECT_EQ(changes[static_cast<std::size_t>(i)].offset, 6 + i * MB);
        EXPECT_EQ(changes[static_cast<std::size_t>(i)].length, MB);
    }

    changes.clear();
    store.clear();
    store.append("new\n");
    shown.sync();
    text->text_changed();
    test::pump_idle();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].insert);
    EXPECT_EQ(changes[0].offset, 0);
    EXPECT_EQ(changes[0].length, 6 + 3 * MB);
    EXPECT_TRUE(changes[1].insert);
    EXPECT_EQ(changes[1].length, 4);
    g_signal_handler_disconnect(accessible, inserted);
    g_signal_handler_disconnect(accessible, removed);
}

// Lines that come in before the first (a file read back to its start) leave on screen what was
// there, are told to the accessible as inserted at 0, and show no line numbers until the text
// reaches the file's first line.
TEST_F(LogTextWidgetTest, LinesComingInAtTheFrontLeaveTheViewWhereItWas) {
    store.start_numbers_at(EARLIER_LINES_BASE);
    std::string end;
    for (int i = 100; i < 200; ++i) end += "line " + std::to_string(i) + "\n";
    load(end);
    text->scroll_to_end();
    test::pump_idle();
    const std::string top_before(shown.line(text->top_line()));
    std::vector<std::pair<gint, gint>> inserted;
    AtkObject* accessible = gtk_widget_get_accessible(text->gobj());
    auto record = +[](AtkObject*, gint offset, gint length, gpointer data) {
        static_cast<std::vector<std::pair<gint, gint>>*>(data)->emplace_back(offset, length);
    };
    gulong handler = g_signal_connect(accessible, "text-changed::insert", G_CALLBACK(record), &inserted);

    std::string before;
    for (int i = 0; i < 100; ++i) before += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(store.prepend(std::string(before)));
    shown.sync();
    text->text_changed();
    test::pump_idle();
    EXPECT_EQ(std::string(shown.line(text->top_line())), top_before) << "the view moved";
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].first, 0);
    EXPECT_EQ(inserted[0].second, static_cast<gint>(before.size()));
    gchar* all = atk_text_get_text(ATK_TEXT(accessible), 0, -1);
    EXPECT_TRUE(std::string(all) == before + end);
    g_free(all);
    EXPECT_EQ(store.line_number(store.first_line()), std::nullopt);

    store.mark_beginning();
    text->text_changed();
    text->scroll_to_top(shown.first_line());
    test::pump_idle();
    EXPECT_EQ(store.line_number(store.first_line()), 1u);
    EXPECT_EQ(std::string(shown.line(text->top_line())), "line 0");
    g_signal_handler_disconnect(accessible, handler);
}

}  // namespace
}  // namespace corvane

// HighlighterData: the registered GObject type behind the rows of the rule editor.

#include "gui_test.hpp"

#include "runtime/glib_ptr.hpp"
#include "view/highlighter_data.hpp"

#include <giomm/liststore.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvane {
namespace {

// Builds the object through the raw GObject constructor with no property values, so no property
// has been set yet. GObjectPtr takes the single reference that g_object_new returns.
GObjectPtr<> new_bare_object() {
    return GObjectPtr<>(G_OBJECT(g_object_new(highlighter_data_get_type(), nullptr)));
}

// g_object_get hands back a newly allocated copy, and take_string takes ownership of it. A null
// value comes back as "<NULL>", so it is not confused with an empty string.
std::string get_string(GObject* object, const char* name) {
    char* text = nullptr;
    g_object_get(object, name, &text, nullptr);
    return text ? take_string(text) : "<NULL>";
}

// Registration checks: the type is a direct GObject subclass named HighlighterData, lookup by that
// name returns the same GType, a second get_type call does too, and the type declares no signals
// of its own.
TEST(EditorHighlighterData, IsAPlainGObjectRegisteredUnderItsOwnName) {
    GType type = highlighter_data_get_type();
    EXPECT_STREQ(g_type_name(type), "HighlighterData");
    EXPECT_EQ(g_type_parent(type), G_TYPE_OBJECT);
    EXPECT_EQ(g_type_from_name("HighlighterData"), type);
    EXPECT_EQ(highlighter_data_get_type(), type);

    guint n_signals = 0;
    // g_signal_list_ids allocates its array even when it reports zero ids, so GFreePtr frees it.
    GFreePtr<guint> ids(g_signal_list_ids(type, &n_signals));
    EXPECT_EQ(n_signals, 0u);
}

TEST(EditorHighlighterData, PropertiesHaveTheirNicksBlurbsAndDefaults) {
    struct Case {
        const char* name;
        GType type;
        const char* nick;
    };
    const Case cases[] = {
        {"id", G_TYPE_STRING, "Id"},          {"name", G_TYPE_STRING, "Name"},
        {"regex", G_TYPE_STRING, "Regex"},    {"color", G_TYPE_STRING, "Color"},
        {"isSystem", G_TYPE_BOOLEAN, "System"}, {"ruleType", G_TYPE_STRING, "Type"},
    };
    // The class reference keeps the class alive while its param specs are read, and it is dropped
    // after the loop. Only the count of the property list is used: it proves there are exactly six
    // properties.
    auto* klass = G_OBJECT_CLASS(g_type_class_ref(highlighter_data_get_type()));
    guint n_props = 0;
    GFreePtr<GParamSpec*> properties(g_object_class_list_properties(klass, &n_props));
    EXPECT_EQ(n_props, std::size(cases));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GParamSpec* pspec = g_object_class_find_property(klass, c.name);
        ASSERT_NE(pspec, nullptr);
        EXPECT_EQ(pspec->value_type, c.type);
        EXPECT_STREQ(g_param_spec_get_nick(pspec), c.nick);
        EXPECT_STREQ(g_param_spec_get_blurb(pspec), c.nick);
        EXPECT_EQ(pspec->flags & G_PARAM_READWRITE, G_PARAM_READWRITE);
        // None of the properties is a construct property, so g_object_new without arguments leaves
        // all of them unset. The stderr test below relies on that.
        EXPECT_EQ(pspec->flags & (G_PARAM_CONSTRUCT | G_PARAM_CONSTRUCT_ONLY), 0);
        const GValue* def = g_param_spec_get_default_value(pspec);
        if (c.type == G_TYPE_STRING)
            EXPECT_EQ(g_value_get_string(def), nullptr);
        else
            EXPECT_FALSE(g_value_get_boolean(def));
    }
    g_type_class_unref(klass);
}

TEST(EditorHighlighterData, ValuesAreCopiedInAndOutAndNotifiedOnlyOnChange) {
    auto object = new_bare_object();
    int notifications = 0;
    g_signal_connect(object.get(), "notify::name",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &notifications);

    // A writable buffer, so the source text can be overwritten after the set to show the stored
    // value does not follow it.
    char buffer[] = "Error";
    g_object_set(object.get(), "name", buffer, nullptr);
    std::strcpy(buffer, "XXXXX");  // the object holds its own copy
    EXPECT_EQ(get_string(object.get(), "name"), "Error");
    EXPECT_EQ(notifications, 1);

    // Both reads are owned by the GCharPtrs below. Writing into the first copy must leave the
    // stored value alone.
    char* first = nullptr;
    char* second = nullptr;
    g_object_get(object.get(), "name", &first, nullptr);
    g_object_get(object.get(), "name", &second, nullptr);
    GCharPtr first_owner(first), second_owner(second);
    EXPECT_NE(first, second);  // every read hands out a fresh copy
    first[0] = 'X';
    EXPECT_EQ(get_string(object.get(), "name"), "Error");

    g_object_set(object.get(), "name", "Error", nullptr);
    EXPECT_EQ(notifications, 1) << "setting the same value again must not notify";
    // Going from text to null is a change, so it notifies, and the value reads back as the null
    // marker.
    g_object_set(object.get(), "name", nullptr, nullptr);
    EXPECT_EQ(get_string(object.get(), "name"), "<NULL>");
    EXPECT_EQ(notifications, 2);

    g_object_set(object.get(), "isSystem", TRUE, nullptr);
    gboolean is_system = FALSE;
    g_object_get(object.get(), "isSystem", &is_system, nullptr);
    EXPECT_TRUE(is_system);
}

// Reading a property that was never set prints "Failed to get property" once for each read. It
// yields null for the string and FALSE for the boolean; is_system starts TRUE so the FALSE shows
// the getter wrote it.
TEST(EditorHighlighterData, ReadingANeverSetPropertyReportsOnStandardError) {
    auto object = new_bare_object();
    testing::internal::CaptureStderr();
    std::string name = get_string(object.get(), "name");
    gboolean is_system = TRUE;
    g_object_get(object.get(), "isSystem", &is_system, nullptr);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(name, "<NULL>");
    EXPECT_FALSE(is_system);
    EXPECT_EQ(err, "Failed to get property\nFailed to get property\n");
}

// create fills every property from the Highlighter. Absent name and regex become empty strings,
// while the absent colour stays null. An empty stderr shows that no getter hit an unset property.
TEST(EditorHighlighterData, CreateSetsAllSixPropertiesAndWrapsForListStores) {
    Highlighter rule{parse_rule_id("0e0c8d7a-86b4-4a5e-9d5b-2b8f5f0e1a11").value(), std::nullopt,
                     std::nullopt, std::nullopt, false, "exclude"};
    testing::internal::CaptureStderr();
    auto item = HighlighterData::create(rule);
    ASSERT_TRUE(item);
    GObject* object = item->gobj();
    EXPECT_EQ(get_string(object, "id"), "0e0c8d7a-86b4-4a5e-9d5b-2b8f5f0e1a11");
    EXPECT_EQ(get_string(object, "name"), "");
    EXPECT_EQ(get_string(object, "regex"), "");
    EXPECT_EQ(get_string(object, "color"), "<NULL>");
    EXPECT_EQ(get_string(object, "ruleType"), "exclude");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every property is set at creation";

    // A list store hands the same wrapper back, typed.
    auto store = Gio::ListStore<HighlighterData>::create();
    // Appending to a typed list store and reading the item back gives the same GObject. Glib::wrap
    // with take_copy true then returns the existing C++ wrapper, not a new one.
    store->append(item);
    auto back = store->get_item(0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->gobj(), object);
    auto wrapped = Glib::RefPtr<HighlighterData>::cast_dynamic(Glib::wrap(object, true));
    EXPECT_EQ(wrapped.get(), item.get());
}

// The "threadsafe" style re-runs the test binary for the death statement. In the child, the
// impostor type takes the name first, and highlighter_data_get_type then aborts with the expected
// message.
TEST(EditorHighlighterDataDeathTest, AnotherTypeWithTheSameNameStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh process, where the name is still free for the impostor.
    EXPECT_DEATH(
        {
            g_type_register_static_simple(G_TYPE_OBJECT, "HighlighterData", sizeof(GObjectClass),
                                          nullptr, sizeof(GObject), nullptr, GTypeFlags(0));
            highlighter_data_get_type();
        },
        "HighlighterData is already registered");
}

}  // namespace
}  // namespace corvane

#include "view/highlighter_list_view.hpp"

#include "runtime/fatal.hpp"
#include "runtime/logging.hpp"
#include "view/pattern_error_mark.hpp"
#include "view/rule_palette.hpp"

#include <atkmm/object.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/listboxrow.h>

#include <memory>

namespace corvane {
namespace {

using ObjectHold = std::unique_ptr<GObject, decltype(&g_object_unref)>;

ObjectHold item_at(GListModel* model, guint position) {
    return ObjectHold(static_cast<GObject*>(g_list_model_get_item(model, position)),
                      &g_object_unref);
}

// Reads a property into `out`, which takes the property's own value type. Returns the error
// text when the object has no readable property of that name.
std::optional<std::string> read_property(GObject* object, const char* name, Glib::ValueBase& out) {
    GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
    if (!pspec)
        return std::string("object class '") + G_OBJECT_TYPE_NAME(object) +
               "' has no property named '" + name + "'";
    if (!(pspec->flags & G_PARAM_READABLE))
        return std::string("property '") + name + "' of object class '" + G_OBJECT_TYPE_NAME(object) +
               "' is not readable";
    out.init(pspec->value_type);
    g_object_get_property(object, name, out.gobj());
    return std::nullopt;
}

std::string wrong_type(GObject* object, const char* name, const Glib::ValueBase& value,
                       const char* expected) {
    return std::string("property '") + name + "' of object class '" + G_OBJECT_TYPE_NAME(object) +
           "' holds a value of type '" + G_VALUE_TYPE_NAME(value.gobj()) + "', not '" + expected +
           "'";
}

// A string property (nullopt for NULL), or the text of the read error at index 1.
using StringOrError = std::variant<std::optional<std::string>, std::string>;

StringOrError read_string(GObject* object, const char* name) {
    Glib::ValueBase value;
    if (auto error = read_property(object, name, value))
        return StringOrError(std::in_place_index<1>, std::move(*error));
    if (!G_VALUE_HOLDS_STRING(value.gobj()))
        return StringOrError(std::in_place_index<1>, wrong_type(object, name, value, "gchararray"));
    const char* text = g_value_get_string(value.gobj());
    if (!text) return StringOrError(std::in_place_index<0>, std::nullopt);
    return StringOrError(std::in_place_index<0>, text);
}

// The id text of a row's object; every row is created with one, so a missing id is a bug.
std::string row_id(GObject* object) {
    auto id = read_string(object, highlighter_prop::ID);
    auto* text = std::get_if<std::optional<std::string>>(&id);
    if (!text || !*text) fatal("Rule row has no id");
    return **text;
}

// Reads one row back into a rule; the first failure gives its error text.
std::variant<Highlighter, std::string> read_rule(GObject* object) {
    Highlighter rule;

    auto id = read_string(object, highlighter_prop::ID);
    if (auto* error = std::get_if<std::string>(&id)) return *error;
    const auto& id_text = std::get<std::optional<std::string>>(id);
    if (!id_text) return std::string("No id");

    // The editor keeps absent names and patterns as empty strings.
    for (auto [name, field] : {std::pair{highlighter_prop::NAME, &rule.name},
                               std::pair{highlighter_prop::REGEX, &rule.regex}}) {
        auto value = read_string(object, name);
        if (auto* error = std::get_if<std::string>(&value)) return *error;
        auto& text = std::get<std::optional<std::string>>(value);
        if (text && !text->empty()) *field = std::move(text);
    }

    {
        Glib::ValueBase value;
        if (auto error = read_property(object, highlighter_prop::COLOR, value)) return *error;
        if (G_VALUE_HOLDS_STRING(value.gobj()) && g_value_get_string(value.gobj()))
            rule.color = g_value_get_string(value.gobj());
    }

    auto type = read_string(object, highlighter_prop::RULE_TYPE);
    if (auto* error = std::get_if<std::string>(&type)) return *error;
    auto& type_text = std::get<std::optional<std::string>>(type);
    if (!type_text) return std::string("No type for rule");
    rule.ruleType = std::move(*type_text);

    {
        Glib::ValueBase value;
        if (auto error = read_property(object, highlighter_prop::IS_SYSTEM, value)) return *error;
        if (!G_VALUE_HOLDS_BOOLEAN(value.gobj()))
            return wrong_type(object, highlighter_prop::IS_SYSTEM, value, "gboolean");
        rule.isSystem = g_value_get_boolean(value.gobj());
    }

    auto parsed = parse_rule_id(*id_text);
    if (!parsed) return "Invalid rule id: " + *id_text;
    rule.id = *parsed;
    return rule;
}

// Colour text of the object → colour of the button. Absent or unreadable colours show as
// opaque black.
gboolean color_to_rgba(GBinding*, const GValue* from, GValue* to, gpointer) {
    GdkRGBA rgba{0, 0, 0, 1};
    const char* text = g_value_get_string(from);
    if (!text || !gdk_rgba_parse(&rgba, text)) rgba = GdkRGBA{0, 0, 0, 1};
    g_value_set_boxed(to, &rgba);
    return TRUE;
}

// Colour of the button → colour text of the object, as the toolkit writes it ("rgb(r,g,b)" for
// opaque colours, "rgba(r,g,b,a)" otherwise).
gboolean rgba_to_color(GBinding*, const GValue* from, GValue* to, gpointer) {
    const auto* rgba = static_cast<const GdkRGBA*>(g_value_get_boxed(from));
    g_value_take_string(to, rgba ? gdk_rgba_to_string(rgba) : nullptr);
    return TRUE;
}

void bind_both_ways(GObject* item, const char* property, Gtk::Widget& widget,
                    const char* widget_property) {
    g_object_bind_property(item, property, widget.gobj(), widget_property,
                           GBindingFlags(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
}

// Entries and icon buttons have no visible label: name them for assistive technologies.
void name_for_accessibility(Gtk::Widget& widget, const char* name) {
    if (auto accessible = widget.get_accessible()) accessible->set_name(name);
}

void bind_insensitive_when_system(GObject* item, Gtk::Widget& widget) {
    g_object_bind_property(item, highlighter_prop::IS_SYSTEM, widget.gobj(), "sensitive",
                           GBindingFlags(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));
}

}  // namespace

HighlighterListView::HighlighterListView() : store_(Gio::ListStore<HighlighterData>::create()) {
    add_button_.set_label("Add Rule");
    add_button_.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    add_button_.set_always_show_image(true);
    add_button_.set_relief(Gtk::RELIEF_NONE);
    add_button_.signal_clicked().connect([this] {
        Highlighter rule;
        rule.id = new_rule_id();
        // A colour of its own, so that its matches show at once and the button shows that colour.
        rule.color = next_rule_color(colors());
        add(std::move(rule));
    });
    button_row_.set_margin_bottom(4);
    button_row_.pack_start(add_button_, Gtk::PACK_SHRINK);

    list_box_.bind_list_store(store_, sigc::mem_fun(*this, &HighlighterListView::create_row));

    container_.pack_start(button_row_, Gtk::PACK_SHRINK);
    container_.pack_start(list_box_, Gtk::PACK_SHRINK);
    container_.show_all();
}

Gtk::Widget& HighlighterListView::widget() { return container_; }

void HighlighterListView::add(Highlighter rule) { store_->append(HighlighterData::create(rule)); }

void HighlighterListView::add_highlighters(const std::vector<Highlighter>& rules) {
    for (const Highlighter& rule : rules) add(rule);
}

std::variant<std::vector<Highlighter>, std::string> HighlighterListView::get_highlighter() const {
    auto* model = G_LIST_MODEL(store_->gobj());
    std::vector<Highlighter> rules;
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count; ++i) {
        auto item = item_at(model, i);
        if (!item) continue;
        auto rule = read_rule(item.get());
        if (auto* error = std::get_if<std::string>(&rule)) return std::move(*error);
        rules.push_back(std::move(std::get<Highlighter>(rule)));
    }
    return rules;
}

std::vector<std::optional<std::string>> HighlighterListView::colors() const {
    auto* model = G_LIST_MODEL(store_->gobj());
    std::vector<std::optional<std::string>> out;
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count; ++i) {
        auto item = item_at(model, i);
        if (!item) continue;
        auto color = read_string(item.get(), highlighter_prop::COLOR);
        if (auto* text = std::get_if<std::optional<std::string>>(&color)) out.push_back(*text);
    }
    return out;
}

std::optional<unsigned> HighlighterListView::get_highlighter_idx(std::string_view id_text) const {
    auto* model = G_LIST_MODEL(store_->gobj());
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count; ++i) {
        auto item = item_at(model, i);
        if (item && row_id(item.get()) == id_text) return i;
    }
    return std::nullopt;
}

void HighlighterListView::set_regex(const std::string& pattern) {
    auto idx = get_highlighter_idx(SEARCH_RULE_ID);
    if (!idx) return;
    auto item = item_at(G_LIST_MODEL(store_->gobj()), *idx);
    if (!item) return;

    const char* name = highlighter_prop::REGEX;
    GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(item.get()), name);
    std::string error;
    if (!pspec)
        error = std::string("object class '") + G_OBJECT_TYPE_NAME(item.get()) +
                "' has no property named '" + name + "'";
    else if (!(pspec->flags & G_PARAM_WRITABLE) || (pspec->flags & G_PARAM_CONSTRUCT_ONLY))
        error = std::string("property '") + name + "' of object class '" +
                G_OBJECT_TYPE_NAME(item.get()) + "' is not writable";
    else if (!g_value_type_transformable(G_TYPE_STRING, pspec->value_type))
        error = std::string("property '") + name + "' of object class '" +
                G_OBJECT_TYPE_NAME(item.get()) + "' of type '" + g_type_name(pspec->value_type) +
                "' cannot hold a string";
    if (!error.empty()) {
        logging::get("corvane::highlighters")->error("Could not set regex: {}", error);
        return;
    }
    Glib::ValueBase value;
    value.init(G_TYPE_STRING);
    g_value_set_string(value.gobj(), pattern.c_str());
    g_object_set_property(item.get(), name, value.gobj());
}

void HighlighterListView::remove(std::string_view id_text) {
    if (auto idx = get_highlighter_idx(id_text)) store_->remove(*idx);
}

Gtk::Widget* HighlighterListView::create_row(const Glib::RefPtr<HighlighterData>& data) {
    if (!data) fatal("Row data is of wrong type");
    GObject* item = data->gobj();

    auto* type = Gtk::manage(new Gtk::ComboBoxText);
    type->append(std::string(RULE_TYPE_HIGHLIGHT), "Highlight");
    type->append(std::string(RULE_TYPE_EXCLUDE), "Exclude");
    bind_both_ways(item, highlighter_prop::RULE_TYPE, *type, "active-id");
    bind_insensitive_when_system(item, *type);
    name_for_accessibility(*type, "Rule type");

    auto* name = Gtk::manage(new Gtk::Entry);
    name->set_placeholder_text("Name");
    name_for_accessibility(*name, "Rule name");
    bind_both_ways(item, highlighter_prop::NAME, *name, "text");

    auto* pattern = Gtk::manage(new Gtk::Entry);
    pattern->set_placeholder_text("Pattern");
    name_for_accessibility(*pattern, "Rule pattern");
    pattern->set_hexpand(true);
    bind_both_ways(item, highlighter_prop::REGEX, *pattern, "text");
    mark_pattern_errors(*pattern);

    auto* color = Gtk::manage(new Gtk::ColorButton);
    g_object_bind_property_full(item, highlighter_prop::COLOR, color->gobj(), "rgba",
                                GBindingFlags(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE),
                                color_to_rgba, rgba_to_color, nullptr, nullptr);
    name_for_accessibility(*color, "Rule colour");

    auto* remove_button = Gtk::manage(new Gtk::Button);
    remove_button->set_image_from_icon_name("edit-delete-symbolic", Gtk::ICON_SIZE_BUTTON);
    remove_button->set_relief(Gtk::RELIEF_NONE);
    remove_button->set_tooltip_text("Delete rule");
    name_for_accessibility(*remove_button, "Delete rule");
    bind_insensitive_when_system(item, *remove_button);
    // The row is destroyed by the removal: nothing may touch it afterwards.
    remove_button->signal_clicked().connect([this, id = row_id(item)] { this->remove(id); });

    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    box->pack_start(*type, Gtk::PACK_SHRINK);
    box->pack_start(*name, Gtk::PACK_SHRINK);
    box->pack_start(*pattern, Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*color, Gtk::PACK_SHRINK);
    box->pack_start(*remove_button, Gtk::PACK_SHRINK);

    auto* row = Gtk::manage(new Gtk::ListBoxRow);
    row->add(*box);
    row->show_all();
    return row;
}

}  // namespace corvane

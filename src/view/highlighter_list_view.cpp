#include "view/highlighter_list_view.hpp"

#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "view/pattern_error_mark.hpp"
#include "view/rule_palette.hpp"

#include <atkmm/object.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/listboxrow.h>

namespace corvane {
namespace {

// The id text of a row; every row is created with one, so a missing id is a bug.
std::string row_id(const Glib::RefPtr<HighlighterData>& row) {
    auto id = row->id();
    if (!id) fatal("Rule row has no id");
    return *id;
}

// The editor keeps absent names and patterns as empty strings.
std::optional<std::string> absent_if_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Reads one row back into a rule. A row's id can be cleared or replaced on its object and its type
// cleared (also by unsetting its type selector); the first such fault gives its error text.
Result<Highlighter> read_rule(const Glib::RefPtr<HighlighterData>& row) {
    auto id_text = row->id();
    if (!id_text) return Error{"No id"};

    Highlighter rule;
    rule.name = absent_if_empty(row->name());
    rule.regex = absent_if_empty(row->regex());
    rule.color = row->color();
    auto type = row->rule_type();
    if (!type) return Error{"No type for rule"};
    rule.ruleType = std::move(*type);
    rule.isSystem = row->is_system();

    auto parsed = parse_rule_id(*id_text);
    if (!parsed) return Error{"Invalid rule id: " + *id_text};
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

void HighlighterListView::replace_all(const std::vector<Highlighter>& rules) {
    std::vector<Glib::RefPtr<HighlighterData>> rows;
    for (const Highlighter& rule : rules) rows.push_back(HighlighterData::create(rule));
    // One change of the store: the list box rebuilds its rows once.
    store_->splice(0, store_->get_n_items(), rows);
}

Result<std::vector<Highlighter>> HighlighterListView::get_highlighter() const {
    std::vector<Highlighter> rules;
    const guint count = store_->get_n_items();
    for (guint i = 0; i < count; ++i) {
        auto rule = read_rule(store_->get_item(i));
        if (auto* error = std::get_if<Error>(&rule)) {
            logging::get(log_target::HIGHLIGHTERS)->error("Could not read the rules: {}", error->message);
            return std::move(*error);
        }
        rules.push_back(std::move(std::get<Highlighter>(rule)));
    }
    return rules;
}

std::vector<std::optional<std::string>> HighlighterListView::colors() const {
    std::vector<std::optional<std::string>> out;
    const guint count = store_->get_n_items();
    for (guint i = 0; i < count; ++i) out.push_back(store_->get_item(i)->color());
    return out;
}

std::optional<unsigned> HighlighterListView::get_highlighter_idx(std::string_view id_text) const {
    const guint count = store_->get_n_items();
    for (guint i = 0; i < count; ++i)
        if (row_id(store_->get_item(i)) == id_text) return i;
    return std::nullopt;
}

void HighlighterListView::set_regex(const std::string& pattern) {
    if (auto idx = get_highlighter_idx(SEARCH_RULE_ID)) store_->get_item(*idx)->set_regex(pattern);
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
    remove_button->signal_clicked().connect([this, id = row_id(data)] { this->remove(id); });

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

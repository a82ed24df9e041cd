/*
 * Builds a tab's toolbar row and keeps the rule combo's list store, where each row holds a rule's
 * id, name, hit count and the label the combo shows. Widget signals become view messages through
 * copies of the tab callback. The constructor sets every widget state before it connects a
 * handler, so building the toolbar sends nothing. Counts are written through set_cnt, which
 * rebuilds the label from the name. Each row change or deletion makes update_match_count refresh
 * the label beside the combo, and apply_rules edits the rows in place when the tab's rules change.
 */
#include "view/toolbar.hpp"

#include "runtime/fatal.hpp"
#include "view/pattern_error_mark.hpp"
#include "view/size_text.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

namespace corvane {

namespace {

// The name used for the row and label of a rule that has none; apply_rules compares against it, so
// an unnamed rule and its row never count as renamed.
constexpr const char* UNNAMED_RULE = "Unnamed rule";

void add_accelerator(Gtk::Widget& widget, const char* signal,
                     const Glib::RefPtr<Gtk::AccelGroup>& group, const char* accelerator) {
    // Without an accel group the widget simply gets no shortcut.
    if (!group) return;
    guint key = 0;
    GdkModifierType mods{};
    // Parses a text such as "<Primary>F" into a key and modifiers; pressing them emits `signal` on
    // the widget.
    gtk_accelerator_parse(accelerator, &key, &mods);
    gtk_widget_add_accelerator(widget.gobj(), signal, group->gobj(), key, mods, GTK_ACCEL_VISIBLE);
}

TabMessage view_msg_of(ViewMessage msg) { return tab_msg::ViewMsg{std::move(msg)}; }

}  // namespace

// Example: ("Errors", 3) gives "Errors (3)"; a count of 0 or below gives "Errors".
std::string rule_label(std::string_view name, std::int32_t count) {
    std::string label(name);
    if (count > 0) label += " (" + std::to_string(count) + ")";
    return label;
}

// A negative count is shown as 0, and only exactly 1 takes the singular: -5 gives "0 matches".
std::string match_count_text(std::int64_t count) {
    return grouped_number(static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))) +
           (count == 1 ? " match" : " matches");
}

LogViewToolbar::LogViewToolbar(const std::vector<Highlighter>& rules, const TabCallback& callback,
                               const Glib::RefPtr<Gtk::AccelGroup>& accel_group)
    : store_(Gtk::ListStore::create(columns_)) {
    for (const auto& rule : rules) append_rule(rule);

    row_.property_margin() = 4;

    search_entry_.set_width_chars(40);
    // The search starts as a regular expression; the error mark checks the text in whichever mode
    // the toggle is in at the time.
    regex_button_.set_active(true);
    regex_button_.set_tooltip_text("Regular expression");
    regex_button_.get_accessible()->set_name("Regular expression");
    mark_pattern_errors(search_entry_, [this](const std::string& text) {
        return search_pattern(text, regex_button_.get_active());
    });
    add_accelerator(search_entry_, "grab-focus", accel_group, "<Primary>F");
    add_accelerator(prev_button_, "activate", accel_group, "<Primary>P");
    add_accelerator(next_button_, "activate", accel_group, "<Primary>N");
    add_accelerator(matches_button_, "clicked", accel_group, "<Primary>M");
    matches_button_.set_tooltip_text("Show the matching lines under the text");

    rule_combo_.set_model(store_);
    // Chooses the first row, if any, before signals are connected, so no SelectRule goes out at
    // construction; the combo's id comes from the id column and its text from the label column.
    rule_combo_.set_active(0);
    rule_combo_.set_id_column(0);
    rule_combo_.set_size_request(70, -1);
    rule_combo_.pack_start(rule_renderer_, true);
    rule_combo_.add_attribute(rule_renderer_, "text", 3);

    match_count_.get_accessible()->set_name("Match count");
    // Fills the count label for the row chosen above, or leaves it empty when there are no rules.
    update_match_count();

    follow_image_.set_from_icon_name("go-bottom-symbolic", Gtk::ICON_SIZE_MENU);
    follow_button_.set_image(follow_image_);
    follow_button_.set_tooltip_text("Follow");
    follow_button_.get_accessible()->set_name("Follow");

    row_.add(search_entry_);
    row_.add(regex_button_);
    row_.add(search_button_);
    row_.add(prev_button_);
    row_.add(rule_combo_);
    row_.add(next_button_);
    row_.add(matches_button_);
    row_.add(match_count_);
    row_.add(rules_button_);
    row_.add(follow_button_);
    row_.add(clear_button_);
    text_size_.get_accessible()->set_name("Text size");
    text_size_.set_tooltip_text("The size of the tab's text and its lines");
    text_size_.get_style_context()->add_class("dim-label");
    row_.pack_end(text_size_, Gtk::PACK_SHRINK);

    // callback_ is kept for add_timestamps_toggle, which therefore has to be called after
    // construction.
    callback_ = callback;
    connect_signals(callback);
}

void LogViewToolbar::add_timestamps_toggle(bool on) {
    timestamps_button_.set_active(on);
    timestamps_button_.set_tooltip_text("Show the server's time before each line");
    // Connected after its state is set: only the user's click sends.
    timestamps_button_.signal_toggled().connect([this, callback = callback_] {
        callback(view_msg_of(view_msg::ShowTimestamps{timestamps_button_.get_active()}));
    });
    row_.add(timestamps_button_);
}

void LogViewToolbar::connect_signals(const TabCallback& callback) {
    // Every handler keeps its own copy of the tab callback; the widgets outlive no handler.
    auto send = [callback](ViewMessage msg) { callback(view_msg_of(std::move(msg))); };
    search_entry_.signal_changed().connect(
        [this, send] { send(view_msg::SearchTextChanged{search_entry_.get_text()}); });
    // Enter in the entry searches just as the Search button does; releasing the entry's icon
    // clears the search.
    search_entry_.signal_activate().connect([send] { send(view_msg::Search{}); });
    search_entry_.signal_icon_release().connect(
        [send](Gtk::EntryIconPosition, const GdkEventButton*) { send(view_msg::ClearSearch{}); });
    regex_button_.signal_toggled().connect([this, send] {
        // The error mark is rechecked before the message is sent, so it shows the new mode at
        // once.
        recheck_pattern_errors(search_entry_);
        send(view_msg::SearchRegexChanged{regex_button_.get_active()});
    });
    search_button_.signal_clicked().connect([send] { send(view_msg::Search{}); });
    prev_button_.signal_clicked().connect([send] { send(view_msg::PrevMatch{}); });
    rule_combo_.signal_changed().connect([this, send] {
        update_match_count();
        Glib::ustring id = rule_combo_.get_active_id();
        // An empty id means no row is chosen, and then nothing is sent.
        if (!id.empty()) send(view_msg::SelectRule{id});
    });
    // Counts change in the rows; the label follows whichever row is chosen.
    store_->signal_row_changed().connect(
        [this](const Gtk::TreeModel::Path&, const Gtk::TreeIter&) { update_match_count(); });
    store_->signal_row_deleted().connect([this](const Gtk::TreeModel::Path&) { update_match_count(); });
    next_button_.signal_clicked().connect([send] { send(view_msg::NextMatch{}); });
    matches_button_.signal_toggled().connect(
        [this, send] { send(view_msg::ShowMatches{matches_button_.get_active()}); });
    rules_button_.signal_clicked().connect([send] { send(view_msg::ShowRules{}); });
    // Sends the toggle's new state, so the tab learns whether following was turned on or off.
    follow_button_.signal_clicked().connect(
        [this, send] { send(view_msg::FollowTail{follow_button_.get_active()}); });
    clear_button_.signal_clicked().connect([send] { send(view_msg::Clear{}); });
}

void LogViewToolbar::update_match_count() {
    // With no chosen row the label is emptied.
    Gtk::TreeIter active = rule_combo_.get_active();
    const std::string text = active ? match_count_text(get_cnt(active)) : std::string();
    // Counts change with every piece of text that comes in; the label is redrawn only when
    // what it says changes.
    if (match_count_.get_text() != text) match_count_.set_text(text);
}

// Reads column 0 through the C API as a raw GValue and compares it with `rule_id`. Rows are
// scanned in order, so the first match wins, and a row whose id is not a string never matches.
std::optional<Gtk::TreeIter> LogViewToolbar::get_rule_iter(std::string_view rule_id) const {
    for (const auto& row : store_->children()) {
        Glib::ValueBase value;
        gtk_tree_model_get_value(GTK_TREE_MODEL(store_->gobj()), const_cast<GtkTreeIter*>(row.gobj()), 0,
                                 value.gobj());
        const char* text = G_VALUE_HOLDS_STRING(value.gobj()) ? g_value_get_string(value.gobj()) : nullptr;
        if (text != nullptr && rule_id == text) return Gtk::TreeIter(row);
    }
    return std::nullopt;
}

std::int32_t LogViewToolbar::get_cnt(const Gtk::TreeIter& row) const {
    return (*row)[columns_.count];
}

void LogViewToolbar::set_cnt(const Gtk::TreeIter& row, std::int32_t count) {
    std::string label;
    {
        Glib::ValueBase value;
        gtk_tree_model_get_value(GTK_TREE_MODEL(store_->gobj()), const_cast<GtkTreeIter*>(row.gobj()), 1,
                                 value.gobj());
        const char* name = G_VALUE_HOLDS_STRING(value.gobj()) ? g_value_get_string(value.gobj()) : nullptr;
        // append_rule gives every row a name, so a row without one ends the program instead of
        // getting an empty label.
        if (name == nullptr) fatal("Rule row without a name");
        label = rule_label(name, count);
    }
    (*row)[columns_.count] = count;
    (*row)[columns_.label] = label;
}

void LogViewToolbar::add_cnt(const Gtk::TreeIter& row, std::uint64_t n) {
    // n is capped before the cast so it cannot turn negative, and since current is at most the
    // 32-bit maximum, the sum fits in 64 bits. Example: current 2147483000 plus n 1000 gives
    // 2147484000, which is clamped to 2147483647.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    std::int64_t current = get_cnt(row);
    std::int64_t sum = current + static_cast<std::int64_t>(std::min(n, max));
    set_cnt(row, static_cast<std::int32_t>(std::min<std::int64_t>(sum, max)));
}

void LogViewToolbar::clear_counts() {
    // Each label falls back to the bare name, since rule_label drops a zero count.
    for (const auto& row : store_->children()) set_cnt(row, 0);
}

void LogViewToolbar::apply_rules(const RulesDiff& diff) {
    // Rows of removed rules are dropped first; a removed id that has no row is skipped.
    for (const std::string& id : diff.update.removed)
        if (auto row = get_rule_iter(id)) remove_row(*row);
    std::vector<const Highlighter*> rules;
    for (const Highlighter& rule : diff.update.added) rules.push_back(&rule);
    for (const Highlighter& rule : diff.kept) rules.push_back(&rule);
    // Added and kept rules are handled together in id order, so any rows appended below come in
    // that order.
    std::sort(rules.begin(), rules.end(),
              [](const Highlighter* a, const Highlighter* b) { return a->id < b->id; });
    for (const Highlighter* rule : rules) {
        auto row = get_rule_iter(rule->id_text());
        // A rule that is no longer a highlight loses its row. A highlight without a row gets one
        // at the end. A highlight whose name, or the fallback, differs from its row's name is
        // renamed.
        if (rule->ruleType != RULE_TYPE_HIGHLIGHT) {
            if (row) remove_row(*row);
        } else if (!row) {
            append_rule(*rule);
        } else if (std::string(Glib::ustring((**row)[columns_.name])) != rule->name.value_or(UNNAMED_RULE)) {
            rename(*row, rule->name);
        }
    }
}

void LogViewToolbar::append_rule(const Highlighter& rule) {
    std::string name = rule.name.value_or(UNNAMED_RULE);
    auto row = *store_->append();
    row[columns_.id] = rule.id_text();
    row[columns_.name] = name;
    // A new row starts at zero, so its label is the bare name, which is what rule_label would
    // give.
    row[columns_.count] = 0;
    row[columns_.label] = name;
}

// Erasing fires row_deleted, which refreshes the count beside the combo.
void LogViewToolbar::remove_row(const Gtk::TreeIter& row) { store_->erase(row); }

void LogViewToolbar::rename(const Gtk::TreeIter& row, const std::optional<std::string>& name) {
    (*row)[columns_.name] = name.value_or(UNNAMED_RULE);
    // Writes the same count back to rebuild the label: a row "Old (4)" renamed to New becomes "New
    // (4)".
    set_cnt(row, get_cnt(row));
}

}  // namespace corvane

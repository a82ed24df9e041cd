#pragma once
// The toolbar row of a tab: search entry with its pattern toggle, navigation buttons, the rule
// combo with per-rule hit counts and the chosen rule's count beside it, the Rules, follow and
// Clear buttons. Its widgets only send messages.

#include "ingest/rules_diff.hpp"
#include "model/ui_channel.hpp"
#include "rules/highlighter.hpp"
#include "rules/search_pattern.hpp"

#include <gtkmm/accelgroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/combobox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/togglebutton.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class LogViewToolbar {
public:
    struct Columns : Gtk::TreeModel::ColumnRecord {
        Gtk::TreeModelColumn<Glib::ustring> id;
        Gtk::TreeModelColumn<Glib::ustring> name;
        Gtk::TreeModelColumn<std::int32_t> count;
        Gtk::TreeModelColumn<Glib::ustring> label;
        Columns() { add(id), add(name), add(count), add(label); }
    };

    // One row per rule, in the given order, whatever the rule's type.
    LogViewToolbar(const std::vector<Highlighter>& rules, const TabCallback& callback,
                   const Glib::RefPtr<Gtk::AccelGroup>& accel_group);
    LogViewToolbar(const LogViewToolbar&) = delete;
    LogViewToolbar& operator=(const LogViewToolbar&) = delete;

    Gtk::Box& row() { return row_; }

    // First row whose id column equals `rule_id`.
    std::optional<Gtk::TreeIter> get_rule_iter(std::string_view rule_id) const;
    std::int32_t get_cnt(const Gtk::TreeIter& row) const;
    void set_cnt(const Gtk::TreeIter& row, std::int32_t count);
    // Adds `n` to the row's count, saturating at the largest 32-bit value instead of wrapping.
    void add_cnt(const Gtk::TreeIter& row, std::uint64_t n);
    void clear_counts();

    // Brings the rows in line with an edit of the tab's rules: a row per highlight rule. Rows of
    // rules that went or are no longer highlights go, renamed rules get their new name, and rules
    // that became highlights get a row at the end, in id order.
    void apply_rules(const RulesDiff& diff);
    void append_rule(const Highlighter& rule);
    void remove_row(const Gtk::TreeIter& row);
    // Writes a new name and rebuilds the label with the current count.
    void rename(const Gtk::TreeIter& row, const std::optional<std::string>& name);

    // Widgets, for the tab and for tests.
    const Columns& columns() const { return columns_; }
    Glib::RefPtr<Gtk::ListStore> store() const { return store_; }
    Gtk::SearchEntry& search_entry() { return search_entry_; }
    Gtk::ToggleButton& regex_button() { return regex_button_; }
    Gtk::Button& search_button() { return search_button_; }
    Gtk::Button& prev_button() { return prev_button_; }
    Gtk::ComboBox& rule_combo() { return rule_combo_; }
    Gtk::Button& next_button() { return next_button_; }
    Gtk::ToggleButton& matches_button() { return matches_button_; }
    Gtk::Label& match_count() { return match_count_; }
    // How big the tab's text is, at the row's end.
    Gtk::Label& text_size() { return text_size_; }
    Gtk::Button& rules_button() { return rules_button_; }
    Gtk::ToggleButton& follow_button() { return follow_button_; }
    Gtk::Button& clear_button() { return clear_button_; }
    Gtk::ToggleButton& timestamps_button() { return timestamps_button_; }

    // A pod tab's toggle for the server's time stamps, shown as `on`.
    void add_timestamps_toggle(bool on);

private:
    void connect_signals(const TabCallback& callback);
    // Shows the count of the rule chosen in the combo (nothing while none is).
    void update_match_count();

    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::SearchEntry search_entry_;
    Gtk::ToggleButton regex_button_{".*"};
    Gtk::Button search_button_{"Search"};
    Gtk::Button prev_button_{"_Prev", true};
    Gtk::ComboBox rule_combo_;
    Gtk::CellRendererText rule_renderer_;
    Gtk::Button next_button_{"_Next", true};
    Gtk::ToggleButton matches_button_{"_Matches", true};
    Gtk::Label match_count_;
    Gtk::Label text_size_;
    Gtk::Button rules_button_{"Rules"};
    Gtk::ToggleButton follow_button_;
    Gtk::Image follow_image_;
    Gtk::Button clear_button_{"Clear"};
    Gtk::ToggleButton timestamps_button_{"Timestamps"};
    TabCallback callback_;
};

// "Name (N)" for a positive count, the bare name otherwise.
std::string rule_label(std::string_view name, std::int32_t count);

// "1 match", "1,204 matches": the count beside the rule combo, thousands set apart.
std::string match_count_text(std::int64_t count);

}  // namespace corvane

/*
 * Builds the look toggles and the fields popover from the states given, then turns each user
 * action into a view message through the tab callback. The Colours and JSON toggles send on every
 * toggle. The field check boxes send nothing themselves: fields_closed gathers their states into
 * one hidden-key list when the popover closes. keys_ and checks_ run parallel by index, which
 * key_check and fields_closed both rely on.
 */
#include "view/text_look_buttons.hpp"

#include <gtkmm/label.h>

#include <algorithm>

namespace corvane {

namespace {
// Wraps a view message in the tab message the callback takes; every send in this file goes through
// it.
TabMessage look_msg(ViewMessage msg) { return tab_msg::ViewMsg{std::move(msg)}; }
}  // namespace

TextLookButtons::TextLookButtons(const TabCallback& callback, bool colours, bool structured,
                                 std::vector<std::string> keys, std::vector<std::string> hidden)
    : callback_(callback), keys_(std::move(keys)), hidden_(std::move(hidden)) {
    colours_.set_active(colours);
    colours_.set_tooltip_text("Show the colours the log's lines carry");
    structured_.set_active(structured);
    structured_.set_tooltip_text("Show JSON lines as time, level, message and fields");
    structured_.get_accessible()->set_name("Structured view");
    fields_.set_label("Fields");
    fields_.set_tooltip_text("The fields the structured view shows");
    // The fields button starts usable only with the structured view on and at least one key to
    // list.
    fields_.set_sensitive(structured && !keys_.empty());
    fields_.set_popover(popover_);
    list_.property_margin() = 6;
    auto* title = Gtk::manage(new Gtk::Label("Fields shown"));
    title->set_xalign(0);
    list_.pack_start(*title, Gtk::PACK_SHRINK);
    for (const std::string& key : keys_) {
        auto check = std::make_unique<Gtk::CheckButton>(key);
        // A key starts checked unless it is in the hidden list, so the boxes show what the
        // structured view shows.
        check->set_active(std::find(hidden_.begin(), hidden_.end(), key) == hidden_.end());
        list_.pack_start(*check, Gtk::PACK_SHRINK);
        // checks_ grows in keys_ order, so checks_[i] is the box of keys_[i].
        checks_.push_back(std::move(check));
    }
    list_.show_all();
    popover_.add(list_);
    // Connected after the states are set: only the user's changes send.
    colours_.signal_toggled().connect(
        [this] { callback_(look_msg(view_msg::ShowColours{colours_.get_active()})); });
    structured_.signal_toggled().connect(
        [this] { callback_(look_msg(view_msg::StructuredView{structured_.get_active()})); });
    // The connection is kept so that the destructor can cut it before the members go.
    closed_ = popover_.signal_closed().connect([this] { fields_closed(); });
}

void TextLookButtons::pack_into(Gtk::Box& row) {
    row.pack_end(fields_, Gtk::PACK_SHRINK);
    row.pack_end(structured_, Gtk::PACK_SHRINK);
    row.pack_end(colours_, Gtk::PACK_SHRINK);
}

Gtk::CheckButton* TextLookButtons::key_check(const std::string& key) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return checks_[i].get();
    return nullptr;
}

// Sends the new hidden list only when it differs, element by element and in order, from the last
// one kept. Example: keys {a, b, c} and hidden_ {b, z}; the user checks b and unchecks c, giving
// {c} plus the unseen z, so {c, z} is sent and kept.
void TextLookButtons::fields_closed() {
    std::vector<std::string> hidden;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (!checks_[i]->get_active()) hidden.push_back(keys_[i]);
    // Hidden keys no longer seen stay hidden.
    for (const std::string& key : hidden_)
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) hidden.push_back(key);
    if (hidden == hidden_) return;
    hidden_ = hidden;
    callback_(look_msg(view_msg::JsonFields{std::move(hidden)}));
}

}  // namespace corvane

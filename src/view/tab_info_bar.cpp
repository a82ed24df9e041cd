#include "view/tab_info_bar.hpp"

#include <gtkmm/button.h>
#include <gtkmm/container.h>

#include <algorithm>

namespace corvane {

TabInfoBar::TabInfoBar() {
    label_.set_line_wrap(true);
    label_.set_xalign(0.0f);
    label_.set_selectable(true);  // so that a path or an error text can be copied
    label_.show();
    progress_.set_hexpand(true);
    progress_.set_valign(Gtk::ALIGN_CENTER);
    progress_.set_no_show_all(true);
    if (auto* content = dynamic_cast<Gtk::Container*>(bar_.get_content_area())) {
        content->add(label_);
        content->add(progress_);
    }
    bar_.set_no_show_all(true);
    bar_.signal_response().connect([this](int response) {
        if (response < 0 || static_cast<std::size_t>(response) >= buttons_.size()) return;
        // A copy: the handler may show another message, which replaces the buttons.
        auto clicked = buttons_[static_cast<std::size_t>(response)].clicked;
        if (clicked) clicked();
    });
    bar_.hide();
}

void TabInfoBar::show_progress(const std::string& text, double fraction, std::vector<Button> buttons) {
    show(text, Gtk::MESSAGE_INFO, std::move(buttons));
    progress_.set_fraction(std::clamp(fraction, 0.0, 1.0));
    progress_.show();
}

void TabInfoBar::show(const std::string& text, Gtk::MessageType type, std::vector<Button> buttons) {
    progress_.hide();
    // The same message with a new text (a figure that changes) keeps its buttons, so that one
    // being clicked is not swapped away under the pointer.
    auto same_label = [](const Button& a, const Button& b) { return a.label == b.label; };
    if (bar_.get_visible() && bar_.get_message_type() == type &&
        std::equal(buttons.begin(), buttons.end(), buttons_.begin(), buttons_.end(), same_label)) {
        label_.set_text(text);
        buttons_ = std::move(buttons);
        return;
    }
    remove_buttons();
    label_.set_text(text);
    bar_.set_message_type(type);
    buttons_ = std::move(buttons);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        Gtk::Button* button = bar_.add_button(buttons_[i].label, static_cast<int>(i));
        button->set_use_underline(true);
        button->show();
    }
    bar_.show();
}

void TabInfoBar::hide() {
    bar_.hide();
    remove_buttons();
}

void TabInfoBar::remove_buttons() {
    if (auto* area = dynamic_cast<Gtk::Container*>(bar_.get_action_area()))
        for (Gtk::Widget* child : area->get_children()) area->remove(*child);
    buttons_.clear();
}

}  // namespace corvane

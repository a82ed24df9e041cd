#pragma once
// A message strip at the top of a tab's text: what went wrong with the tab's source, or what the
// tab offers to do about it, with optional buttons. Hidden until a message is shown; showing a
// new message replaces the old one with its buttons.

#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class TabInfoBar {
public:
    struct Button {
        std::string label;              // may hold a mnemonic ("_Jump to end")
        std::function<void()> clicked;  // runs on the main thread; the bar stays as it is
    };

    TabInfoBar();
    TabInfoBar(const TabInfoBar&) = delete;
    TabInfoBar& operator=(const TabInfoBar&) = delete;

    // The widget the tab packs; a show_all() of its parents does not reveal it.
    Gtk::Widget& widget() { return bar_; }

    // Shows `text` (plain, not markup) as a message of `type`, with `buttons` in their order.
    // Showing the message already shown with another text only changes the text.
    void show(const std::string& text, Gtk::MessageType type, std::vector<Button> buttons = {});
    void hide();
    // Shows `text` as information with a progress bar filled to `fraction` (0 to 1).
    void show_progress(const std::string& text, double fraction, std::vector<Button> buttons = {});

    // State, for tests.
    bool shown() const { return bar_.get_visible(); }
    std::string text() const { return label_.get_text(); }
    // The progress bar's fraction while it is shown.
    std::optional<double> progress() const {
        return progress_.get_visible() ? std::optional<double>(progress_.get_fraction()) : std::nullopt;
    }
    Gtk::MessageType type() const { return bar_.get_message_type(); }
    Gtk::InfoBar& info_bar() { return bar_; }
    std::vector<std::string> button_labels() const {
        std::vector<std::string> labels;
        for (const auto& button : buttons_) labels.push_back(button.label);
        return labels;
    }
    // Runs the handler of the button with this label, as a click does.
    void click(const std::string& label) {
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i].label == label) bar_.response(static_cast<int>(i));
    }

private:
    void remove_buttons();

    Gtk::InfoBar bar_;
    Gtk::Label label_;
    Gtk::ProgressBar progress_;
    std::vector<Button> buttons_;  // indexed by response id
};

}  // namespace corvane

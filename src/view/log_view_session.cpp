// LogView and the session: what a tab hands to it, and how a restored tab gets back to where it
// was left.

#include "view/log_view.hpp"

#include <gdk/gdk.h>

namespace corvane {

namespace {

// Bookmarks are set by the key's hardware code (so that they work on every layout); the
// session names them by their digit.
std::optional<int> digit_of_keycode(std::uint16_t keycode) {
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()), keycode,
                                             GdkModifierType(0), 0, &keyval, nullptr, nullptr, nullptr))
        return std::nullopt;
    if (keyval < GDK_KEY_1 || keyval > GDK_KEY_9) return std::nullopt;
    return static_cast<int>(keyval - GDK_KEY_0);
}

std::optional<std::uint16_t> keycode_of_digit(int digit) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    std::optional<std::uint16_t> code;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          static_cast<guint>(GDK_KEY_0 + digit), &keys, &n) &&
        n > 0)
        code = static_cast<std::uint16_t>(keys[0].keycode);
    g_free(keys);
    return code;
}

}  // namespace

SessionTab LogView::session_tab() const {
    SessionTab tab{source_, current_rules(), {}};
    if (tab.rules.empty()) tab.rules = rules_;
    // Lines are kept as lines of the file, counted from its first; while the text does not
    // reach back to it, what a restore still waits for is kept as it came.
    const std::optional<std::uint64_t> origin = text_view_.store().origin();
    for (const auto& [keycode, line] : origin ? text_view_.bookmarks() : restored_bookmarks_)
        if (auto digit = digit_of_keycode(keycode)) tab.place.bookmarks[*digit] = origin ? line - *origin : line;
    tab.place.follow = text_view_.following();
    tab.place.chosen_rule_id = selected_rule_id_;
    tab.place.pane_shown = pane_.shown();
    tab.place.pane_source = std::max(0, pane_.source());
    tab.place.search_regex = search_regex_;
    tab.place.search_text = search_text_;
    tab.place.colours = colours_;
    tab.place.structured = structured_;
    tab.place.json_keys = json_keys_;
    tab.place.hidden_keys = hidden_keys_;
    const LineProjection& shown = text_view_.shown();
    if (!tab.place.follow && !shown.empty() && origin)
        tab.place.top_line = shown.store_line(shown.clamp({text_view_.text().top_line(), 0}).line).value - *origin;
    else if (!tab.place.follow && restored_top_line_)
        tab.place.top_line = *restored_top_line_;
    return tab;
}

void LogView::restore_place(const TabPlace& place) {
    for (const auto& [digit, line] : place.bookmarks)
        if (auto keycode = keycode_of_digit(digit)) restored_bookmarks_[*keycode] = line;
    // As the user's clicks would: each widget sends its message, handled in turn.
    toolbar_.regex_button().set_active(place.search_regex);
    toolbar_.search_entry().set_text(place.search_text);
    if (!place.chosen_rule_id.empty()) {
        // Taken at once: the combo says nothing when the rule is already the one it shows.
        selected_rule_id_ = place.chosen_rule_id;
        navigation_.set_rule_id(place.chosen_rule_id);
        toolbar_.rule_combo().set_active_id(place.chosen_rule_id);
    }
    pane_.source_combo().set_active(place.pane_source);
    toolbar_.matches_button().set_active(place.pane_shown);
    toolbar_.follow_button().set_active(place.follow);
    if (!place.follow) restored_top_line_ = place.top_line;
    apply_restored_place();
}

void LogView::apply_restored_place() {
    const TextStore& store = text_view_.store();
    const std::optional<std::uint64_t> origin = store.origin();
    if (!origin || store.empty()) return;
    // Bookmarks on lines the text holds; the others wait for the lines to arrive.
    std::erase_if(restored_bookmarks_, [&](const auto& entry) {
        if (!store.has_line(*origin + entry.second)) return false;
        text_view_.restore_bookmark(entry.first, *origin + entry.second);
        return true;
    });
    // Until the text reaches that line; a file that no longer holds it gives up at its end.
    if (restored_top_line_ && store.end_line() > *origin + *restored_top_line_)
        text_view_.scroll_to_top(*origin + *std::exchange(restored_top_line_, std::nullopt));
}

}  // namespace corvane

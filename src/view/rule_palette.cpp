/*
 * Picks a new rule's colour: counts each palette entry's uses in `used` by parsed RGBA value,
 * skipping absent or unparsable colours.
 */
#include "view/rule_palette.hpp"

#include <gdk/gdk.h>

#include <algorithm>

namespace corvane {

std::string next_rule_color(const std::vector<std::optional<std::string>>& used) {
    std::array<std::size_t, RULE_PALETTE.size()> uses{};
    for (const auto& color : used) {
        GdkRGBA rgba;
        if (!color || !gdk_rgba_parse(&rgba, color->c_str())) continue;
        for (std::size_t i = 0; i < RULE_PALETTE.size(); ++i) {
            GdkRGBA entry;
            gdk_rgba_parse(&entry, RULE_PALETTE[i]);
            if (gdk_rgba_equal(&rgba, &entry)) ++uses[i];
        }
    }
    // min_element returns the first minimum, so ties go to the earlier palette entry.
    auto least = std::min_element(uses.begin(), uses.end());
    return RULE_PALETTE[static_cast<std::size_t>(least - uses.begin())];
}

}  // namespace corvane

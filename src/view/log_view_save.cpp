// LogView's saving: the lines the tab shows, or those its pane lists, to a file the user picks; a failure is shown in
// the tab's message strip until a save succeeds.

#include "view/log_view.hpp"

#include "runtime/glib_ptr.hpp"
#include "view/save_text_dialog.hpp"

#include <glib.h>

#include <utility>
#include <variant>

namespace corvane {
namespace {

// The name the Save dialog offers: the tab's file's, or one for the logs of pods.
std::string offered_save_name(const LogSource& source) {
    if (const auto* file = std::get_if<FileSource>(&source)) {
        std::string name = take_string(g_filename_display_basename(file->path.c_str()));
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) return name;
        return "saved.log";
    }
    return "pods.log";
}

}  // namespace

void LogView::save_as() { save_lines_of(text_view_.shown(), "Save As"); }

void LogView::save_pane_lines() { save_lines_of(text_view_.pane_lines(), "Save Lines"); }

void LogView::save_lines_of(const LineProjection& lines, const char* title) {
    run_save_dialog(
        root_, title, offered_save_name(source_),
        // The lines as shown when the user accepts: hidden ones are left out. No lines at all is
        // an empty range, not the whole text.
        [this, &lines] {
            std::vector<LineRange> ranges = lines.store_ranges();
            if (ranges.empty()) ranges.push_back({0, 0});
            return std::pair{text_view_.store().snapshot(), std::move(ranges)};
        },
        [this](std::optional<Error> error) {
            save_error_ = error ? std::optional<std::string>(std::move(error->message)) : std::nullopt;
            update_info_bar();
        });
}

}  // namespace corvane

// LogView's Save As: the whole text of the tab, to a file the user picks; a failure is shown in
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

void LogView::save_as() {
    run_save_dialog(
        root_, "Save As", offered_save_name(source_),
        [this] { return std::pair{text_view_.store().snapshot(), std::vector<LineRange>{}}; },
        [this](std::optional<Error> error) {
            save_error_ = error ? std::optional<std::string>(std::move(error->message)) : std::nullopt;
            update_info_bar();
        });
}

}  // namespace corvane

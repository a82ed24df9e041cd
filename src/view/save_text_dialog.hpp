#pragma once
// Saving a tab's text where the user chooses: a Save dialog, the writing on the task runtime,
// and the result handed back to the main thread.

#include "runtime/result.hpp"
#include "store/line_range.hpp"
#include "store/text_snapshot.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Widget;
}

namespace corvane {

// The lines to save, taken on the main thread when the save starts: a snapshot shares the
// text's chunks, it does not copy them.
using SaveLines = std::function<std::pair<TextSnapshot, std::vector<LineRange>>()>;
// What became of a save: nothing when it succeeded. Called on the main thread.
using SaveDone = std::function<void(std::optional<Error>)>;

// Shows a modal Save dialog titled `title` over the window of `parent`, offering
// `suggested_name`, and returns at once. When the user picks a file (one that exists only once
// they agreed to replace it), the lines are taken and saved as start_save does. Once `parent`
// is destroyed the dialog goes, and neither `lines` nor `done` is called again. Main thread only.
void run_save_dialog(Gtk::Widget& parent, std::string title, std::string suggested_name, SaveLines lines,
                     SaveDone done);

// Takes the lines now and writes them to `path` (save_lines) on the task runtime, or on this
// thread while there is none; `done` gets the result later, from the main loop, never before
// this returns. Main thread only.
void start_save(std::filesystem::path path, const SaveLines& lines, SaveDone done);

}  // namespace corvane

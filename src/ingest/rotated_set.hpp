#pragma once
// The rotated set of a log file: the older files that log rotation left beside it. For
// "app.log" those are "app.log.1", "app.log.2.gz", … (numbered, higher numbers older) and
// "app.log-20240501", "app.log-20240501.gz", … (dated, earlier dates older), compressed or not.

#include <string>
#include <vector>

namespace corvane {

// The paths of the older files of `path`'s set, oldest first: the dated ones, then the numbered
// ones from the highest number down. Only regular files count; when a file exists both plain
// and compressed (while rotation compresses it), the plain one is taken. Empty when there are
// none or the folder cannot be read.
std::vector<std::string> rotated_set(const std::string& path);

// The label of the button that shows the set: "Open with app.log.1, app.log.2.gz …", newest
// first, the first few names and "…" when there are more. Underscores are doubled: the label
// is read for mnemonics.
std::string rotated_set_button_label(const std::vector<std::string>& older_oldest_first);

}  // namespace corvane

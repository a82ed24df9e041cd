#pragma once
// How a tab's source is named where there is room for more than the tab's title: the label's
// tooltip and the tab's messages.

#include "model/log_source.hpp"

#include <string>

namespace corvane {

// The absolute form of a file path, readable as UTF-8 whatever the file name's bytes (invalid
// sequences are shown as replacement characters).
std::string display_path(const std::string& path);

// A file's absolute path; for pods, the context, the namespace and the pods, one per line.
std::string source_description(const LogSource& source);

}  // namespace corvane

#pragma once

#include <string>

namespace corvane {

// A modal error dialog without a parent, with one "OK" button and `text` shown as plain text
// (no markup, no format characters). Returns when the user has answered. Main thread only.
void show_error_msg(const std::string& text);

}  // namespace corvane

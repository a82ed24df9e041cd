#pragma once
// Sizes of files and backlogs as the tab's messages show them.

#include <cstdint>
#include <string>

namespace corvane {

// "512 bytes", "4.0 MiB", "1.2 GiB": binary units, one decimal.
std::string size_text(std::uint64_t bytes);
// "312 MB": decimal megabytes, whole.
std::string megabytes_text(std::uint64_t bytes);

}  // namespace corvane

#pragma once
// Sizes and counts as the tab's messages and labels show them.

#include <cstdint>
#include <string>

namespace corvane {

// "512 bytes", "4.0 MiB", "1.2 GiB": binary units, one decimal.
std::string size_text(std::uint64_t bytes);
// "3.2 of 10.0 GiB": a part of a size, in the size's unit.
std::string size_of_text(std::uint64_t part, std::uint64_t whole);
// "312 MB": decimal megabytes, whole.
std::string megabytes_text(std::uint64_t bytes);
// "1.0 GiB, 12,779,054 lines": how big a tab's text is.
std::string size_and_lines_text(std::uint64_t bytes, std::uint64_t lines);
// "1,204": thousands separated by commas.
std::string grouped_number(std::uint64_t n);

}  // namespace corvane

#pragma once
// Reading a file that is small by nature (a settings or rules file) whole, with a bound: a file
// that should be small but is not is refused rather than read into memory.

#include "runtime/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane {

// The bytes of `path`. The error is the reason alone: the system's ("No such file or
// directory", "Is a directory"), or "larger than N KiB" beyond `max_bytes`.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace corvane

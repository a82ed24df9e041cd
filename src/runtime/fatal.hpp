#pragma once
// Programming errors stop the program with a fixed message.

#include <string_view>

namespace corvane {

[[noreturn]] void fatal(std::string_view message);

}  // namespace corvane

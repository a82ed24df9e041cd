#pragma once
// Bytes read from a log source -> clean UTF-8 text.

#include <string>
#include <string_view>
#include <variant>

namespace corvane {

struct DecodeError {
    std::string message;
};

// Drops invalid UTF-8 sequences (no replacement character), then: removes NUL, "\n\r" -> "\n",
// "\r\n" -> "\n", remaining "\r" -> "\n", removes ESC. Never fails in practice.
std::variant<std::string, DecodeError> decode_data(std::string_view bytes);

}  // namespace corvane

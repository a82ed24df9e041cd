#pragma once
// Bytes read from a log source -> clean UTF-8 text.

#include <string>
#include <string_view>
#include <variant>

namespace corvane {

struct DecodeError {
    std::string message;
};

// Drops invalid UTF-8 sequences (no replacement character), then, in this order: removes NUL,
// "\n\r" -> "\n", "\r\n" -> "\n", remaining "\r" -> "\n", removes ESC; each step replaces all
// non-overlapping occurrences from the left. Text that is already valid UTF-8 without NUL, CR
// or ESC costs one validation scan and one copy. Never fails; the error value exists for the
// interface only.
std::variant<std::string, DecodeError> decode_data(std::string_view bytes);

}  // namespace corvane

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
// non-overlapping occurrences from the left. Never fails; the error value exists for the
// interface only.
//
// Works in place on the buffer it is given: text that is already valid UTF-8 without NUL, CR or
// ESC costs one validation scan and comes back as the same string, without a copy; otherwise the
// text is compacted in one forward pass (the result is never longer than the input).
std::variant<std::string, DecodeError> decode_data(std::string&& bytes);

// The same on borrowed bytes: one copy, then as above.
std::variant<std::string, DecodeError> decode_data(std::string_view bytes);

}  // namespace corvane

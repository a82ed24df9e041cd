#pragma once
// How the program returns "a value or an error": the error is the text shown to the user or
// logged, which callers pass on rather than tell apart case by case. An operation that gives
// nothing back returns std::optional<Error>, empty when it succeeded.

#include <string>
#include <variant>

namespace corvane {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

// A value, or the reason there is none.
template <typename T>
using Result = std::variant<T, Error>;

template <typename T>
bool is_error(const Result<T>& result) {
    return std::holds_alternative<Error>(result);
}

}  // namespace corvane

#include "store/span_text.hpp"

#include "rules/decode_data.hpp"
#include "rules/search.hpp"

#include <utility>

namespace corvane {

std::string decoded_lines(std::string&& bytes) {
    auto decoded = decode_data(std::move(bytes));
    auto* text = std::get_if<std::string>(&decoded);
    if (text == nullptr) return {};
    // Without rules the search only drops empty lines, as it does on every new text.
    return search(std::move(*text), {}).text;
}

Result<std::string> read_span_text(const FileSpan& span) {
    if (!span.file) return Error{"No file"};
    auto bytes = span.file->read(span.begin, static_cast<std::size_t>(span.size()));
    if (auto* error = std::get_if<Error>(&bytes)) return std::move(*error);
    return decoded_lines(std::move(std::get<std::string>(bytes)));
}

}  // namespace corvane

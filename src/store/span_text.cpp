#include "store/span_text.hpp"

#include "rules/search.hpp"

#include <utility>

namespace corvane {

std::string decoded_lines(std::string&& bytes, const LineFormat* format, std::vector<LineStyleSpan>* styles) {
    DecodedLines decoded = decode_lines(std::move(bytes), format, styles != nullptr);
    if (styles) *styles = std::move(decoded.styles);
    // Without rules the search only drops empty lines, as it does on every new text.
    return search(std::move(decoded.text), {}).text;
}

Result<std::string> read_span_text(const FileSpan& span, const LineFormat* format, std::vector<LineStyleSpan>* styles) {
    if (!span.file) return Error{"No file"};
    auto bytes = span.file->read(span.begin, static_cast<std::size_t>(span.size()));
    if (auto* error = std::get_if<Error>(&bytes)) return std::move(*error);
    return decoded_lines(std::move(std::get<std::string>(bytes)), format, styles);
}

}  // namespace corvane

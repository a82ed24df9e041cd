#include "store/span_text.hpp"

#include "rules/search.hpp"
#include "store/byte_counts.hpp"

#include <utility>

namespace corvane {

std::string decoded_lines(std::string&& bytes, const LineFormat* format, std::vector<LineStyleSpan>* styles,
                          std::size_t* lines) {
    DecodedLines decoded = decode_lines(std::move(bytes), format, styles != nullptr);
    if (styles) *styles = std::move(decoded.styles);
    // Most text has no empty line and ends with a line feed: the search below would drop and add
    // nothing, and one quick pass tells so.
    if (decoded.text.empty() || decoded.text.back() == '\n') {
        const LineFeeds feeds = scan_line_feeds(decoded.text);
        if (!feeds.empty_line) {
            if (lines) *lines = feeds.count;
            return std::move(decoded.text);
        }
    }
    // Without rules the search only drops empty lines, as it does on every new text.
    std::string kept = search(std::move(decoded.text), {}).text;
    if (lines) *lines = scan_line_feeds(kept).count;
    return kept;
}

Result<std::string> read_span_text(const FileSpan& span, const LineFormat* format, std::vector<LineStyleSpan>* styles,
                                   std::size_t* lines) {
    if (!span.file) return Error{"No file"};
    auto bytes = span.file->read(span.begin, static_cast<std::size_t>(span.size()));
    if (auto* error = std::get_if<Error>(&bytes)) return std::move(*error);
    return decoded_lines(std::move(std::get<std::string>(bytes)), format, styles, lines);
}

}  // namespace corvane

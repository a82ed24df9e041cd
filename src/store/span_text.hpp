#pragma once
// Reading a tab's text again from its file: the bytes of a span decoded exactly as when they were
// read first (decode_lines with the tab's format, then empty lines dropped, as the search does
// with new text).

#include "runtime/read_only_file.hpp"
#include "rules/line_format.hpp"
#include "runtime/result.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// The lines the bytes decode to, each ended by a line feed; with `styles`, their colours too, and
// with `lines`, how many there are.
std::string decoded_lines(std::string&& bytes, const LineFormat* format = nullptr,
                          std::vector<LineStyleSpan>* styles = nullptr, std::size_t* lines = nullptr);

// The lines of `span`'s bytes, or the reason they could not be read.
Result<std::string> read_span_text(const FileSpan& span, const LineFormat* format = nullptr,
                                   std::vector<LineStyleSpan>* styles = nullptr, std::size_t* lines = nullptr);

}  // namespace corvane

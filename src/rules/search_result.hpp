#pragma once
// What a search of decoded text gives: the lines to append and where each rule matched. The
// ingestion task hands it to the tab.

#include "rules/sgr_styles.hpp"
#include "runtime/read_only_file.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One match: line number and byte range within that line (end exclusive).
struct MatchPos {
    std::uint64_t line = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const MatchPos&) const = default;
};

struct SearchResult {
    // Kept lines, each ended by a line feed; empty for a full re-search.
    std::string text;
    // Rule id text -> matches in the order found. Rules without a match have no entry.
    std::map<std::string, std::vector<MatchPos>> matches;
    // true: line numbers address the whole text the view already shows.
    bool full_rescan = false;
    // For a re-search: the line of the tab's text that its line 0 stands for.
    std::uint64_t first_line = 0;
    // Rules generation this result was computed with (see RulesUpdate::generation).
    std::uint64_t generation = 0;
    // For new text read from a file: the bytes it was decoded from, which decode to it again.
    std::optional<FileSpan> source{};
    // The colours of new text's own (its SGR codes, a record's level), by line of `text`.
    std::vector<LineStyleSpan> styles{};
    // New text that comes before the text shown (a file read back to its start after its end).
    bool earlier = false;
    bool operator==(const SearchResult&) const = default;
};

}  // namespace corvane

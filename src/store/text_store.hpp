#pragma once
// A tab's text: decoded lines in chunks with a line index, and where each rule matched on them.
// Lines keep the number they got when they arrived, also when older lines are dropped from the
// front to keep the text within its limit; clearing the text starts the numbers at 0 again.
// Positions are a line number and a UTF-8 byte index in that line, as the ingestion task gives
// them; character offsets count from the first line kept.

#include "rules/search_result.hpp"
#include "store/chunk_hits.hpp"
#include "store/chunk_styles.hpp"
#include "store/text_chunk.hpp"
#include "store/text_snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where a text that grows at both ends numbers its first lines and characters: below them stays
// room for every line a file can hold before it.
inline constexpr std::uint64_t EARLIER_LINES_BASE = std::uint64_t{1} << 40;
inline constexpr std::uint64_t EARLIER_CHARS_BASE = std::uint64_t{1} << 56;

// The most text a tab keeps in memory (text not read from a file: pod streams); older lines go,
// a chunk at a time. Text read from a file is kept as an index of the file, without a limit.
inline constexpr std::uint64_t TEXT_RETENTION_BYTES = std::uint64_t{1} << 30;
// The most text a tab keeps in its temporary file (text of a stream, see SpoolFile); older lines
// go, and their disk space with them.
inline constexpr std::uint64_t SPOOL_RETENTION_BYTES = std::uint64_t{10} << 30;
// About how much text read from a file stays decoded in memory between main-loop iterations.
inline constexpr std::uint64_t TEXT_CACHE_BYTES = 48 * 1024 * 1024;
// The same for a tab whose text is in its temporary file: that text is read back as it is, not
// decoded again, so less of it is kept.
inline constexpr std::uint64_t SPOOL_CACHE_BYTES = 16 * 1024 * 1024;
// About how much text a chunk holds: what retention drops at once, and what a character offset
// lookup scans.
inline constexpr std::size_t TEXT_CHUNK_BYTES = std::size_t{1} << 20;

struct TextPos {
    std::uint64_t line = 0;
    std::uint64_t byte = 0;
    auto operator<=>(const TextPos&) const = default;
};

// A match on one line, in the terms the view draws with.
struct LineSpan {
    RuleKey rule = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const LineSpan&) const = default;
};

class TextStore {
public:
    explicit TextStore(std::uint64_t limit = TEXT_RETENTION_BYTES, std::uint64_t spool_limit = SPOOL_RETENTION_BYTES)
        : limit_(limit), spool_limit_(spool_limit) {}

    // Appends whole lines, each ended by a line feed (a missing last one is added); returns the
    // number of the first of them. Then drops chunks from the front while the text held only in
    // memory exceeds the limit (the last chunk always stays). With `source`, the lines are what
    // those bytes of a file decode to (see span_text): their text may be let go and decoded again.
    std::uint64_t append(std::string_view lines, const std::optional<FileSpan>& source = std::nullopt);
    // The same, taking the text: a big one becomes a chunk of its own without being copied.
    std::uint64_t adopt(std::string&& lines, const std::optional<FileSpan>& source = std::nullopt);
    // Lines that came before the text (a file read from its end first, then back to its start):
    // they go in front of the first line, numbered down from it. Needs an empty text started with
    // start_numbers_at, or room below the first line; returns the number of the first of them, or
    // nullopt (nothing taken) without room.
    std::optional<std::uint64_t> prepend(std::string&& lines, const std::optional<FileSpan>& source = std::nullopt);
    // Forgets the text and its matches; the next line is number 0 again.
    void clear();
    // For an empty text whose start comes later (prepend): the next line gets number `line`, and
    // line numbers are not known until mark_beginning. Counts as a clear.
    void start_numbers_at(std::uint64_t line);
    // The text now reaches back to its source's first line.
    void mark_beginning() { origin_ = first_line(); }
    // The number shown for `line`, counted from 1 at the source's first line; nullopt while the
    // text does not reach back to it yet.
    std::optional<std::uint64_t> line_number(std::uint64_t line) const {
        return origin_ ? std::optional<std::uint64_t>(line - *origin_ + 1) : std::nullopt;
    }
    // The store line of the source's first line, once known.
    std::optional<std::uint64_t> origin() const { return origin_; }
    void set_limit(std::uint64_t limit);
    // How text read from a file is made from its bytes when it is decoded again (see
    // decode_lines); for the lines that come from now on.
    void set_line_format(std::shared_ptr<const LineFormat> format) { format_ = std::move(format); }

    // Lines kept: [first_line(), end_line()).
    std::uint64_t first_line() const;
    std::uint64_t end_line() const { return end_line_; }
    std::uint64_t line_count() const { return end_line() - first_line(); }
    bool empty() const { return chunks_.empty(); }
    bool has_line(std::uint64_t line) const { return line >= first_line() && line < end_line(); }
    // Bytes kept, line feeds included.
    std::uint64_t byte_size() const { return byte_size_; }
    // Bytes of text held only in memory (what the limit counts).
    std::uint64_t memory_bytes() const { return memory_bytes_; }
    // Bytes of text in the tab's temporary file (what the spool limit counts).
    std::uint64_t spooled_bytes() const { return spooled_bytes_; }
    // Lets go of the decoded text of chunks read from a file, least recently read first, until
    // at most `budget` bytes of it stay (SPOOL_CACHE_BYTES at most for a text kept in the tab's
    // temporary file); returns the bytes let go. Lines read before are then
    // no longer valid views: call it only between main-loop iterations' work on the text.
    std::uint64_t trim_cache(std::uint64_t budget = TEXT_CACHE_BYTES);
    // Bytes of text read from a file that are decoded in memory now.
    std::uint64_t cached_bytes() const;
    // Bytes the chunks' indexes of lines and characters hold, for benchmarks and tests.
    std::uint64_t index_bytes() const;
    // The longest line's length in bytes, of every line since the last clear.
    std::uint64_t max_line_bytes() const { return max_line_bytes_; }
    // Line `line` without its line feed; empty for a line not kept.
    std::string_view line(std::uint64_t line) const;

    // Characters kept, a line feed after each line included.
    std::uint64_t char_count() const;
    // Where the characters kept start, counted since the last clear (from EARLIER_CHARS_BASE when
    // lines can come before the text): grows as lines are dropped from the front.
    std::uint64_t chars_dropped() const { return chunks_.empty() ? end_char_ : chunks_.front().text->first_char(); }
    // How often the text was cleared.
    std::uint64_t clears() const { return clears_; }
    // Character offset of `pos` (clamped to the text).
    std::uint64_t char_offset(TextPos pos) const;
    // The position of character `offset` (past the end: the end of the last line).
    TextPos pos_at_char(std::uint64_t offset) const;
    // The text from `from` to `to`, lines joined by line feeds (clamped to the text).
    std::string text(TextPos from, TextPos to) const;
    // `pos` moved into the text: onto a kept line, within it, onto the start of a character.
    TextPos clamp(TextPos pos) const;

    // The small number a rule id is known by in the store.
    RuleKey rule_key(std::string_view rule_id);
    const std::string& rule_id(RuleKey key) const { return rule_ids_[key]; }
    // The key of a rule id seen before.
    std::optional<RuleKey> find_rule_key(std::string_view rule_id) const {
        auto it = rule_keys_.find(rule_id);
        return it == rule_keys_.end() ? std::nullopt : std::optional<RuleKey>(it->second);
    }

    // Records the matches of `result`, whose line 0 is line `first_line` of the text. Matches on
    // lines not kept are left out; byte ranges are clamped to their line and to character starts.
    void add_matches(const SearchResult& result, std::uint64_t first_line);
    // The same for the matches of one rule.
    void add_matches(std::string_view rule_id, const std::vector<MatchPos>& list, std::uint64_t first_line);
    // Records the text's own colours (line 0 of `styles` is line `first_line` of the text), as
    // add_matches does its matches. Lines read from a log file need none: their colours are
    // worked out from the file when first asked for, and let go with their text (trim_cache).
    void add_styles(const std::vector<LineStyleSpan>& styles, std::uint64_t first_line);
    // The colours of `line`'s own, in order (main thread: it may read the file).
    std::vector<StyleSpan> line_styles(std::uint64_t line) const;
    // Forgets what a rule matched (its pattern changed or it is gone).
    void drop_rule(std::string_view rule_id);
    void clear_matches();
    // The matches on `line`, rule by rule, each rule's in the order found.
    std::vector<LineSpan> line_spans(std::uint64_t line) const;
    // Stepping through one rule's matches, in text order (by line, then by start): the first one
    // that starts after `pos`, the last one that starts before it, the first and the last of all,
    // the first on `line`. Absolute lines; nullopt when there is none.
    std::optional<MatchPos> match_after(RuleKey rule, TextPos pos) const;
    std::optional<MatchPos> match_before(RuleKey rule, TextPos pos) const;
    std::optional<MatchPos> first_match(RuleKey rule) const;
    std::optional<MatchPos> last_match(RuleKey rule) const;
    std::optional<MatchPos> match_on_line(RuleKey rule, std::uint64_t line) const;
    // How many matches `rule` has on lines [first, last) (a line matched twice counts twice):
    // known from the chunks' tables without walking the matches.
    std::uint64_t hit_count(RuleKey rule, std::uint64_t first, std::uint64_t last) const;
    // The lines in [first, last) that any of `rules` matched, ascending.
    std::vector<std::uint64_t> lines_matched(const std::vector<RuleKey>& rules, std::uint64_t first,
                                             std::uint64_t last) const;
    // Characters in kept lines [first, last), a line feed after each included.
    std::uint64_t chars_in_lines(std::uint64_t first, std::uint64_t last) const;
    // The rules that matched in lines [first, last), ascending by key.
    std::vector<RuleKey> rules_in_lines(std::uint64_t first, std::uint64_t last) const;

    // The text as it is now, for a re-search. Later lines go into new chunks.
    TextSnapshot snapshot();
    // Lines [from, to) of it (clamped to the lines kept).
    TextSnapshot snapshot(std::uint64_t from, std::uint64_t to);

private:
    struct Stored {
        std::shared_ptr<TextChunk> text;
        ChunkHits hits;
        // Kept for text not read from a log file; worked out from the file for the rest.
        mutable ChunkStyles styles{};
        // For a log file's text: how many of the chunk's lines the colours were worked out for.
        mutable std::optional<std::size_t> styles_lines{};
        bool shared = false;  // handed out, or taken over whole: takes no more lines
        mutable std::uint64_t used = 0;  // when its text was last read (trim_cache)
    };

    // The chunk holding `line` (which must be kept).
    std::size_t chunk_index(std::uint64_t line) const;
    // Chunk i, its text about to be read.
    const TextChunk& read_chunk(std::size_t i) const {
        chunks_[i].used = ++reads_;
        return *chunks_[i].text;
    }
    // Starts a new chunk at the end, sealing the last one.
    void start_chunk(bool reserve_full);
    void count_appended(const TextChunk& chunk, std::size_t bytes_before, std::uint64_t chars_before,
                        std::uint64_t lines_before);
    // The bytes a chunk's text counts for: in memory, or in the temporary file.
    void count_bytes(const TextChunk& chunk, std::size_t bytes, bool add);
    std::size_t chunk_index_at_char(std::uint64_t abs_char) const;
    void drop_over_limit();

    std::uint64_t limit_;
    std::uint64_t spool_limit_;
    std::shared_ptr<const LineFormat> format_;
    std::deque<Stored> chunks_;
    std::uint64_t end_line_ = 0;
    std::uint64_t end_char_ = 0;  // counted since the last clear
    std::uint64_t byte_size_ = 0;
    std::uint64_t memory_bytes_ = 0;
    std::uint64_t spooled_bytes_ = 0;
    std::uint64_t max_line_bytes_ = 0;
    mutable std::uint64_t reads_ = 0;
    std::uint64_t clears_ = 0;
    std::optional<std::uint64_t> origin_ = 0;
    std::vector<std::string> rule_ids_;
    std::map<std::string, RuleKey, std::less<>> rule_keys_;
};

}  // namespace corvane

/*
 * Keeps a tab's lines as a row of chunks, each a shared TextChunk stored with its search hits, its
 * colours and a flag saying whether it was handed out. New lines fill the last chunk that was not
 * handed out. Text read from a file stays whole in one chunk, a big text is taken over as a sealed
 * chunk, and earlier lines are put in front with numbers counted down. Whenever a limit is passed,
 * the oldest chunks are dropped. Line and character numbers count from the start of the text ever
 * received, so a line keeps its number when earlier chunks go. Lookups find a line's chunk by
 * binary search over first lines.
 */
#include "store/text_store.hpp"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// `byte` moved back onto the start of the character it falls in.
std::uint64_t char_start(std::string_view line, std::uint64_t byte) {
    // A position past the line is clamped to its end. The end always counts as the start of a
    // character, so the loop stops there.
    byte = std::min<std::uint64_t>(byte, line.size());
    while (byte > 0 && byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) --byte;
    return byte;
}

std::uint32_t to_hit_offset(std::uint64_t byte) {
    // Offsets above the 32-bit range are clamped to its top instead of wrapping round.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(byte, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void TextStore::start_chunk(bool reserve_full) {
    // The chunk being left behind gives back the room it kept for more lines. A shared chunk is
    // already finished.
    if (!chunks_.empty() && !chunks_.back().shared) chunks_.back().text->finish();
    // The new chunk carries on the store's numbering, so its first line and character are the ends
    // counted so far.
    chunks_.push_back(Stored{std::make_shared<TextChunk>(end_line_, end_char_), {}, {}, {}, false});
    chunks_.back().text->set_format(format_);
    // A big load fills the chunk: its room is taken at once instead of growing by copies.
    if (reserve_full) chunks_.back().text->reserve(TEXT_CHUNK_BYTES + TEXT_CHUNK_BYTES / 8);
}

void TextStore::count_appended(const TextChunk& chunk, std::size_t bytes_before, std::uint64_t chars_before,
                               std::uint64_t lines_before) {
    // The chunk may add a line feed the caller left out, so the growth is measured on the chunk
    // rather than taken from the input.
    const std::size_t added = chunk.byte_size() - bytes_before;
    byte_size_ += added;
    // Memory and spool totals go up only for their kinds of chunk; see count_bytes.
    count_bytes(chunk, added, true);
    end_char_ += chunk.char_count() - chars_before;
    end_line_ += chunk.line_count() - lines_before;
    // Widened to 64 bits because the store keeps the largest line over all of its chunks.
    max_line_bytes_ = std::max<std::uint64_t>(max_line_bytes_, chunk.max_line_bytes());
}

std::uint64_t TextStore::append(std::string_view lines, const std::optional<FileSpan>& source) {
    // Returns the number the first appended line gets. For empty input this is the end line, and
    // nothing changes.
    const std::uint64_t first = end_line_;
    if (lines.empty()) return first;
    if (source) {
        // Text read from a file goes whole into one chunk, so that each chunk is the decoded
        // text of one stretch of the file.
        if (chunks_.empty() || chunks_.back().shared || !chunks_.back().text->can_take(source) ||
            chunks_.back().text->byte_size() >= TEXT_CHUNK_BYTES)
            start_chunk(false);
        TextChunk& chunk = *chunks_.back().text;
        const std::size_t bytes_before = chunk.byte_size();
        const std::uint64_t chars_before = chunk.char_count();
        const std::uint64_t lines_before = chunk.line_count();
        chunk.append(lines, source);
        count_appended(chunk, bytes_before, chars_before, lines_before);
        // The limit is checked after the counters are updated, so a chunk dropped here is taken
        // off totals that already include it.
        drop_over_limit();
        return first;
    }
    std::size_t pos = 0;
    // Text held only in memory is split over as many chunks as its size needs, each filled to
    // about TEXT_CHUNK_BYTES.
    while (pos < lines.size()) {
        if (chunks_.empty() || chunks_.back().shared || !chunks_.back().text->can_take(std::nullopt) ||
            chunks_.back().text->byte_size() >= TEXT_CHUNK_BYTES)
            start_chunk(lines.size() - pos >= TEXT_CHUNK_BYTES / 16);
        TextChunk& chunk = *chunks_.back().text;
        // Fill the chunk up to about its size, with whole lines; a line that starts in it
        // stays whole in it, however long.
        std::size_t room = TEXT_CHUNK_BYTES - std::min(chunk.byte_size(), TEXT_CHUNK_BYTES);
        std::size_t end = lines.size();
        if (lines.size() - pos > room) {
            // The search starts at the last byte that still fits. With room 10, a line ending at
            // byte 9 fills the piece exactly, and a longer line runs on to its own line feed.
            std::size_t nl = lines.find('\n', pos + (room > 0 ? room - 1 : 0));
            // With no line feed left, the rest goes in whole; the chunk adds the missing last one.
            end = nl == std::string_view::npos ? lines.size() : nl + 1;
        }
        const std::size_t bytes_before = chunk.byte_size();
        const std::uint64_t chars_before = chunk.char_count();
        const std::uint64_t lines_before = chunk.line_count();
        chunk.append(lines.substr(pos, end - pos));
        count_appended(chunk, bytes_before, chars_before, lines_before);
        // The loop goes on with a new chunk from the next unplaced byte, because the last chunk is
        // now full.
        pos = end;
    }
    drop_over_limit();
    return first;
}

std::uint64_t TextStore::adopt(std::string&& lines, const std::optional<FileSpan>& source) {
    // Small texts (a followed file's few new lines) fill the current chunk; a big one (a load,
    // or a huge line) is taken over as it is: a copy would cost the main thread a fresh page
    // for every 4 KiB of it.
    if (lines.size() < TEXT_CHUNK_BYTES / 4 || lines.size() >= std::numeric_limits<std::uint32_t>::max())
        return append(std::string_view(lines), source);
    const std::uint64_t first = end_line_;
    // The current chunk is finished first because no more lines will reach it: the new chunk
    // follows it.
    if (!chunks_.empty() && !chunks_.back().shared) chunks_.back().text->finish();
    auto chunk = std::make_shared<TextChunk>(end_line_, end_char_);
    chunk->set_format(format_);
    chunk->adopt(std::move(lines), source);
    // The taken-over text is sealed and stored as shared, so later appends start a new chunk after
    // it instead of growing it.
    chunk->seal();
    count_appended(*chunk, 0, 0, 0);
    chunks_.push_back(Stored{std::move(chunk), {}, {}, {}, true});
    drop_over_limit();
    return first;
}

std::optional<std::uint64_t> TextStore::prepend(std::string&& lines, const std::optional<FileSpan>& source) {
    if (lines.empty()) return first_line();
    // A missing last line feed is added before counting, so the line and character counts match
    // what the chunk will hold.
    if (lines.back() != '\n') lines.push_back('\n');
    const auto line_count = static_cast<std::uint64_t>(scan_line_feeds(lines).count);
    const std::uint64_t char_count = count_chars(lines);
    const std::uint64_t first = first_line();
    // With no chunks the next character number stands in as the start, which start_numbers_at can
    // raise to leave room below.
    const std::uint64_t first_char = chunks_.empty() ? end_char_ : chunks_.front().text->first_char();
    // The earlier lines must fit below the current numbering. With the first line at 100, 30 lines
    // become 70 to 99, but 130 lines do not fit and give nullopt.
    if (line_count > first || char_count > first_char) return std::nullopt;
    auto chunk = std::make_shared<TextChunk>(first - line_count, first_char - char_count);
    chunk->set_format(format_);
    chunk->adopt(std::move(lines), source);
    chunk->seal();
    // The end counters stay as they are because the lines go in front. Only sizes are added here,
    // and count_appended is not used.
    byte_size_ += chunk->byte_size();
    count_bytes(*chunk, chunk->byte_size(), true);
    max_line_bytes_ = std::max<std::uint64_t>(max_line_bytes_, chunk->max_line_bytes());
    // Stored as shared, so no later append ever reaches this front chunk.
    chunks_.push_front(Stored{std::move(chunk), {}, {}, {}, true});
    drop_over_limit();
    return first - line_count;
}

void TextStore::start_numbers_at(std::uint64_t line) {
    // Only an empty store can move its numbering.
    if (!chunks_.empty()) return;
    // Counted as a clear: what follows the text starts over with the new numbers.
    ++clears_;
    end_line_ = line;
    // Character numbers start at a base above 0, so that prepend has room to number earlier
    // characters below it.
    end_char_ = EARLIER_CHARS_BASE;
    origin_.reset();
}

// Only text held in memory and text in a tab's temporary file count against their limits. Text of
// other files can be read again and is held in check by trim_cache.
void TextStore::count_bytes(const TextChunk& chunk, std::size_t bytes, bool add) {
    std::uint64_t* counter = nullptr;
    if (!chunk.source())
        counter = &memory_bytes_;
    else if (chunk.source()->file && chunk.source()->file->temporary())
        counter = &spooled_bytes_;
    if (counter) *counter = add ? *counter + bytes : *counter - bytes;
}

void TextStore::drop_over_limit() {
    // The oldest chunk goes first, and the last one is always kept, even over the limit, so the
    // newest lines stay.
    while ((memory_bytes_ > limit_ || spooled_bytes_ > spool_limit_) && chunks_.size() > 1) {
        const TextChunk& front = *chunks_.front().text;
        byte_size_ -= front.byte_size();
        count_bytes(front, front.byte_size(), false);
        // The disk space of text dropped from the tab's own file goes back.
        if (const auto& source = front.source(); source && source->file)
            source->file->release(source->begin, source->size());
        chunks_.pop_front();
    }
}

std::uint64_t TextStore::cached_bytes() const {
    std::uint64_t bytes = 0;
    // Only text with a source is counted here, because only that text can be let go and read
    // again.
    for (const Stored& s : chunks_)
        if (s.text->source() && s.text->loaded()) bytes += s.text->byte_size();
    return bytes;
}

std::uint64_t TextStore::index_bytes() const {
    std::uint64_t bytes = 0;
    for (const Stored& s : chunks_) bytes += s.text->index_bytes();
    return bytes;
}

std::uint64_t TextStore::trim_cache(std::uint64_t budget) {
    // Pairs each chunk's use stamp with the chunk, so that the least recently used text goes
    // first.
    std::vector<std::pair<std::uint64_t, TextChunk*>> loaded;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        TextChunk& chunk = *chunks_[i].text;
        // The last chunk still takes lines unless it was sealed.
        const bool sealed = i + 1 < chunks_.size() || chunks_[i].shared;
        if (!chunk.source() || !chunk.loaded() || !sealed) continue;
        loaded.emplace_back(chunks_[i].used, &chunk);
        bytes += chunk.byte_size();
    }
    // While a stream spools to disk, the cache is held to SPOOL_CACHE_BYTES whatever budget is
    // asked for.
    if (spooled_bytes_ > 0) budget = std::min(budget, SPOOL_CACHE_BYTES);
    // Indexes unpacked for a look at lines whose text was not needed go back to their packed form.
    for (const Stored& s : chunks_)
        if (!s.text->loaded() && s.text->unpacked()) s.text->pack_index();
    if (bytes <= budget) return 0;
    // Lowest stamp first. With budget 10 and chunks of 8 bytes stamped 3, 1 and 2, this gives 24
    // bytes: chunk 1 goes (16 bytes left), then chunk 2 (8 bytes left), and chunk 3 stays.
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t freed = 0;
    for (auto& [used, chunk] : loaded) {
        // Whole chunks go until the loaded bytes fit. The return value is the bytes let go, which
        // can be more than was needed.
        if (bytes - freed <= budget) break;
        freed += chunk->byte_size();
        chunk->unload();
    }
    // Colours worked out from the file go with the text, and come back with it.
    for (Stored& s : chunks_)
        if (s.styles_lines && s.text->styles_from_source() && !s.text->loaded()) {
            // Resetting the count of lines they were made for makes line_styles decode the chunk
            // again with its colours when it is next shown.
            s.styles = {};
            s.styles_lines.reset();
        }
    return freed;
}

void TextStore::set_limit(std::uint64_t limit) {
    // A lower limit drops old chunks at once, not at the next append.
    limit_ = limit;
    drop_over_limit();
}

void TextStore::clear() {
    // The count of clears goes up, so that code holding line numbers can tell the text started
    // over.
    ++clears_;
    for (const Stored& s : chunks_)
        if (const auto& source = s.text->source(); source && source->file) source->file->release(source->begin, source->size());
    chunks_.clear();
    end_line_ = 0;
    end_char_ = 0;
    byte_size_ = 0;
    memory_bytes_ = 0;
    spooled_bytes_ = 0;
    origin_ = 0;
    max_line_bytes_ = 0;
}

// An empty store has no lines: its range is [end_line_, end_line_).
std::uint64_t TextStore::first_line() const { return chunks_.empty() ? end_line_ : chunks_.front().text->first_line(); }

std::size_t TextStore::chunk_index(std::uint64_t line) const {
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), line,
                               [](std::uint64_t l, const Stored& s) { return l < s.text->first_line(); });
    return static_cast<std::size_t>(it - chunks_.begin()) - 1;
}

std::size_t TextStore::chunk_index_at_char(std::uint64_t abs_char) const {
    // Works as chunk_index, over the chunks' first absolute character numbers.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), abs_char,
                               [](std::uint64_t c, const Stored& s) { return c < s.text->first_char(); });
    return static_cast<std::size_t>(it - chunks_.begin()) - 1;
}

std::string_view TextStore::line(std::uint64_t line) const {
    // A line outside the store, dropped or not yet received, reads as empty.
    if (!has_line(line)) return {};
    const TextChunk& chunk = read_chunk(chunk_index(line));
    return chunk.line(static_cast<std::size_t>(line - chunk.first_line()));
}

std::uint64_t TextStore::char_count() const {
    // Counts only characters still held, from the first chunk's first character, so offsets start
    // at 0 after old chunks go.
    return chunks_.empty() ? 0 : end_char_ - chunks_.front().text->first_char();
}

TextPos TextStore::clamp(TextPos pos) const {
    if (chunks_.empty()) return {end_line_, 0};
    // A position before the text moves to its first character, and one after it moves to the end
    // of the last line.
    if (pos.line < first_line()) return {first_line(), 0};
    if (pos.line >= end_line_) pos = {end_line_ - 1, std::numeric_limits<std::uint64_t>::max()};
    // Byte 0 always starts a character, so the chunk is not looked at.
    if (pos.byte == 0) return pos;
    const TextChunk& chunk = read_chunk(chunk_index(pos.line));
    const auto i = static_cast<std::size_t>(pos.line - chunk.first_line());
    // Every byte starts a character of an ASCII chunk: its text is not needed.
    if (chunk.ascii()) return {pos.line, std::min<std::uint64_t>(pos.byte, chunk.line_size(i))};
    // Moves a byte inside a multi-byte character back to its start, so that a position never
    // splits a character.
    return {pos.line, char_start(chunk.line(i), pos.byte)};
}

std::uint64_t TextStore::char_offset(TextPos pos) const {
    if (chunks_.empty()) return 0;
    pos = clamp(pos);
    const TextChunk& chunk = read_chunk(chunk_index(pos.line));
    auto i = static_cast<std::size_t>(pos.line - chunk.first_line());
    const std::uint64_t in_line =
        chunk.ascii() || pos.byte == 0 ? pos.byte : count_chars(chunk.line(i).substr(0, pos.byte));
    // The offset is measured from the store's first character, as char_count is.
    return chunk.first_char() - chunks_.front().text->first_char() + chunk.chars_before(i) + in_line;
}

TextPos TextStore::pos_at_char(std::uint64_t offset) const {
    if (chunks_.empty()) return {end_line_, 0};
    // Offsets at or past the end map to the end of the last line.
    if (offset >= char_count()) return clamp({end_line_, 0});
    const std::uint64_t abs_char = chunks_.front().text->first_char() + offset;
    const TextChunk& chunk = read_chunk(chunk_index_at_char(abs_char));
    // The chunk-relative character is turned into a line and byte by the chunk itself.
    const auto [i, byte] = chunk.pos_at_char(abs_char - chunk.first_char());
    // An offset on the last line feed of a chunk can give a line past its end. It is mapped like
    // the end of the text.
    if (i >= chunk.line_count()) return clamp({end_line_, 0});
    return {chunk.first_line() + i, byte};
}

std::string TextStore::text(TextPos from, TextPos to) const {
    std::string out;
    if (chunks_.empty()) return out;
    from = clamp(from);
    to = clamp(to);
    // Both ends are clamped first, so a range that is empty or reversed gives "".
    if (to <= from) return out;
    for (std::uint64_t l = from.line; l <= to.line; ++l) {
        std::string_view text = line(l);
        std::size_t start = l == from.line ? static_cast<std::size_t>(from.byte) : 0;
        std::size_t end = l == to.line ? static_cast<std::size_t>(to.byte) : text.size();
        out.append(text.substr(start, end - start));
        if (l != to.line) out.push_back('\n');
    }
    return out;
}

RuleKey TextStore::rule_key(std::string_view rule_id) {
    if (auto it = rule_keys_.find(rule_id); it != rule_keys_.end()) return it->second;
    // Keys are handed out in the order rules are first seen (0, 1, 2...). They are never reused,
    // and clear keeps them too.
    auto key = static_cast<RuleKey>(rule_ids_.size());
    rule_ids_.emplace_back(rule_id);
    rule_keys_.emplace(std::string(rule_id), key);
    return key;
}

// Every rule's list is taken in turn, with lines counted from `first_line`, where the searched
// text began.
void TextStore::add_matches(const SearchResult& result, std::uint64_t first_line) {
    for (const auto& [rule_id, list] : result.matches) add_matches(rule_id, list, first_line);
}

void TextStore::add_matches(std::string_view rule_id, const std::vector<MatchPos>& list, std::uint64_t first_line) {
    const RuleKey key = rule_key(rule_id);
    // Starting at chunk 0 is only a guess: the first match not in that chunk moves `at` to its own
    // chunk.
    std::size_t at = 0;  // the chunk of the last match: matches come line by line
    // The last match's line and its length: a line's length is worked out from the index.
    std::uint64_t sized_line = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t line_size = 0;
    for (const MatchPos& match : list) {
        const std::uint64_t line = first_line + match.line;
        // Matches on lines dropped or cleared since the search began are skipped.
        if (!has_line(line)) continue;
        const TextChunk* chunk = chunks_[at].text.get();
        if (line < chunk->first_line() || line >= chunk->end_line()) {
            at = chunk_index(line);
            chunk = chunks_[at].text.get();
        }
        // Hits hold lines relative to their chunk in 32 bits.
        auto i = static_cast<std::uint32_t>(line - chunk->first_line());
        if (line != sized_line) {
            sized_line = line;
            line_size = chunk->line_size(i);
        }
        std::uint64_t start = std::min<std::uint64_t>(match.start, line_size);
        // Both ends are clamped to the line and end is never before start, so a match on text that
        // changed becomes empty rather than out of range.
        std::uint64_t end = std::max(start, std::min<std::uint64_t>(match.end, line_size));
        // Matches found on this very text start and end on characters; the text is not decoded
        // again from its file only to check.
        if (chunk->loaded()) {
            std::string_view text = chunk->line(i);
            start = char_start(text, start);
            // The end is moved back too, so a hit never ends inside a character; `max` keeps it
            // from falling before the start.
            end = std::max(start, char_start(text, end));
        }
        chunks_[at].hits.add(key, Hit{i, to_hit_offset(start), to_hit_offset(end)});
    }
}

void TextStore::add_styles(const std::vector<LineStyleSpan>& styles, std::uint64_t first_line) {
    std::size_t at = 0;
    // Spans are counted from `first_line`, and `at` follows them from chunk to chunk as in
    // add_matches.
    for (const LineStyleSpan& span : styles) {
        const std::uint64_t line = first_line + span.line;
        if (!has_line(line)) continue;
        if (line < chunks_[at].text->first_line() || line >= chunks_[at].text->end_line()) at = chunk_index(line);
        const TextChunk& chunk = *chunks_[at].text;
        // Colours of these chunks come from decoding their file again in line_styles, so spans
        // given here would only be replaced.
        if (chunk.styles_from_source()) continue;
        const auto i = static_cast<std::uint32_t>(line - chunk.first_line());
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(chunk.line_size(i), UINT32_MAX));
        // Span ends are clamped to the line's length, so colours never run past its text.
        chunks_[at].styles.add(i, std::min(span.start, size), std::min(span.end, size), span.style);
    }
}

std::vector<StyleSpan> TextStore::line_styles(std::uint64_t line) const {
    if (!has_line(line)) return {};
    const Stored& stored = chunks_[chunk_index(line)];
    const TextChunk& chunk = *stored.text;
    // Runs the first time a chunk is shown, and again after it took more lines, because
    // styles_lines records the line count they were made for.
    if (chunk.styles_from_source() && stored.styles_lines != chunk.line_count()) {
        // Once per chunk shown (and again when it took more lines): its bytes decoded again,
        // this time with their colours.
        stored.styles = {};
        // Recorded before decoding, so a file that no longer holds the bytes is not decoded again
        // on every call; the chunk then has no colours.
        stored.styles_lines = chunk.line_count();
        std::vector<LineStyleSpan> styles;
        if (chunk.decode_again(&styles))
            for (const LineStyleSpan& span : styles) {
                const auto i = static_cast<std::uint32_t>(span.line);
                // Stops at the first span beyond the chunk's lines.
                if (i >= chunk.line_count()) break;
                const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(chunk.line_size(i), UINT32_MAX));
                stored.styles.add(i, std::min(span.start, size), std::min(span.end, size), span.style);
            }
    }
    // No colours means no spans, so the line is not looked up.
    if (stored.styles.empty()) return {};
    return stored.styles.line(static_cast<std::uint32_t>(line - chunk.first_line()));
}

void TextStore::drop_rule(std::string_view rule_id) {
    // The rule keeps its key, so a search for it added again files its hits under the same key.
    auto it = rule_keys_.find(rule_id);
    if (it == rule_keys_.end()) return;
    for (Stored& s : chunks_) s.hits.drop_rule(it->second);
}

void TextStore::clear_matches() {
    for (Stored& s : chunks_) s.hits.clear();
}

// Lists every rule's hits on one line, as rule key and byte range.
std::vector<LineSpan> TextStore::line_spans(std::uint64_t line) const {
    std::vector<LineSpan> spans;
    if (!has_line(line)) return spans;
    const Stored& s = chunks_[chunk_index(line)];
    s.hits.for_line(static_cast<std::uint32_t>(line - s.text->first_line()),
                    [&](RuleKey rule, const Hit& hit) { spans.push_back({rule, hit.start, hit.end}); });
    return spans;
}

namespace {

// Positions are ordered by line, then by starting byte. Both tests are strict, so a match starting
// at `pos` is neither after nor before it.
bool starts_after(const MatchPos& m, TextPos pos) { return m.line != pos.line ? m.line > pos.line : m.start > pos.byte; }
bool starts_before(const MatchPos& m, TextPos pos) { return m.line != pos.line ? m.line < pos.line : m.start < pos.byte; }

}  // namespace

std::optional<MatchPos> TextStore::match_after(RuleKey rule, TextPos pos) const {
    // Positions before the text start the search at its first chunk; none after the text can have
    // a match.
    if (chunks_.empty() || pos.line >= end_line_) return std::nullopt;
    for (std::size_t c = pos.line < first_line() ? 0 : chunk_index(pos.line); c < chunks_.size(); ++c) {
        const std::vector<Hit>* hits = chunks_[c].hits.of(rule);
        if (!hits) continue;
        const std::uint64_t base = chunks_[c].text->first_line();
        // Only the first chunk searched starts partway; later chunks start at their first line.
        const auto from = static_cast<std::uint32_t>(pos.line > base ? pos.line - base : 0);
        // Within a line hits are in the order found, which is the order of their starts.
        for (auto it = first_hit_from(*hits, from); it != hits->end(); ++it) {
            const MatchPos m{base + it->line, it->start, it->end};
            if (starts_after(m, pos)) return m;
        }
    }
    return std::nullopt;
}

std::optional<MatchPos> TextStore::match_before(RuleKey rule, TextPos pos) const {
    if (chunks_.empty() || pos.line < first_line()) return std::nullopt;
    // A position past the end starts from the last chunk. Chunks are walked back, and `c-- > 0`
    // stops after chunk 0.
    for (std::size_t c = pos.line >= end_line_ ? chunks_.size() : chunk_index(pos.line) + 1; c-- > 0;) {
        const std::vector<Hit>* hits = chunks_[c].hits.of(rule);
        if (!hits) continue;
        const std::uint64_t base = chunks_[c].text->first_line();
        const std::uint64_t to = pos.line - base + 1;  // hits on lines up to pos.line
        // In earlier chunks `to` is past their lines, so all their hits are candidates. A count
        // beyond 32 bits takes all hits rather than being cut short.
        auto end = to >= std::numeric_limits<std::uint32_t>::max() ? hits->end()
                                                                    : first_hit_from(*hits, static_cast<std::uint32_t>(to));
        // Walks back from the last candidate to the nearest match starting before `pos`.
        for (auto it = end; it != hits->begin();) {
            --it;
            const MatchPos m{base + it->line, it->start, it->end};
            if (starts_before(m, pos)) return m;
        }
    }
    return std::nullopt;
}

std::optional<MatchPos> TextStore::first_match(RuleKey rule) const {
    // Chunks are in line order and a chunk's hits are in line order, so the first non-empty list
    // holds the first match.
    for (const Stored& s : chunks_)
        if (const std::vector<Hit>* hits = s.hits.of(rule); hits && !hits->empty())
            return MatchPos{s.text->first_line() + hits->front().line, hits->front().start, hits->front().end};
    return std::nullopt;
}

std::optional<MatchPos> TextStore::last_match(RuleKey rule) const {
    for (auto s = chunks_.rbegin(); s != chunks_.rend(); ++s)
        if (const std::vector<Hit>* hits = s->hits.of(rule); hits && !hits->empty())
            return MatchPos{s->text->first_line() + hits->back().line, hits->back().start, hits->back().end};
    return std::nullopt;
}

// The first hit of the rule on `line` is given, or nullopt when the line has none.
std::optional<MatchPos> TextStore::match_on_line(RuleKey rule, std::uint64_t line) const {
    if (!has_line(line)) return std::nullopt;
    const Stored& s = chunks_[chunk_index(line)];
    const std::vector<Hit>* hits = s.hits.of(rule);
    if (!hits) return std::nullopt;
    const std::uint64_t base = s.text->first_line();
    auto it = first_hit_from(*hits, static_cast<std::uint32_t>(line - base));
    if (it == hits->end() || base + it->line != line) return std::nullopt;
    return MatchPos{line, it->start, it->end};
}

// Counts hits on lines [first, last), clamped to the store's lines.
std::uint64_t TextStore::hit_count(RuleKey rule, std::uint64_t first, std::uint64_t last) const {
    first = std::max(first, first_line());
    last = std::min(last, end_line_);
    if (first >= last) return 0;
    std::uint64_t count = 0;
    for (std::size_t c = chunk_index(first); c < chunks_.size() && chunks_[c].text->first_line() < last; ++c) {
        const std::vector<Hit>* hits = chunks_[c].hits.of(rule);
        if (!hits) continue;
        const std::uint64_t base = chunks_[c].text->first_line();
        const auto from = first_hit_from(*hits, static_cast<std::uint32_t>(std::max(first, base) - base));
        // A chunk that ends within the range counts all its hits; only the one that `last` falls
        // in is cut.
        const auto to = last >= chunks_[c].text->end_line()
                            ? hits->end()
                            : first_hit_from(*hits, static_cast<std::uint32_t>(last - base));
        count += static_cast<std::uint64_t>(to - from);
    }
    return count;
}

// Collects, in ascending key order and without repeats, every rule with a hit on lines [first,
// last).
std::vector<RuleKey> TextStore::rules_in_lines(std::uint64_t first, std::uint64_t last) const {
    std::vector<RuleKey> rules;
    first = std::max(first, first_line());
    last = std::min(last, end_line_);
    if (first >= last) return rules;
    for (std::size_t c = chunk_index(first); c < chunks_.size() && chunks_[c].text->first_line() < last; ++c) {
        const Stored& s = chunks_[c];
        const std::uint64_t base = s.text->first_line();
        auto from = static_cast<std::uint32_t>(std::max(first, base) - base);
        // CHUNK_END stands for the chunk's end when the range runs past it.
        auto to = last >= s.text->end_line() ? CHUNK_END : static_cast<std::uint32_t>(last - base);
        for (const ChunkHits::RuleHits& r : s.hits.rules())
            if (s.hits.rule_in_lines(r.rule, from, to)) rules.push_back(r.rule);
    }
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    return rules;
}

// Gives, in ascending order and without repeats, the lines of [first, last) with a hit of any rule
// listed.
std::vector<std::uint64_t> TextStore::lines_matched(const std::vector<RuleKey>& rules, std::uint64_t first,
                                                    std::uint64_t last) const {
    std::vector<std::uint64_t> lines;
    first = std::max(first, first_line());
    last = std::min(last, end_line_);
    if (first >= last || rules.empty()) return lines;
    for (std::size_t c = chunk_index(first); c < chunks_.size() && chunks_[c].text->first_line() < last; ++c) {
        const Stored& s = chunks_[c];
        const std::uint64_t base = s.text->first_line();
        const auto from = static_cast<std::uint32_t>(std::max(first, base) - base);
        const auto to = static_cast<std::uint32_t>(std::min(last, s.text->end_line()) - base);
        const std::size_t chunk_start = lines.size();
        std::size_t sources = 0;
        for (const ChunkHits::RuleHits& r : s.hits.rules()) {
            if (std::find(rules.begin(), rules.end(), r.rule) == rules.end()) continue;
            ++sources;
            for (auto it = first_hit_from(r.hits, from); it != r.hits.end() && it->line < to; ++it)
                if (lines.size() == chunk_start || lines.back() != base + it->line) lines.push_back(base + it->line);
        }
        // Hits of several rules interleave: order them.
        if (sources > 1) {
            // Sorting only this chunk's part is enough: chunks come in line order, so the whole
            // list stays ascending.
            std::sort(lines.begin() + static_cast<std::ptrdiff_t>(chunk_start), lines.end());
            lines.erase(std::unique(lines.begin() + static_cast<std::ptrdiff_t>(chunk_start), lines.end()), lines.end());
        }
    }
    return lines;
}

std::uint64_t TextStore::chars_in_lines(std::uint64_t first, std::uint64_t last) const {
    first = std::max(first, first_line());
    last = std::min(last, end_line_);
    if (first >= last) return 0;
    const TextChunk& chunk = read_chunk(chunk_index(first));
    if (last <= chunk.end_line()) {
        // Within one chunk its lines lie one after the other: count just their bytes.
        const auto a = static_cast<std::size_t>(first - chunk.first_line());
        const auto b = static_cast<std::size_t>(last - chunk.first_line());
        const std::size_t start = chunk.line_start(a);
        const std::size_t bytes = chunk.line_start(b - 1) + chunk.line_size(b - 1) + 1 - start;
        // Known without the text, also where characters take several bytes.
        return chunk.ascii() ? bytes : chunk.chars_before(b) - chunk.chars_before(a);
    }
    // The text's end uses char_count, because the clamped end line would leave out its last line
    // feed.
    const std::uint64_t end = last >= end_line_ ? char_count() : char_offset({last, 0});
    return end - char_offset({first, 0});
}

// Covers every line held now.
TextSnapshot TextStore::snapshot() { return snapshot(first_line(), end_line_); }

TextSnapshot TextStore::snapshot(std::uint64_t from, std::uint64_t to) {
    TextSnapshot snap;
    from = std::max(from, first_line());
    to = std::min(to, end_line_);
    if (from >= to) return snap;
    snap.begin = from;
    snap.end = to;
    // Every chunk touching [from, to) is handed out whole. `begin` and `end` tell the snapshot
    // which of their lines it means.
    for (std::size_t c = chunk_index(from); c < chunks_.size() && chunks_[c].text->first_line() < to; ++c) {
        Stored& s = chunks_[c];
        // A chunk is finished before it is shared, because from then on no more lines are added to
        // it: the next append starts a new chunk.
        if (!s.shared) s.text->finish();
        s.shared = true;
        snap.chunks.push_back(s.text);
    }
    return snap;
}

}  // namespace corvane

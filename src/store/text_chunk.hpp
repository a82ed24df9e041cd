#pragma once
// A piece of a tab's text: whole decoded lines, each ended by a line feed, with the index of
// where each line starts. Once sealed a chunk's lines never change, so it can be shared with the
// ingestion task (a re-search) without a copy and without a lock.
//
// A chunk read from a file knows the bytes it was decoded from. Its text can then be let go and
// decoded again when it is needed (the index stays): a file tab keeps the index of its file, not
// the file's text. A chunk of a tab's temporary file (a stream's text) also packs its index when
// its text goes, and unpacks it when asked: a long follow then costs disk and a few bits a line.
// Only the main thread loads and lets go of text and index; other threads read such a chunk
// through ChunkText, which decodes a copy of their own and, for a chunk whose index is packed
// and unpacked meanwhile, indexes that copy itself.

#include "rules/line_format.hpp"
#include "runtime/read_only_file.hpp"
#include "store/byte_counts.hpp"
#include "store/line_index.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class TextChunk {
public:
    // `first_line` and `first_char` place the chunk in the whole text ever received.
    TextChunk(std::uint64_t first_line, std::uint64_t first_char) : first_line_(first_line), first_char_(first_char) {}

    // Appends whole lines (each ended by a line feed; a missing last one is added). Only while
    // the chunk is not shared yet. With `source`, the lines are the decoded text of those bytes,
    // which must follow the chunk's own (see can_take).
    void append(std::string_view lines, const std::optional<FileSpan>& source = std::nullopt);
    // Makes `lines` (whole lines) the text of this empty chunk without copying them.
    void adopt(std::string&& lines, const std::optional<FileSpan>& source = std::nullopt);
    // Whether lines decoded from `source` (or, without one, lines held only in memory) can be
    // appended: the chunk is empty, or its text comes from the bytes just before them.
    bool can_take(const std::optional<FileSpan>& source) const;
    // Room for about `bytes` of text, so that appends do not move what is there.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    // No more lines will come: gives back the room kept for them.
    void finish();
    // No more lines will come (the room for text is kept: a text taken over is not moved; the
    // index's is given back).
    void seal();

    std::uint64_t first_line() const { return first_line_; }
    std::uint64_t end_line() const { return first_line_ + line_count_; }
    std::size_t line_count() const { return line_count_; }
    std::uint64_t first_char() const { return first_char_; }
    std::uint64_t char_count() const { return char_count_; }
    std::size_t byte_size() const { return byte_size_; }
    // The longest line's length in bytes.
    std::size_t max_line_bytes() const { return max_line_bytes_; }
    // Where line i starts in the chunk's text (main thread: a chunk that let its index go
    // loads its text to work it out again).
    std::size_t line_start(std::size_t i) const {
        need_index();
        return index_.starts()[i];
    }
    // The length of line i in bytes, without its line feed; known without the text.
    std::size_t line_size(std::size_t i) const {
        need_index();
        const auto [start, end] = index_.starts().bounds(i, static_cast<std::uint32_t>(byte_size_));
        return end - start - 1;
    }
    // Whether its index is packed when its text goes: its text is a tab's own copy in a
    // temporary file (a stream's), which may be kept for a long time.
    bool packs_index() const { return source_ && source_->file && source_->file->temporary(); }
    // Whether its index is unpacked (main thread).
    bool unpacked() const { return indexed_; }
    // Packs its index (main thread; a sealed chunk that packs_index() only), as unload does.
    void pack_index() const;
    // Bytes its index of lines and characters holds (what the chunk costs without its text).
    std::size_t index_bytes() const { return index_.memory_bytes() + packed_.capacity(); }
    // Every character is one byte (most logs): offsets convert without counting.
    bool ascii() const { return char_count_ == byte_size_; }

    // How the text was made from the bytes of a file read again (a tab's temporary file holds
    // the text as shown: it is only decoded).
    void set_format(std::shared_ptr<const LineFormat> format) { format_ = std::move(format); }

    // The bytes the text was decoded from; nullopt for text held only in memory.
    const std::optional<FileSpan>& source() const { return source_; }
    // Whether the text is in memory. Only a sealed chunk with a source lets it go.
    bool loaded() const { return loaded_; }
    // Lets the text go (main thread; a sealed chunk with a source only), and packs the index
    // when packs_index(); the next read of a line decodes it again from the file.
    void unload();

    // Line i of the chunk (0-based, i < line_count()) without its line feed. Main thread only:
    // it may decode the text from the file. A file that no longer holds the bytes (cut short or
    // rewritten before the tab noticed) gives empty lines.
    std::string_view line(std::size_t i) const;
    // The chunk's text, line feeds included (main thread only, as line()).
    std::string_view text() const;
    // Characters in the chunk before line i.
    std::uint64_t chars_before(std::size_t i) const;
    // The line and byte where character `offset` of the chunk starts (offset < char_count()).
    std::pair<std::size_t, std::size_t> pos_at_char(std::uint64_t offset) const;

    // Line i of `text`, a text with this chunk's lines (its own, or a decoded copy; main thread,
    // as line_start).
    std::string_view line_of(std::string_view text, std::size_t i) const;
    // Decodes the chunk's text from its source: the same lines, or nullopt when the file no longer
    // holds them; with `styles`, their colours too. Any thread.
    std::optional<std::string> decode_again(std::vector<LineStyleSpan>* styles = nullptr) const;
    // Whether the chunk's colours are worked out again from its file rather than kept: its text
    // comes from a log file (a tab's temporary file holds text without its codes), and it may
    // have some (its bytes held escapes, or records are shown with their level's colour). A
    // chunk without any is not decoded again only to find that out.
    bool styles_from_source() const {
        return source_ && source_->file && !source_->file->temporary() && (source_->escapes || (format_ && format_->json));
    }

private:
    // Indexes `lines`, which start at byte `base` of the text.
    void index_lines(std::string_view lines, std::size_t base);
    void load() const;
    void need_index() const {
        if (!indexed_) unpack_index();
    }
    void unpack_index() const;
    // Whether `text` ends its lines where the index says.
    bool same_lines(const std::string& text) const;

    std::uint64_t first_line_;
    std::uint64_t first_char_;
    std::uint64_t char_count_ = 0;
    std::size_t line_count_ = 0;
    std::size_t byte_size_ = 0;
    std::size_t max_line_bytes_ = 0;
    // Packed when the text goes if packs_index(), and unpacked when asked for (main thread).
    mutable LineIndex index_;
    mutable std::string packed_;
    mutable bool indexed_ = true;
    std::optional<FileSpan> source_;
    std::shared_ptr<const LineFormat> format_;
    bool sealed_ = false;
    // Loaded on demand by the main thread; empty lines when decoding gives other lines.
    mutable std::string text_;
    mutable bool loaded_ = true;
    mutable bool stale_ = false;
};

// A chunk's text for any thread: a view of the chunk's own text, or for a chunk with a source
// a copy decoded from its file (the main thread may let the chunk's text go meanwhile).
class ChunkText {
public:
    explicit ChunkText(const TextChunk& chunk);
    std::string_view text() const { return text_; }
    // Line i of the chunk, without its line feed; empty lines when the file changed.
    std::string_view line(std::size_t i) const;
    // Lines [a, b) of the chunk (a < b), line feeds included: one piece of its text.
    std::string_view lines(std::size_t a, std::size_t b) const;
    // Whether the file no longer holds the chunk's lines.
    bool stale() const { return stale_; }

private:
    // The start of line i and of the line after it.
    std::pair<std::size_t, std::size_t> bounds(std::size_t i) const;

    const TextChunk& chunk_;
    std::string owned_;
    std::string_view text_;
    // The copy's own index, for a chunk whose index the main thread may pack or unpack meanwhile.
    std::optional<LineOffsets> starts_;
    bool stale_ = false;
};

}  // namespace corvane

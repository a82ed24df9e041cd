/*
 * Stores a chunk's styled stretches as a stream of variable-length numbers, each stretch written
 * relative to the one before, in a Data block created on the first non-plain stretch. add must get
 * lines in ascending order, because both the line deltas and line()'s search of the marks depend
 * on it.
 */
#include "store/chunk_styles.hpp"

#include <algorithm>

namespace corvane {

namespace {

// Seven bits per byte, lowest first, with the top bit set on all but the last: 300 is written as
// 0xAC then 0x02.
void put(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Reads one number written by put and moves `at` past it; if the bytes run out partway, the bits
// read so far are returned.
std::uint32_t get(const std::vector<std::uint8_t>& in, std::size_t& at) {
    std::uint32_t v = 0;
    for (int shift = 0; at < in.size(); shift += 7) {
        const std::uint8_t b = in[at++];
        v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
    }
    return v;
}

}  // namespace

void ChunkStyles::add(std::uint32_t line, std::uint32_t start, std::uint32_t end, const TextStyle& style) {
    if (start >= end || style.plain()) return;
    if (!data_) data_ = std::make_unique<Data>();
    Data& d = *data_;
    // A log's codes use few styles: the last ones are the likeliest.
    auto found = std::find(d.styles.rbegin(), d.styles.rend(), style);
    std::uint32_t index = 0;
    if (found == d.styles.rend()) {
        index = static_cast<std::uint32_t>(d.styles.size());
        d.styles.push_back(style);
    } else {
        // Turns the reverse iterator into a forward index: among three styles, a match on the last
        // gives rend - found of 3, so index 2.
        index = static_cast<std::uint32_t>(d.styles.rend() - found - 1);
    }
    // Before every 32nd stretch, a mark keeps the line and end of the stretch before it and this
    // stretch's byte offset, which is all that decoding from there needs.
    if (d.count % MARK_EVERY == 0) d.marks.push_back({d.last.line, d.last.end, static_cast<std::uint32_t>(d.bytes.size())});
    // Positions relative to the stretch before: small numbers, mostly one byte each.
    const bool same_line = d.count > 0 && line == d.last.line;
    put(d.bytes, line - d.last.line);
    put(d.bytes, same_line ? start - std::min(start, d.last.end) : start);
    put(d.bytes, end - start);
    put(d.bytes, index);
    ++d.count;
    d.last = {line, end, 0};
}

std::vector<StyleSpan> ChunkStyles::line(std::uint32_t line) const {
    std::vector<StyleSpan> out;
    if (!data_) return out;
    const Data& d = *data_;
    // The last mark before a stretch of an earlier line (the first mark when there is none).
    auto it = std::lower_bound(d.marks.begin(), d.marks.end(), line, [](const Mark& m, std::uint32_t l) { return m.line < l; });
    // Steps back one mark, so the stretch before the starting point lies on an earlier line and no
    // stretch of `line` is skipped.
    if (it != d.marks.begin()) --it;
    std::size_t at = it->at;
    std::uint32_t read = static_cast<std::uint32_t>(it - d.marks.begin()) * MARK_EVERY;
    std::uint32_t last_line = it->line;
    std::uint32_t last_end = it->end;
    for (; read < d.count; ++read) {
        const std::uint32_t l = last_line + get(d.bytes, at);
        const std::uint32_t delta = get(d.bytes, at);
        const std::uint32_t start = (read > 0 && l == last_line) ? last_end + delta : delta;
        const std::uint32_t end = start + get(d.bytes, at);
        const std::uint32_t style = get(d.bytes, at);
        if (l > line) break;
        if (l == line) out.push_back({start, end, d.styles[style]});
        last_line = l;
        last_end = end;
    }
    return out;
}

std::size_t ChunkStyles::memory() const {
    if (!data_) return sizeof data_;
    return sizeof data_ + sizeof(Data) + data_->bytes.capacity() + data_->marks.capacity() * sizeof(Mark) +
           data_->styles.capacity() * sizeof(TextStyle);
}

}  // namespace corvane

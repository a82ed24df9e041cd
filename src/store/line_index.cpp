/*
 * Builds a chunk's line index line by line and turns it into a byte string and back. pack writes
 * the line count, the wide lines, the first start and each later step, compresses that with zstd
 * and puts a flag byte in front: 1 for compressed, 0 for raw. unpack reads the same layout and
 * rebuilds the character marks from the steps and the wide lines.
 */
#include "store/line_index.hpp"

#include <zstd.h>

#include <cstring>

namespace corvane {

namespace {

// A line's length takes one byte, or this one and four more.
constexpr std::uint8_t LONG_LENGTH = 0xFF;
// Fast, and the lengths of log lines compress well at any level.
constexpr int PACK_LEVEL = 1;

// Writes v in host byte order; get_u32 reads it back the same way.
void put_u32(std::string& out, std::uint32_t v) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

// Takes four bytes off the front of `in`; when fewer remain it fails and leaves `in` as it was.
bool get_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    std::memcpy(&v, in.data(), 4);
    in.remove_prefix(4);
    return true;
}

}  // namespace

void LineIndex::add_line(std::uint32_t start, std::size_t bytes, std::uint64_t chars, std::uint64_t chars_before) {
    const auto line = static_cast<std::uint32_t>(starts_.size());
    // Each CHAR_MARK_LINES-th line records the characters before it, kept in 32 bits.
    if (line % CHAR_MARK_LINES == 0) char_marks_.push_back(static_cast<std::uint32_t>(chars_before));
    starts_.push_back(start);
    // Only lines whose character count differs from their byte count are listed, together with
    // that count.
    if (chars != bytes) wide_lines_.push_back({line, static_cast<std::uint32_t>(chars)});
}

void LineIndex::shrink_to_fit() {
    starts_.shrink_to_fit();
    char_marks_.shrink_to_fit();
    wide_lines_.shrink_to_fit();
}

std::size_t LineIndex::memory_bytes() const {
    return starts_.memory_bytes() + char_marks_.capacity() * sizeof(std::uint32_t) +
           wide_lines_.capacity() * sizeof(WideLine);
}

std::string LineIndex::pack() const {
    // [line count][wide line count][wide lines][first start][each line's length but the last's]
    std::string raw;
    // Twelve bytes for the three fixed numbers, eight per wide line and about one byte per step.
    raw.reserve(12 + wide_lines_.size() * sizeof(WideLine) + starts_.size());
    put_u32(raw, static_cast<std::uint32_t>(starts_.size()));
    put_u32(raw, static_cast<std::uint32_t>(wide_lines_.size()));
    for (const WideLine& w : wide_lines_) {
        put_u32(raw, w.line);
        put_u32(raw, w.chars);
    }
    if (!starts_.empty()) put_u32(raw, starts_[0]);
    std::uint32_t previous = 0;
    starts_.for_each(0, starts_.size(), [&](std::size_t i, std::uint32_t start) {
        if (i > 0) {
            const std::uint32_t step = start - previous;
            // Steps below 255 take one byte, the rest a 0xFF byte and then four more: starts 0, 80
            // and 400 pack as the byte 80, then 0xFF and 320.
            if (step < LONG_LENGTH) {
                raw.push_back(static_cast<char>(step));
            } else {
                raw.push_back(static_cast<char>(LONG_LENGTH));
                put_u32(raw, step);
            }
        }
        previous = start;
    });
    // ZSTD_compressBound is the most that compressing raw can produce, so a single call fits.
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    const std::size_t size = ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), PACK_LEVEL);
    // Compressing into a buffer of the bound's size does not fail; kept raw if it ever did.
    if (ZSTD_isError(size)) return raw.insert(0, 1, '\0');
    packed.resize(size);
    packed.insert(0, 1, '\1');
    packed.shrink_to_fit();
    return packed;
}

std::optional<LineIndex> LineIndex::unpack(std::string_view packed) {
    if (packed.empty()) return std::nullopt;
    std::string raw;
    // Any first byte other than 1 means the raw layout follows it.
    std::string_view in = packed.substr(1);
    if (packed[0] == '\1') {
        // The frame has to state its content size, which ZSTD_compress records, so that raw can be
        // sized exactly.
        const unsigned long long size = ZSTD_getFrameContentSize(in.data(), in.size());
        if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return std::nullopt;
        raw.resize(size);
        const std::size_t got = ZSTD_decompress(raw.data(), raw.size(), in.data(), in.size());
        if (ZSTD_isError(got) || got != size) return std::nullopt;
        in = raw;
    }
    std::uint32_t lines = 0, wides = 0;
    // The wide-line count is checked against the bytes left before the vector is sized, so a
    // corrupt count cannot ask for a huge allocation.
    if (!get_u32(in, lines) || !get_u32(in, wides) || in.size() / sizeof(WideLine) < wides) return std::nullopt;
    std::vector<WideLine> wide(wides);
    for (WideLine& w : wide)
        if (!get_u32(in, w.line) || !get_u32(in, w.chars)) return std::nullopt;
    LineIndex index;
    // With no lines, the packed form holds no first start.
    if (lines == 0) return index;
    std::uint32_t start = 0;
    if (!get_u32(in, start)) return std::nullopt;
    std::uint64_t chars_before = 0;
    auto next_wide = wide.cbegin();
    for (std::uint32_t line = 0; line < lines; ++line) {
        if (line > 0) {
            if (in.empty()) return std::nullopt;
            std::uint32_t step = static_cast<std::uint8_t>(in[0]);
            in.remove_prefix(1);
            if (step == LONG_LENGTH && !get_u32(in, step)) return std::nullopt;
            start += step;
            // The line before: its bytes and line feed, or its characters when noted as wide.
            if (next_wide != wide.cend() && next_wide->line == line - 1) {
                chars_before += next_wide->chars + 1;
                ++next_wide;
            } else {
                chars_before += step;
            }
        }
        // Marks are rebuilt at the same lines where add_line puts them.
        if (line % CHAR_MARK_LINES == 0) index.char_marks_.push_back(static_cast<std::uint32_t>(chars_before));
        index.starts_.push_back(start);
    }
    index.wide_lines_ = std::move(wide);
    index.shrink_to_fit();
    return index;
}

}  // namespace corvane

#include "store/save_lines.hpp"

#include "runtime/atomic_file.hpp"

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Lines [a, b) of `chunk` (chunk-relative, a < b), line feeds included: one piece of its text.
std::string_view chunk_lines(const TextChunk& chunk, std::size_t a, std::size_t b) {
    const std::string_view all = chunk.text();
    const std::string_view last = chunk.line(b - 1);
    const auto start = static_cast<std::size_t>(chunk.line(a).data() - all.data());
    const auto stop = static_cast<std::size_t>(last.data() - all.data()) + last.size() + 1;
    return all.substr(start, stop - start);
}

void write_range(AtomicFile& out, const TextSnapshot& text, LineRange range) {
    std::uint64_t line = std::max(range.first, text.first_line());
    const std::uint64_t end = std::min(range.end, text.end_line());
    if (line >= end) return;
    const auto& chunks = text.chunks;
    // The last chunk that starts at or before the first line.
    auto it = std::upper_bound(chunks.begin(), chunks.end(), line,
                               [](std::uint64_t l, const auto& chunk) { return l < chunk->first_line(); });
    if (it != chunks.begin()) --it;
    for (; it != chunks.end() && line < end; ++it) {
        const TextChunk& chunk = **it;
        if (chunk.first_line() >= end) break;
        const std::uint64_t from = std::max(line, chunk.first_line());
        const std::uint64_t to = std::min(end, chunk.end_line());
        if (from >= to) continue;
        out.put(chunk_lines(chunk, from - chunk.first_line(), to - chunk.first_line()));
        line = to;
    }
}

}  // namespace

std::optional<Error> save_lines(const fs::path& target, const TextSnapshot& text,
                                const std::vector<LineRange>& ranges) {
    AtomicFile file;
    if (auto error = file.open(target)) return could_not_save(target, *error);
    if (ranges.empty()) {
        write_range(file, text, {text.first_line(), text.end_line()});
    } else {
        for (const LineRange& range : ranges) write_range(file, text, range);
    }
    if (auto error = file.commit()) return could_not_save(target, *error);
    return std::nullopt;
}

}  // namespace corvane

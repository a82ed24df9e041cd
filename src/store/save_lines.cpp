/*
 * Writes chosen line ranges of a snapshot into an AtomicFile, which replaces the target only when
 * committed. save_lines opens the file, passes each range to write_range in order and commits only
 * if every range could be read again. write_range clips a range to the snapshot, finds the chunk
 * holding its first line, then copies the overlapping slice of each chunk in turn. A chunk whose
 * bytes no longer decode to the same lines stops the save with FILE_CHANGED, and nothing is
 * committed.
 */
#include "store/save_lines.hpp"

#include "runtime/atomic_file.hpp"

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// False when lines could not be read again from the tab's file (it changed under the tab).
bool write_range(AtomicFile& out, const TextSnapshot& text, LineRange range) {
    std::uint64_t line = std::max(range.first, text.first_line());
    const std::uint64_t end = std::min(range.end, text.end_line());
    if (line >= end) return true;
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
        const ChunkText lines(chunk);
        if (lines.stale()) return false;
        out.put(lines.lines(from - chunk.first_line(), to - chunk.first_line()));
        line = to;
    }
    return true;
}

constexpr const char* FILE_CHANGED = "The log file changed while its lines were saved";

}  // namespace

std::optional<Error> save_lines(const fs::path& target, const TextSnapshot& text,
                                const std::vector<LineRange>& ranges) {
    AtomicFile file;
    if (auto error = file.open(target)) return could_not_save(target, *error);
    bool read = true;
    if (ranges.empty()) {
        read = write_range(file, text, {text.first_line(), text.end_line()});
    } else {
        // The && stops writing at the first range that came back stale.
        for (const LineRange& range : ranges) read = read && write_range(file, text, range);
    }
    if (!read) return could_not_save(target, Error{FILE_CHANGED});
    if (auto error = file.commit()) return could_not_save(target, *error);
    return std::nullopt;
}

}  // namespace corvane

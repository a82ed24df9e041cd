#pragma once
// Lines of a tab's text at one moment, as shared immutable chunks: handed to the ingestion task
// for a re-search without copying the text on the main thread.

#include "store/text_chunk.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TextSnapshot {
    std::vector<std::shared_ptr<const TextChunk>> chunks;
    // The lines meant, within the chunks: [begin, end).
    std::uint64_t begin = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();

    bool empty() const { return line_count() == 0; }
    // The number of the snapshot's first line in the tab's text.
    std::uint64_t first_line() const { return chunks.empty() ? 0 : std::max(begin, chunks.front()->first_line()); }
    std::uint64_t end_line() const { return chunks.empty() ? 0 : std::min(end, chunks.back()->end_line()); }
    std::uint64_t line_count() const { return end_line() > first_line() ? end_line() - first_line() : 0; }

    // The lines meant, each ended by a line feed.
    std::string text() const {
        std::string out;
        for (const auto& chunk : chunks) {
            const ChunkText lines(*chunk);
            for (std::uint64_t line = std::max(first_line(), chunk->first_line()); line < std::min(end_line(), chunk->end_line()); ++line)
                out.append(lines.line(line - chunk->first_line())).push_back('\n');
        }
        return out;
    }
    // A snapshot of `text` (whole lines) as lines 0 on.
    static TextSnapshot of(std::string_view text) {
        TextSnapshot snap;
        if (text.empty()) return snap;
        auto chunk = std::make_shared<TextChunk>(0, 0);
        chunk->append(text);
        snap.chunks.push_back(std::move(chunk));
        return snap;
    }
    bool operator==(const TextSnapshot& other) const {
        return chunks == other.chunks && first_line() == other.first_line() && end_line() == other.end_line();
    }
};

}  // namespace corvane

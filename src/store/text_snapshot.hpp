#pragma once
// The text of a tab at one moment, as shared immutable chunks: handed to the ingestion task for
// a re-search without copying the text on the main thread.

#include "store/text_chunk.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

struct TextSnapshot {
    std::vector<std::shared_ptr<const TextChunk>> chunks;

    bool empty() const { return chunks.empty(); }
    // The number of the snapshot's first line in the tab's text.
    std::uint64_t first_line() const { return chunks.empty() ? 0 : chunks.front()->first_line(); }
    std::uint64_t line_count() const {
        return chunks.empty() ? 0 : chunks.back()->end_line() - chunks.front()->first_line();
    }
};

}  // namespace corvane

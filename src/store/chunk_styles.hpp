#pragma once
// The colours of a chunk's text of its own (its SGR codes, a record's level), kept beside the
// chunk while its text may be let go and decoded again: a chunk without them costs nothing, and
// each styled stretch costs 16 bytes, its style kept once per chunk.

#include "rules/sgr_styles.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

class ChunkStyles {
public:
    // Adds a stretch of line `line` of the chunk; lines come in ascending order.
    void add(std::uint32_t line, std::uint32_t start, std::uint32_t end, const TextStyle& style);
    // The stretches of line `line`, in order.
    std::vector<StyleSpan> line(std::uint32_t line) const;
    bool empty() const { return !data_; }

private:
    struct Run {
        std::uint32_t line = 0;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::uint32_t style = 0;  // index in styles
    };
    struct Data {
        std::vector<Run> runs;
        std::vector<TextStyle> styles;
    };
    std::unique_ptr<Data> data_;
};

}  // namespace corvane

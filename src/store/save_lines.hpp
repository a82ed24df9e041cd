#pragma once
// Writes lines of a tab's text to a file, whole or not at all: the lines go into a new file
// beside the target, which replaces the target only once everything is written and on disk. A
// save that fails leaves the target as it was and no new file behind.

#include "runtime/result.hpp"
#include "store/line_range.hpp"
#include "store/text_snapshot.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// Writes the lines of `ranges` (ascending, not overlapping; lines the snapshot does not hold are
// skipped) of `text` to `target`, each ended by a line feed; no ranges: every line of the
// snapshot. A file replaced keeps its permission bits (and its owner where the system lets us);
// a new one gets a new file's. A symbolic link is followed: the file it names is replaced.
// Blocks while writing: not on the main thread. The error reads
// "Could not save PATH: REASON".
std::optional<Error> save_lines(const std::filesystem::path& target, const TextSnapshot& text,
                                const std::vector<LineRange>& ranges);

}  // namespace corvane

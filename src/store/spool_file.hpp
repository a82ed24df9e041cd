#pragma once
// The decoded text of a source that cannot be read again (pod streams, compressed files), kept in
// an unlinked temporary file so that a long follow costs disk, not memory. Decoded text decodes
// to itself, so its spans are read back like those of a log file.

#include "runtime/read_only_file.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

class SpoolFile {
public:
    // An unlinked file in the first of `folders` that takes one (created when missing).
    static Result<std::unique_ptr<SpoolFile>> create(const std::vector<std::filesystem::path>& folders);

    // Appends `text`, returning where it now is; on failure (a full disk) nothing is kept and the
    // system's text is returned.
    Result<FileSpan> append(std::string_view text);
    std::uint64_t size() const { return end_; }

private:
    explicit SpoolFile(std::shared_ptr<ReadOnlyFile> file) : file_(std::move(file)) {}

    std::shared_ptr<ReadOnlyFile> file_;
    std::uint64_t end_ = 0;
};

// Where a tab's temporary file goes: $XDG_CACHE_HOME/corvane, then /var/tmp.
std::vector<std::filesystem::path> spool_folders();

}  // namespace corvane

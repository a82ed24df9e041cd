#pragma once
// A file written whole or not at all: the bytes go into a new file beside the target, which
// replaces the target only once everything is written and on the disk. Until then, and when
// anything fails, the target stays as it was and no new file is left behind.

#include "runtime/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class AtomicFile {
public:
    AtomicFile() = default;
    // Removes the new file unless it replaced the target.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts replacing `target`: a symbolic link is followed (the file it names is replaced and
    // the link stays); a directory, a device or a pipe is refused. The new file is created beside
    // the file replaced, readable by its owner only while it is written. The error's message is
    // the reason alone, without the path.
    std::optional<Error> open(const std::filesystem::path& target);

    // Appends `bytes`, gathered into large writes; a failure shows in commit().
    void put(std::string_view bytes);

    // Gives the new file the mode of the file it replaces (and its owner where the system lets
    // us; a new file gets what any new file would), puts it on the disk and makes it the target.
    // The error's message is the reason alone.
    std::optional<Error> commit();

private:
    void write_all(std::string_view bytes);

    int fd_ = -1;
    std::filesystem::path temp_;      // the new file until it replaced the target
    std::filesystem::path replaced_;  // the file it replaces (the target, or what its link names)
    bool existed_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    std::string buffer_;
    int write_error_ = 0;  // the errno value of the first failed write
};

// Writes `text` to `target` as AtomicFile does, first creating the folders missing on the way
// to it (readable by their owner only). The error reads "Could not save PATH: REASON".
std::optional<Error> write_file_atomically(const std::filesystem::path& target, std::string_view text);

// Creates `dir` and the folders missing above it, each with mode 0700 (under the umask); the
// reason alone on failure, also when a part of the path is no folder.
std::optional<Error> make_private_directories(const std::filesystem::path& dir);

// "Could not save PATH: REASON", the path as the user reads it.
Error could_not_save(const std::filesystem::path& target, const Error& reason);

// A path as the user reads it: file name bytes that are not UTF-8 shown as replacement
// characters.
std::string display_path_of(const std::filesystem::path& path);

// The system's text for an errno value ("Permission denied").
std::string errno_text(int error);

}  // namespace corvane

#pragma once
// An open file, read at given offsets, shared by the reader that opened it and the texts read
// from it: the file stays readable after it is renamed away or deleted, until the last holder
// lets it go. Reads at offsets do not move a position, so any thread may read at any time.

#include "runtime/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class ReadOnlyFile {
public:
    // Takes over `fd`, which is closed with the last holder. A `temporary` file holds a tab's own
    // copy of its text (see SpoolFile): what the tab drops of it can be given back to the disk.
    explicit ReadOnlyFile(int fd, bool temporary = false) : fd_(fd), temporary_(temporary) {}
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return fd_; }
    // Bytes [offset, offset + size); an error when the system fails or the file no longer holds
    // them all (it was cut short).
    Result<std::string> read(std::uint64_t offset, std::size_t size) const;
    bool temporary() const { return temporary_; }
    // A temporary file only: gives the disk space of [offset, offset + size) back (it reads as
    // zeros afterwards).
    void release(std::uint64_t offset, std::uint64_t size) const;

private:
    int fd_;
    bool temporary_;
};

// Bytes [begin, end) of a file.
struct FileSpan {
    std::shared_ptr<const ReadOnlyFile> file;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    // Whether the bytes may hold escape sequences (colours): false only once decoding found none.
    bool escapes = true;
    std::uint64_t size() const { return end - begin; }
    bool operator==(const FileSpan&) const = default;
};

}  // namespace corvane

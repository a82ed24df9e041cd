/*
 * Owns a file descriptor and reads it with pread at explicit offsets, retrying until the whole
 * range arrives. Temporary files can punch holes to hand disk space back.
 */
#include "runtime/read_only_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ReadOnlyFile::release(std::uint64_t offset, std::uint64_t size) const {
    // KEEP_SIZE keeps the file length, so offsets of later bytes stay valid.
    if (!temporary_ || size == 0) return;
    // Not every file system can: the space then comes back when the file is closed.
    (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(size));
}

Result<std::string> ReadOnlyFile::read(std::uint64_t offset, std::size_t size) const {
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked. The loop resumes at offset + done, retries
        // EINTR, and treats 0 as the end of the file before the range was complete.
        const ssize_t n = ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{std::error_code(errno, std::system_category()).message()};
        }
        if (n == 0) return Error{"The file was cut short"};
        done += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace corvane

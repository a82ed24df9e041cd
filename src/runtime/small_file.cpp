/*
 * Reads a whole file into a string, refusing anything that is not a regular file or exceeds
 * max_bytes. The size is checked both by fstat's size and by the bytes actually read.
 */
#include "runtime/small_file.hpp"

#include "runtime/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: a FIFO put where the file should be must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error{errno_text(errno)};
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Error{errno_text(errno)};
    // A directory gets the system's own message for EISDIR, like the other system failures.
    if (S_ISDIR(st.st_mode)) return Error{errno_text(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Error{"Not a regular file"};
    // The limit is shown in whole KiB, rounded down: max_bytes 1536 reports "Larger than 1 KiB". A
    // size equal to max_bytes is accepted.
    const std::string too_large = "Larger than " + std::to_string(max_bytes / 1024) + " KiB";
    if (static_cast<std::size_t>(st.st_size) > max_bytes) return Error{too_large};
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errno_text(errno)};
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since it was measured.
        if (text.size() > max_bytes) return Error{too_large};
    }
    return text;
}

}  // namespace corvane

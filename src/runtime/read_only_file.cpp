#include "runtime/read_only_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::string> ReadOnlyFile::read(std::uint64_t offset, std::size_t size) const {
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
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

/*
 * Keeps appended text in an unnamed temporary file. create tries each folder in order, creating it
 * if needed, and opens an O_TMPFILE file in the first one that allows it; if none does, it returns
 * the error text of the last failure. append writes at end_ with pwrite, retrying on EINTR and
 * continuing after partial writes. end_ advances only after every byte is written, so each
 * returned span covers one whole text.
 */
#include "store/spool_file.hpp"

#include "runtime/atomic_file.hpp"
#include "runtime/xdg_dirs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

Result<std::unique_ptr<SpoolFile>> SpoolFile::create(const std::vector<std::filesystem::path>& folders) {
    std::string error = "No folder for a temporary file";
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return std::unique_ptr<SpoolFile>(new SpoolFile(std::make_shared<ReadOnlyFile>(fd, true)));
        error = errno_text(errno);
    }
    return Error{error};
}

Result<FileSpan> SpoolFile::append(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(file_->fd(), text.data() + done, text.size() - done,
                                   static_cast<off_t>(end_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            // What was written of it goes: the next text follows the last whole one.
            if (::ftruncate(file_->fd(), static_cast<off_t>(end_)) != 0) {
                // Left as it is: the bytes past end_ are never read, and the next append overwrites them.
            }
            return Error{errno_text(err)};
        }
        done += static_cast<std::size_t>(n);
    }
    const FileSpan span{file_, end_, end_ + text.size()};
    end_ += text.size();
    return span;
}

std::vector<std::filesystem::path> spool_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto cache = xdg::cache_dir(); !cache.empty()) folders.push_back(cache);
    // /var/tmp is tried after the cache folder.
    folders.emplace_back("/var/tmp");
    return folders;
}

}  // namespace corvane

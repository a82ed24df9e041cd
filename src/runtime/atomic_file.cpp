#include "runtime/atomic_file.hpp"

#include "runtime/glib_ptr.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Bytes gathered before a write: few system calls, however short the pieces put.
constexpr std::size_t ATOMIC_WRITE_BUFFER_BYTES = std::size_t{1} << 20;
// The most of the target's name the new file's name repeats, so that it stays within the
// system's limit for a name however long the target's is.
constexpr std::size_t ATOMIC_TEMP_NAME_BYTES = 200;

Error errno_error(int error) { return Error{errno_text(error)}; }

// ".NAME.XXXXXX" beside `target`, with six random letters or digits.
fs::path name_beside(const fs::path& target) {
    static constexpr std::string_view LETTERS =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + target.filename().native().substr(0, ATOMIC_TEMP_NAME_BYTES) + ".";
    for (int i = 0; i < 6; ++i) name += LETTERS[g_random_int_range(0, static_cast<gint32>(LETTERS.size()))];
    fs::path dir = target.parent_path();
    return dir.empty() ? fs::path(name) : dir / name;
}

// Puts a new or removed name in `dir` on the disk; the file's own bytes already are there, so a
// failure here loses nothing and is not reported.
void sync_directory(const fs::path& dir) {
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    ::fsync(dir_fd);
    ::close(dir_fd);
}

}  // namespace

Error could_not_save(const fs::path& target, const Error& reason) {
    return Error{"Could not save " + display_path_of(target) + ": " + reason.message};
}

std::string display_path_of(const fs::path& path) { return take_string(g_filename_display_name(path.c_str())); }

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::optional<Error> AtomicFile::open(const fs::path& target) {
    // What is there now decides where the file goes and the mode it gets.
    replaced_ = target;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return errno_error(EISDIR);
        // A device or a pipe would be replaced by a plain file, not written to.
        if (!S_ISREG(existing.st_mode)) return Error{"Not a regular file"};
        existed_ = true;
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
        mode_ = existing.st_mode & 0777;
        std::error_code ec;
        if (fs::is_symlink(target, ec)) {
            replaced_ = fs::canonical(target, ec);
            if (ec) return Error{ec.message()};
        }
    } else if (errno != ENOENT) {
        return errno_error(errno);
    }

    // Until it is written, a file replacing another is readable by its owner only; a new file
    // gets what any new file would.
    const mode_t mode = existed_ ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = name_beside(replaced_);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temp_ = std::move(path);
            buffer_.reserve(ATOMIC_WRITE_BUFFER_BYTES);
            return std::nullopt;
        }
        if (errno != EEXIST) return errno_error(errno);
    }
    return errno_error(EEXIST);
}

void AtomicFile::put(std::string_view bytes) {
    if (write_error_ || fd_ < 0) return;
    if (buffer_.size() + bytes.size() > ATOMIC_WRITE_BUFFER_BYTES) {
        write_all(buffer_);
        buffer_.clear();
    }
    if (bytes.size() >= ATOMIC_WRITE_BUFFER_BYTES)
        write_all(bytes);
    else
        buffer_.append(bytes);
}

void AtomicFile::write_all(std::string_view bytes) {
    while (!bytes.empty() && !write_error_) {
        const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing, for no reason given, means there is no room.
        if (n <= 0) {
            write_error_ = n < 0 ? errno : ENOSPC;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<Error> AtomicFile::commit() {
    if (fd_ < 0) return errno_error(EBADF);
    write_all(buffer_);
    buffer_.clear();
    if (write_error_) return errno_error(write_error_);
    if (existed_) {
        // Only a privileged user may give the file to another owner; otherwise it stays the
        // user's, which is what any save of theirs gives.
        if (owner_ != ::geteuid() || group_ != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, owner_, group_);
        }
        if (::fchmod(fd_, mode_) != 0) return errno_error(errno);
    }
    if (::fsync(fd_) != 0) return errno_error(errno);
    // Some file systems report a failed write only when the file is closed.
    if (::close(std::exchange(fd_, -1)) != 0) return errno_error(errno);
    if (::rename(temp_.c_str(), replaced_.c_str()) != 0) return errno_error(errno);
    temp_.clear();
    sync_directory(replaced_.parent_path());
    return std::nullopt;
}

std::optional<Error> make_private_directories(const fs::path& dir) {
    if (dir.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return errno_error(ENOTDIR);
    }
    if (errno != ENOENT) return errno_error(errno);
    // The parent first; a path like "a/b/.." has no parent to make beyond "a/b".
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto error = make_private_directories(parent)) return error;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error(errno);
    return std::nullopt;
}

std::optional<Error> write_file_atomically(const fs::path& target, std::string_view text) {
    if (auto error = make_private_directories(target.parent_path())) return could_not_save(target, *error);
    AtomicFile file;
    if (auto error = file.open(target)) return could_not_save(target, *error);
    file.put(text);
    if (auto error = file.commit()) return could_not_save(target, *error);
    return std::nullopt;
}

}  // namespace corvane

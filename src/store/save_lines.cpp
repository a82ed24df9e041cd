#include "store/save_lines.hpp"

#include "runtime/glib_ptr.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Text gathered before a write: few system calls, however short the lines.
constexpr std::size_t SAVE_BUFFER_BYTES = std::size_t{1} << 20;
// The most of the target's name the new file's name repeats, so that it stays within the
// system's limit for a name however long the target's is.
constexpr std::size_t SAVE_TEMP_NAME_BYTES = 200;

std::string system_message(int error) { return std::error_code(error, std::system_category()).message(); }

// ".NAME.XXXXXX" beside `target`, with six random letters or digits.
fs::path temporary_name(const fs::path& target) {
    static constexpr std::string_view LETTERS =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + target.filename().native().substr(0, SAVE_TEMP_NAME_BYTES) + ".";
    for (int i = 0; i < 6; ++i) name += LETTERS[g_random_int_range(0, static_cast<gint32>(LETTERS.size()))];
    fs::path dir = target.parent_path();
    return dir.empty() ? fs::path(name) : dir / name;
}

// The new file, until it has replaced the target; closed and removed unless it did.
class SaveFile {
public:
    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // Creates a file of a new name beside `target`, with `mode` under the umask; the errno
    // value on failure.
    int create(const fs::path& target, mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path path = temporary_name(target);
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                path_ = std::move(path);
                buffer_.reserve(SAVE_BUFFER_BYTES);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int fd() const { return fd_; }

    // Appends `bytes`, gathered into large writes; failures show in error().
    void put(std::string_view bytes) {
        if (error_) return;
        if (buffer_.size() + bytes.size() > SAVE_BUFFER_BYTES) flush();
        if (bytes.size() >= SAVE_BUFFER_BYTES)
            write_all(bytes);
        else
            buffer_.append(bytes);
    }
    void flush() {
        write_all(buffer_);
        buffer_.clear();
    }
    // The errno value of the first failed write, 0 while all went well.
    int error() const { return error_; }

    // Writes what is left, puts it on the disk and closes the file; the errno value on failure.
    int finish() {
        flush();
        if (error_) return error_;
        if (::fsync(fd_) != 0) return errno;
        const int fd = std::exchange(fd_, -1);
        // Some file systems report a failed write only when the file is closed.
        if (::close(fd) != 0) return errno;
        return 0;
    }

    // Makes the file `target`; from then on it is no longer removed.
    int replace(const fs::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        return 0;
    }

private:
    void write_all(std::string_view bytes) {
        while (!bytes.empty() && !error_) {
            const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing, for no reason given, means there is no room.
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    fs::path path_;
    std::string buffer_;
    int error_ = 0;
};

// Lines [a, b) of `chunk` (chunk-relative, a < b), line feeds included: one piece of its text.
std::string_view chunk_lines(const TextChunk& chunk, std::size_t a, std::size_t b) {
    const std::string_view all = chunk.text();
    const std::string_view last = chunk.line(b - 1);
    const auto start = static_cast<std::size_t>(chunk.line(a).data() - all.data());
    const auto stop = static_cast<std::size_t>(last.data() - all.data()) + last.size() + 1;
    return all.substr(start, stop - start);
}

void write_range(SaveFile& out, const TextSnapshot& text, LineRange range) {
    std::uint64_t line = std::max(range.first, text.first_line());
    const std::uint64_t end = std::min(range.end, text.end_line());
    if (line >= end) return;
    const auto& chunks = text.chunks;
    // The last chunk that starts at or before the first line.
    auto it = std::upper_bound(chunks.begin(), chunks.end(), line,
                               [](std::uint64_t l, const auto& chunk) { return l < chunk->first_line(); });
    if (it != chunks.begin()) --it;
    for (; it != chunks.end() && line < end; ++it) {
        const TextChunk& chunk = **it;
        if (chunk.first_line() >= end) break;
        const std::uint64_t from = std::max(line, chunk.first_line());
        const std::uint64_t to = std::min(end, chunk.end_line());
        if (from >= to) continue;
        out.put(chunk_lines(chunk, from - chunk.first_line(), to - chunk.first_line()));
        line = to;
    }
}

}  // namespace

std::optional<Error> save_lines(const fs::path& target, const TextSnapshot& text,
                                const std::vector<LineRange>& ranges) {
    auto failed = [&target](const std::string& reason) {
        return Error{"Could not save " + take_string(g_filename_display_name(target.c_str())) + ": " + reason};
    };

    // What is there now decides where the file goes and the mode it gets.
    fs::path replaced = target;
    struct stat existing {};
    bool exists = false;
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return failed(system_message(EISDIR));
        // A device or a pipe would be replaced by a plain file, not written to.
        if (!S_ISREG(existing.st_mode)) return failed("Not a regular file");
        exists = true;
        std::error_code ec;
        if (fs::is_symlink(target, ec)) {
            replaced = fs::canonical(target, ec);
            if (ec) return failed(ec.message());
        }
    } else if (errno != ENOENT) {
        return failed(system_message(errno));
    }

    SaveFile file;
    // Until the text is written, a file replacing another is readable by its owner only; a new
    // file gets what any new file would.
    if (int error = file.create(replaced, exists ? 0600 : 0666)) return failed(system_message(error));
    if (ranges.empty()) {
        write_range(file, text, {text.first_line(), text.end_line()});
    } else {
        for (const LineRange& range : ranges) write_range(file, text, range);
    }
    if (exists) {
        // Only a privileged user may give the file to another owner; otherwise it stays the
        // user's, which is what any save of theirs gives.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(file.fd(), existing.st_uid, existing.st_gid);
        }
        if (::fchmod(file.fd(), existing.st_mode & 0777) != 0) return failed(system_message(errno));
    }
    if (int error = file.finish()) return failed(system_message(error));
    if (int error = file.replace(replaced)) return failed(system_message(error));

    // The new name on the disk as well; the text already is, so a failure here loses nothing.
    fs::path dir = replaced.parent_path();
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return std::nullopt;
}

}  // namespace corvane

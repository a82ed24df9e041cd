#include "ingest/log_file_reader.hpp"

#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

// Bytes read at a time when looking for line feeds without keeping what was read.
constexpr std::size_t SCAN_BLOCK = 64 * 1024;

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Opens read-only without blocking: a FIFO at the path must not hang the caller.
int open_read_only(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The first line feed in [from, to), if any. A failing read sets `failed`.
std::optional<std::uint64_t> find_line_feed(int fd, std::uint64_t from, std::uint64_t to, bool& failed) {
    char buffer[SCAN_BLOCK];
    while (from < to) {
        ssize_t n;
        do {
            n = ::pread(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(SCAN_BLOCK, to - from)),
                        static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            failed = n < 0;
            return std::nullopt;
        }
        if (const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer);
        from += static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The start of the line that holds byte `at`: one past the last line feed before it, or 0.
std::uint64_t line_start_before(int fd, std::uint64_t at) {
    char buffer[SCAN_BLOCK];
    std::uint64_t end = at;
    while (end > 0) {
        std::uint64_t from = end > SCAN_BLOCK ? end - SCAN_BLOCK : 0;
        ssize_t n;
        do {
            n = ::pread(fd, buffer, static_cast<std::size_t>(end - from), static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return 0;
        if (const void* lf = ::memrchr(buffer, '\n', static_cast<std::size_t>(n)))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer) + 1;
        end = from;
    }
    return 0;
}

}  // namespace

Result<std::unique_ptr<LogFileReader>> LogFileReader::open(const std::string& path, RestartAt start,
                                                           std::uint64_t window) {
    int fd = open_read_only(path);
    if (fd < 0) return Error{errno_text(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return Error{errno_text(err)};
    }
    // A directory opens but never reads; a FIFO or a device has neither an end nor positions
    // to come back to.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("Not a regular file")};
    }
    std::unique_ptr<LogFileReader> reader(
        new LogFileReader(path, std::make_shared<ReadOnlyFile>(fd), st.st_dev, st.st_ino, window));
    reader->size_ = static_cast<std::uint64_t>(st.st_size);
    if (start == RestartAt::LastWindow) reader->start_at(window_start(fd, reader->size_, window));
    return reader;
}

std::uint64_t LogFileReader::window_start(int fd, std::uint64_t size, std::uint64_t window) {
    if (size <= window) return 0;
    // A line starts inside the window right after a line feed at or past `before`; it is a
    // good start when another line feed follows, ending a complete line.
    const std::uint64_t before = size - window - 1;
    bool failed = false;
    if (auto first = find_line_feed(fd, before, size, failed)) {
        if (find_line_feed(fd, *first + 1, size, failed)) return *first + 1;
    }
    if (failed) return 0;
    return line_start_before(fd, size - window);
}

LogFileReader::LogFileReader(std::string path, std::shared_ptr<ReadOnlyFile> file, std::uint64_t dev,
                             std::uint64_t ino, std::uint64_t window)
    : path_(std::move(path)), window_(window), file_(std::move(file)), fd_(file_->fd()), dev_(dev), ino_(ino) {}

LogFileReader::~LogFileReader() = default;

std::optional<FileSpan> LogFileReader::last_span() const {
    if (last_read_end_ <= last_read_begin_) return std::nullopt;
    return FileSpan{file_, last_read_begin_, last_read_end_};
}

boost::asio::awaitable<void> LogFileReader::init() { co_return; }

void LogFileReader::stop() {}

std::optional<ReadProgress> LogFileReader::progress() const {
    return ReadProgress{start_, pos_, std::max(size_, pos_)};
}

void LogFileReader::restart(RestartAt where) { restart_ = where; }

void LogFileReader::start_at(std::uint64_t pos) {
    start_ = pos_ = no_line_feed_until_ = pos;
    delivered_tail_.clear();
    // What precedes the start counts as delivered, so that a rewrite of the file is noticed
    // the same way as after a read.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(FINGERPRINT, pos));
    if (size == 0) return;
    char buffer[FINGERPRINT];
    if (::pread(fd_, buffer, size, static_cast<off_t>(pos - size)) == static_cast<ssize_t>(size))
        delivered_tail_.assign(buffer, size);
}

ChangeStatus LogFileReader::check_changes() {
    if (restart_) {
        const RestartAt where = *restart_;
        restart_.reset();
        if (struct stat st {}; ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
        start_at(where == RestartAt::Beginning ? 0 : window_start(fd_, size_, window_));
        return ChangeStatus::Reset;
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ChangeStatus::Skip;
        // Metadata unavailable for another reason: let the read surface any real error.
        return ChangeStatus::Proceed;
    }
    if (static_cast<std::uint64_t>(st.st_dev) != dev_ || static_cast<std::uint64_t>(st.st_ino) != ino_)
        return reopen();

    auto len = static_cast<std::uint64_t>(st.st_size);
    size_ = len;
    if (len == 0) return ChangeStatus::Skip;
    // Not shorter, but emptied and written again since the last cycle (copy-and-truncate
    // rotation): the bytes just before pos_ are no longer those that were delivered.
    if (len >= pos_ && still_holds_delivered()) return ChangeStatus::Proceed;

    // Truncated in place below what was delivered, or rewritten: start over.
    start_at(0);
    return ChangeStatus::Reset;
}

// The path now names another file (rotated, or deleted and created again): follow the new one
// from its start. Until it can be opened, keep the old handle and wait.
ChangeStatus LogFileReader::reopen() {
    int fd = open_read_only(path_);
    if (fd < 0) return ChangeStatus::Skip;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ChangeStatus::Skip;
    }
    // Texts read from the old file keep it open for as long as they need it.
    file_ = std::make_shared<ReadOnlyFile>(fd);
    fd_ = fd;
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
    size_ = static_cast<std::uint64_t>(st.st_size);
    start_at(0);
    logging::get(log_target::LOG_FILE_READER)->info("File replaced, following the new file: {}", path_);
    return ChangeStatus::Reset;
}

bool LogFileReader::still_holds_delivered() const {
    if (delivered_tail_.empty()) return true;
    char buffer[FINGERPRINT];
    const std::size_t size = delivered_tail_.size();
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, size, static_cast<off_t>(pos_ - size));
    } while (n < 0 && errno == EINTR);
    // A failing read says nothing about the content; the read that follows reports it.
    if (n < 0) return true;
    return static_cast<std::size_t>(n) == size && std::memcmp(buffer, delivered_tail_.data(), size) == 0;
}

void LogFileReader::remember_delivered(std::string_view chunk) {
    if (chunk.size() >= FINGERPRINT) {
        delivered_tail_.assign(chunk.substr(chunk.size() - FINGERPRINT));
        return;
    }
    delivered_tail_.append(chunk);
    if (delivered_tail_.size() > FINGERPRINT) delivered_tail_.erase(0, delivered_tail_.size() - FINGERPRINT);
}

boost::asio::awaitable<ReadResult> LogFileReader::read() { co_return read_chunk(); }

boost::asio::awaitable<ReadResult> LogFileReader::read_earlier() { co_return read_earlier_chunk(); }

// The piece of whole lines that ends where the text read so far starts: from the start of the
// line that holds the byte about a chunk before it.
ReadResult LogFileReader::read_earlier_chunk() {
    last_read_begin_ = last_read_end_ = 0;
    if (start_ == 0) return std::string();
    const std::uint64_t end = start_;
    const std::uint64_t begin = end > earlier_limit_ ? line_start_before(fd_, end - earlier_limit_) : 0;
    auto bytes = file_->read(begin, static_cast<std::size_t>(end - begin));
    if (auto* error = std::get_if<Error>(&bytes)) return std::move(*error);
    start_ = begin;
    last_read_begin_ = begin;
    last_read_end_ = end;
    return std::move(std::get<std::string>(bytes));
}

void LogFileReader::set_text_per_byte(double ratio) {
    // Up to four times the bytes: a piece's bytes are held while it is decoded.
    const double limit = static_cast<double>(EARLIER_CHUNK_LIMIT) / std::max(ratio, 0.25);
    earlier_limit_ = std::clamp(static_cast<std::size_t>(limit), EARLIER_CHUNK_LIMIT, 4 * EARLIER_CHUNK_LIMIT);
}

// Reads straight into the chunk and cuts it after the last complete line it keeps. Bytes read
// past that point are read again by the next call, which starts at pos_.
bool LogFileReader::line_feed_arrived() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return true;  // the read reports the error
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ <= no_line_feed_until_) return false;
    bool failed = false;
    if (find_line_feed(fd_, no_line_feed_until_, size_, failed) || failed) return true;
    no_line_feed_until_ = size_;
    return false;
}

ReadResult LogFileReader::read_chunk() {
    last_read_begin_ = last_read_end_ = pos_;
    if (no_line_feed_until_ > pos_ && !line_feed_arrived()) return std::string();
    if (::lseek(fd_, static_cast<off_t>(pos_), SEEK_SET) < 0) return Error{errno_text(errno)};

    // Room for what the file holds now (up to the limit) and one buffer more. A file that keeps
    // growing while it is read makes the chunk grow as usual.
    std::size_t expected = 0;
    if (struct stat st {}; ::fstat(fd_, &st) == 0) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        if (size_ > pos_) expected = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - pos_, CHUNK_LIMIT));
    }
    std::string chunk;
    chunk.reserve(expected + READ_BUFFER);
    std::size_t complete = 0;  // length of the complete lines at the front of `chunk`
    while (complete <= CHUNK_LIMIT) {
        const std::size_t filled = chunk.size();
        // Below the limit a call asks for all the room the chunk has, which on a file read from
        // its start is everything up to just past the limit: on a cached file the cost of a
        // read is mostly per call. Past the limit the line that crosses it comes a buffer at a
        // time, so that little is read twice.
        const std::size_t want = filled < CHUNK_LIMIT
                                     ? std::clamp(chunk.capacity() - filled, READ_BUFFER,
                                                  CHUNK_LIMIT - filled + READ_BUFFER)
                                     : READ_BUFFER;
        chunk.resize(filled + want);
        ssize_t n;
        do {
            n = ::read(fd_, chunk.data() + filled, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return Error{errno_text(errno)};
        chunk.resize(filled + static_cast<std::size_t>(n));
        if (n == 0) break;  // end of file; an unfinished last line stays for a later read

        // Only one line feed of the new bytes matters: the first one at or past the limit, which
        // ends the chunk, or else the last one, which extends the complete part. Searching from
        // the end finds the latter after about one line instead of a scan of every byte.
        const char* base = chunk.data();
        std::size_t below_limit = chunk.size();
        if (chunk.size() > CHUNK_LIMIT) {
            const std::size_t from = std::max(filled, CHUNK_LIMIT);
            if (const void* lf = std::memchr(base + from, '\n', chunk.size() - from)) {
                complete = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
                break;
            }
            below_limit = from;
        }
        if (below_limit > filled) {
            if (const void* lf = ::memrchr(base + filled, '\n', below_limit - filled))
                complete = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
        }
    }
    // Read to the end without a line feed: an unfinished line, read again only once one arrives.
    if (complete == 0) no_line_feed_until_ = pos_ + chunk.size();
    chunk.resize(complete);
    pos_ += complete;
    last_read_end_ = pos_;
    remember_delivered(chunk);
    return chunk;
}

}  // namespace corvane

/*
 * Reads a log file as one text, optionally after the older files of its rotated set. With the set,
 * reads take the older files oldest first, each through its own reader from open_file_reader, and
 * join their text into chunks of about READ_CHUNK_LIMIT bytes. Only when none are left do reads,
 * earlier reads and change checks go to the file's own reader. Problems with older files are
 * collected and put in front of the file's own status. A restart is stored and applied by the next
 * check_changes.
 */
#include "ingest/rotated_set_reader.hpp"

#include "ingest/open_file_reader.hpp"
#include "ingest/rotated_set.hpp"
#include "runtime/glib_ptr.hpp"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace corvane {
namespace {

// A path that cannot be examined counts as 0 bytes, so it adds nothing to the set's size.
std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

Result<std::unique_ptr<RotatedSetReader>> RotatedSetReader::open(const std::string& path, bool with_set) {
    // With the set, the file itself is read from its start, since its older files come before it;
    // without, a big file starts at its last window.
    auto current = open_file_reader(path, with_set ? RestartAt::Beginning : RestartAt::LastWindow);
    if (auto* error = std::get_if<Error>(&current)) return std::move(*error);
    std::unique_ptr<RotatedSetReader> reader(new RotatedSetReader(path, std::move(std::get<0>(current))));
    if (with_set) reader->start_set();
    return reader;
}

RotatedSetReader::RotatedSetReader(std::string path, std::unique_ptr<LogReader> current)
    : path_(std::move(path)), current_(std::move(current)) {}

boost::asio::awaitable<void> RotatedSetReader::init() { co_await current_->init(); }

void RotatedSetReader::stop() { current_->stop(); }

void RotatedSetReader::restart(RestartAt where) { restart_ = where; }

std::optional<SourceStatus> RotatedSetReader::take_status() {
    if (auto status = current_->take_status()) {
        current_status_ = std::move(*status);
        problems_changed_ = true;
    }
    // Nothing is returned unless the file's status or the older files' problems changed since the
    // last call; current_status_ keeps the file's last status so the combined one can be built
    // again.
    if (!problems_changed_) return std::nullopt;
    problems_changed_ = false;
    // The tab shows the last status whole: the older files' problems, then the file's own.
    SourceStatus status = current_status_;
    status.problems.insert(status.problems.begin(), problems_.begin(), problems_.end());
    return status;
}

void RotatedSetReader::start_set() {
    with_set_ = true;
    older_ = rotated_set(path_);
    next_older_ = 0;
    older_reader_.reset();
    older_done_ = older_size_ = 0;
    older_skipped_ = false;
    for (const auto& path : older_) older_size_ += file_size(path);
    // Clearing a non-empty list is a change, so take_status reports the now empty list once.
    if (!problems_.empty()) problems_changed_ = true;
    problems_.clear();
}

void RotatedSetReader::problem(const std::string& path, const std::string& error) {
    // The message bar shows UTF-8: a name that is not shows replacement characters.
    const std::string name = std::filesystem::path(path).filename().string();
    problems_.push_back(take_string(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()))) + ": " + error);
    problems_changed_ = true;
}

// While older files are left, positions run over the whole set. Older files of 100 and 200 bytes,
// the first finished and the second read to 50, with the file at 1000 bytes, give pos 150 of size
// 1300.
std::optional<ReadProgress> RotatedSetReader::progress() const {
    auto current = current_->progress();
    if (!with_set_) return current;
    ReadProgress p = current.value_or(ReadProgress{});
    if (older_left()) {
        std::uint64_t pos = older_done_;
        if (older_reader_)
            if (auto older = older_reader_->progress()) pos += older->pos;
        return ReadProgress{0, pos, older_size_ + p.size};
    }
    // The text starts after the older files only when they were left out.
    return ReadProgress{older_skipped_ ? p.start + older_size_ : p.start, p.pos + older_size_, p.size + older_size_};
}

ChangeStatus RotatedSetReader::check_changes() {
    if (restart_) {
        const RestartAt where = *restart_;
        restart_.reset();
        // Going to the beginning while the set is shown reads the set again, and the file from its
        // start.
        if (where == RestartAt::RotatedSet || (with_set_ && where == RestartAt::Beginning)) {
            start_set();
            current_->restart(RestartAt::Beginning);
        } else {
            // "Jump to end" leaves the older files out; the file's own window follows.
            if (with_set_) {
                next_older_ = older_.size();
                older_reader_.reset();
                // All older bytes count as done, so the progress places the file's window after
                // them.
                older_done_ = older_size_;
                older_skipped_ = true;
            }
            current_->restart(where);
        }
        // Applied now, so that the progress says where the text starts.
        current_->check_changes();
        return ChangeStatus::Reset;
    }
    // The file is not checked while older files remain; its changes are seen once reading reaches
    // it.
    if (older_left()) return ChangeStatus::Proceed;
    const ChangeStatus status = current_->check_changes();
    // In the set, the file starting over is the file rotated: its old text is shown as the
    // newest older file already, and the new text follows it.
    if (with_set_ && status == ChangeStatus::Reset) return ChangeStatus::Proceed;
    return status;
}

std::string RotatedSetReader::unfinished_tail(const std::string& path, const ReadProgress& progress) {
    // Gives back, with a line feed added, the unfinished last line that the older file's reader
    // never delivers. This happens only when 1 to READ_CHUNK_LIMIT bytes remain; otherwise it
    // gives nothing.
    if (progress.pos >= progress.size || progress.size - progress.pos > READ_CHUNK_LIMIT) return {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string tail(static_cast<std::size_t>(progress.size - progress.pos), '\0');
    ssize_t n;
    do {
        n = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(progress.pos));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    tail.resize(static_cast<std::size_t>(n));
    tail += '\n';
    return tail;
}

void RotatedSetReader::finish_older(std::string& chunk) {
    if (auto progress = older_reader_->progress()) {
        chunk += unfinished_tail(older_path_, *progress);
        // The older file's whole size counts as done, whatever was left unread.
        older_done_ += progress->size;
    }
    older_reader_.reset();
}

std::optional<FileSpan> RotatedSetReader::last_span() const {
    // Text joined from older files has no single span in one file.
    return read_current_ ? current_->last_span() : std::nullopt;
}

bool RotatedSetReader::has_earlier() const { return !older_left() && current_->has_earlier(); }

boost::asio::awaitable<ReadResult> RotatedSetReader::read_earlier() {
    read_current_ = true;
    ReadResult read = co_await current_->read_earlier();
    co_return read;
}

boost::asio::awaitable<ReadResult> RotatedSetReader::read() {
    const bool older_phase = older_left();
    read_current_ = !older_phase;
    std::string chunk;
    // One read may join the end of one older file and the start of the next, opening files until
    // the chunk reaches the limit or the set is read.
    while (older_left() && chunk.size() < READ_CHUNK_LIMIT) {
        if (!older_reader_) {
            older_path_ = older_[next_older_++];
            auto opened = open_file_reader(older_path_, RestartAt::Beginning);
            if (auto* error = std::get_if<Error>(&opened)) {
                problem(older_path_, error->message);
                // A file that cannot be opened is reported and counted as done, and the next one
                // is tried.
                older_done_ += file_size(older_path_);
                continue;
            }
            older_reader_ = std::move(std::get<0>(opened));
        }
        // A skipped check, a failed read or an empty read ends this older file.
        if (older_reader_->check_changes() != ChangeStatus::Skip) {
            ReadResult read = co_await older_reader_->read();
            if (auto* error = std::get_if<Error>(&read)) {
                problem(older_path_, error->message);
            } else if (auto& text = std::get<std::string>(read); !text.empty()) {
                chunk += text;
                continue;
            }
        }
        // Read to its end, or as far as it could be read.
        finish_older(chunk);
    }
    // Once the older files are read, the next cycle goes on with the file itself.
    if (older_phase) co_return chunk;
    ReadResult read = co_await current_->read();
    co_return read;
}

}  // namespace corvane

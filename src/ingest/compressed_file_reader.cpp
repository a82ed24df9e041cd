/*
 * Serves a compressed file as text. Each read decodes more of it through a StreamDecoder, taking
 * raw bytes with pread at a running offset, and returns text cut at line feeds; what is left over
 * waits in carry_. A decoder error is stored and returned only after the text decoded before it. A
 * restart is carried out by check_changes, from the start or near the end. Once the file is
 * decoded to its end, it is only checked for changes and never followed.
 */
#include "ingest/compressed_file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

std::string read_error_text(int err) { return std::error_code(err, std::system_category()).message(); }

}  // namespace

// The non-blocking open keeps a FIFO from stalling the call, and each failure closes the
// descriptor. The size, device and inode taken here are what check_changes later compares with.
Result<std::unique_ptr<CompressedFileReader>> CompressedFileReader::open(const std::string& path,
                                                                         Compression compression,
                                                                         std::uint64_t end_window) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{read_error_text(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Error{read_error_text(err)};
    }
    // Only a regular file passes; a directory gets the system's own text for EISDIR.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{S_ISDIR(st.st_mode) ? read_error_text(EISDIR) : std::string("Not a regular file")};
    }
    return std::unique_ptr<CompressedFileReader>(
        new CompressedFileReader(path, fd, compression, static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                 end_window));
}

CompressedFileReader::CompressedFileReader(std::string path, int fd, Compression compression, std::uint64_t size,
                                           std::uint64_t dev, std::uint64_t ino, std::uint64_t end_window)
    : path_(std::move(path)),
      fd_(fd),
      compression_(compression),
      end_window_(end_window),
      size_(size),
      dev_(dev),
      ino_(ino) {
    // Creates the decoder and takes the size: the same state a restart begins from.
    start_over();
}

CompressedFileReader::~CompressedFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

boost::asio::awaitable<void> CompressedFileReader::init() { co_return; }

void CompressedFileReader::stop() {}

boost::asio::awaitable<ReadResult> CompressedFileReader::read() { co_return read_chunk(); }

std::optional<ReadProgress> CompressedFileReader::progress() const {
    // Once decoding has ended, nothing is left behind, even when an error stopped it early.
    const std::uint64_t pos = finished_ ? size_ : std::min(consumed_, size_);
    // Positions are in compressed bytes. start_ is non-zero only after a restart near the end, so
    // progress counts from where that skip landed.
    return ReadProgress{start_, pos, size_};
}

// Only recorded here; the next check_changes carries it out.
void CompressedFileReader::restart(RestartAt where) { restart_ = where; }

std::optional<SourceStatus> CompressedFileReader::take_status() { return std::exchange(status_, std::nullopt); }

void CompressedFileReader::start_over() {
    decoder_ = StreamDecoder::create(compression_);
    input_.clear();
    input_at_ = 0;
    read_ = consumed_ = decoded_ = start_ = 0;
    carry_.clear();
    end_of_file_ = finished_ = false;
    error_.reset();
    // The size is taken afresh, as the file may have grown since it was opened.
    if (struct stat st {}; ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

ChangeStatus CompressedFileReader::check_changes() {
    if (restart_) {
        // The request is cleared before it is acted on, so a failing skip is not tried again by
        // every later check.
        const RestartAt where = *restart_;
        restart_.reset();
        start_over();
        if (where == RestartAt::LastWindow) {
            if (auto error = skip_to_window()) {
                // Reported by the read that follows; the text starts over from the beginning.
                start_over();
                error_ = error->message;
                finished_ = true;
            }
        }
        return ChangeStatus::Reset;
    }
    if (!done()) return ChangeStatus::Proceed;
    // Read to the end: the file is not followed. Say once that it changed since.
    if (!change_told_) {
        struct stat st {};
        // The check goes by path, so a file replaced under the same name (new device or inode) is
        // noticed, and so is a change of size. change_told_ is not cleared by start_over, so the
        // notice comes once per reader.
        if (::stat(path_.c_str(), &st) == 0 &&
            (static_cast<std::uint64_t>(st.st_size) != size_ || static_cast<std::uint64_t>(st.st_dev) != dev_ ||
             static_cast<std::uint64_t>(st.st_ino) != ino_)) {
            change_told_ = true;
            status_ = SourceStatus{{}, {"The file has changed since it was read; compressed files are not "
                                        "followed: open it again to see the change"}};
        }
    }
    return ChangeStatus::Skip;
}

std::optional<Error> CompressedFileReader::decode_more(std::string& text) {
    // The buffer is refilled only when the decoder has taken all of it. read_ moves only after a
    // successful pread, so a failed read is tried again at the same offset.
    if (input_at_ == input_.size() && !end_of_file_) {
        input_.resize(INPUT_BUFFER);
        ssize_t n;
        do {
            n = ::pread(fd_, input_.data(), input_.size(), static_cast<off_t>(read_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int err = errno;
            input_.clear();
            input_at_ = 0;
            return Error{read_error_text(err)};
        }
        input_.resize(static_cast<std::size_t>(n));
        input_at_ = 0;
        read_ += static_cast<std::uint64_t>(n);
        end_of_file_ = n == 0;
    }
    const std::size_t filled = text.size();
    // Room for one decoding step is added, then trimmed to what was produced: with 100 bytes in
    // text and 40 produced, text ends at 140.
    text.resize(filled + DECODE_STEP);
    const std::string_view input = std::string_view(input_).substr(input_at_);
    auto decoded = decoder_->decode(input, text.data() + filled, DECODE_STEP, end_of_file_);
    // The error is kept, not returned: the text decoded so far is still served, and read_chunk
    // returns the error once that text runs out.
    if (auto* error = std::get_if<Error>(&decoded)) {
        text.resize(filled);
        error_ = error->message;
        finished_ = true;
        return std::nullopt;
    }
    const auto step = std::get<StreamDecoder::Step>(decoded);
    text.resize(filled + step.produced);
    input_at_ += step.consumed;
    consumed_ += step.consumed;
    decoded_ += step.produced;
    // The end is a step that moves nothing once the file is exhausted. A decoder that is not
    // complete at that point means the data was cut short.
    if (step.consumed == 0 && step.produced == 0 && end_of_file_) {
        finished_ = true;
        if (!decoder_->complete()) error_ = TRUNCATED_TEXT;
        else if (input_at_ < input_.size()) error_ = "the decoder stopped before the end of the data";
        // The final size is never below the bytes consumed, so finished progress reaches its
        // total.
        if (struct stat st {}; ::fstat(fd_, &st) == 0) size_ = std::max(consumed_, static_cast<std::uint64_t>(st.st_size));
    }
    return std::nullopt;
}

std::optional<Error> CompressedFileReader::skip_to_window() {
    // What is left of the file holds about this much text, at the ratio seen so far.
    auto left_decoded = [this] {
        const std::uint64_t left = size_ > consumed_ ? size_ - consumed_ : 0;
        // Before anything is consumed, the ratio is 1. With 1 MiB consumed giving 8 MiB of text
        // and 2 MiB left, about 16 MiB remain, and text is decoded and dropped until that estimate
        // is within end_window_.
        const double ratio = consumed_ > 0 ? static_cast<double>(decoded_) / static_cast<double>(consumed_) : 1.0;
        return static_cast<double>(left) * ratio;
    };
    std::string text;
    if (auto error = decode_more(text)) return error;
    // When the first step already finishes the file or fits the window, the text is kept whole and
    // start_ stays 0.
    if (finished_ || left_decoded() <= static_cast<double>(end_window_)) {
        carry_ = std::move(text);  // the whole file is within the window
        return std::nullopt;
    }
    while (!finished_ && left_decoded() > static_cast<double>(end_window_)) {
        text.clear();
        if (auto error = decode_more(text)) return error;
    }
    // The text kept starts after the first line feed from here on.
    for (;;) {
        // The partial line before the first line feed is dropped. When decoding ends without a
        // line feed, nothing is carried.
        if (auto lf = text.find('\n'); lf != std::string::npos) {
            carry_ = text.substr(lf + 1);
            break;
        }
        if (finished_) break;
        text.clear();
        if (auto error = decode_more(text)) return error;
    }
    start_ = std::min(consumed_, size_);
    return std::nullopt;
}

ReadResult CompressedFileReader::read_chunk() {
    // With nothing carried and decoding over, a stored error is returned once; every read after
    // that gives empty text.
    if (finished_ && carry_.empty()) {
        if (error_) {
            std::string error = std::move(*error_);
            error_.reset();
            return Error{std::move(error)};
        }
        return std::string();
    }
    std::string chunk = std::move(carry_);
    carry_.clear();
    chunk.reserve(READ_CHUNK_LIMIT + 2 * DECODE_STEP);
    std::size_t scanned = 0;  // bytes of `chunk` past the limit known to hold no line feed
    while (!finished_) {
        if (chunk.size() > READ_CHUNK_LIMIT) {
            // The search skips bytes already scanned and looks only past the limit, so the chunk
            // ends at the first line feed after READ_CHUNK_LIMIT and the rest is carried.
            const std::size_t from = std::max(scanned, READ_CHUNK_LIMIT);
            if (const void* lf = std::memchr(chunk.data() + from, '\n', chunk.size() - from)) {
                const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data()) + 1;
                carry_.assign(chunk, end);
                chunk.resize(end);
                return chunk;
            }
            scanned = chunk.size();
            // A line that runs LONGEST_LINE bytes past the limit without a line feed is cut there
            // and given a line feed. Its rest starts the next chunk.
            if (chunk.size() >= READ_CHUNK_LIMIT + LONGEST_LINE) {
                carry_.assign(chunk, READ_CHUNK_LIMIT + LONGEST_LINE);
                chunk.resize(READ_CHUNK_LIMIT + LONGEST_LINE);
                chunk += '\n';
                return chunk;
            }
        }
        if (auto error = decode_more(chunk)) {
            // Tried again from here by the next read.
            carry_ = std::move(chunk);
            return *error;
        }
    }
    // The last line of the text counts as complete even without a line feed: nothing follows.
    if (!chunk.empty() && chunk.back() != '\n') chunk += '\n';
    // An empty last chunk with a stored error calls again, which takes the first branch and
    // returns the error.
    if (chunk.empty() && error_) return read_chunk();
    return chunk;
}

}  // namespace corvane

#pragma once
// Follows a local file as it grows: complete lines only, about 512000 bytes per read.
// Like `tail -F`, it notices when the file at the path is replaced (log rotation) and
// switches to the new file. A big file is read from its last window first, then back to its
// start a piece at a time (read_earlier), between the reads at its end.

#include "model/log_reader.hpp"
#include "runtime/read_only_file.hpp"
#include "runtime/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LogFileReader final : public LogReader {
public:
    // A chunk stops after the line that makes it exceed this many bytes.
    static constexpr std::size_t CHUNK_LIMIT = READ_CHUNK_LIMIT;
    // A piece read back towards the start is bigger: it goes in front of the text whole, and the
    // view's work per piece (its place in the text, the scrollbar, a redraw) does not depend on
    // its size, so a big file is read back sooner in fewer pieces.
    static constexpr std::size_t EARLIER_CHUNK_LIMIT = 4 * READ_CHUNK_LIMIT;
    // Bytes asked of the system per read call once the chunk has reached the limit (the line
    // that crosses it). Below the limit a call asks for all the chunk can still take: on a
    // cached file the per-call cost of small reads is most of the reading time.
    static constexpr std::size_t READ_BUFFER = 8192;
    // Bytes of what was delivered last that each cycle checks are still in the file before the
    // read position: a file emptied and written again beyond that position between two cycles
    // (copy-and-truncate rotation) is not shorter, but no longer holds them.
    static constexpr std::size_t FINGERPRINT = 64;
    // A file bigger than this is read from the first line that starts in its last this many
    // bytes (about 20,000 typical lines: more than a screen, there at once); what comes before
    // follows, read back to the start.
    static constexpr std::uint64_t START_WINDOW = 2 * 1024 * 1024;

    // Opens `path` read-only; only regular files are followed. On failure returns the system's
    // error text. `start` says where a big file is read from.
    static Result<std::unique_ptr<LogFileReader>> open(
        const std::string& path, RestartAt start = RestartAt::LastWindow, std::uint64_t window = START_WINDOW);

    // The first line start from which the file's last window holds complete lines: 0 for a file
    // no bigger than `window`, otherwise the first line start inside the window, or the start
    // of the line that reaches into it when no complete line starts inside.
    static std::uint64_t window_start(int fd, std::uint64_t size, std::uint64_t window = START_WINDOW);

    ~LogFileReader() override;
    LogFileReader(const LogFileReader&) = delete;
    LogFileReader& operator=(const LogFileReader&) = delete;

    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override;
    void stop() override;
    std::optional<ReadProgress> progress() const override;
    void restart(RestartAt where) override;
    std::optional<FileSpan> last_span() const override;
    bool has_earlier() const override { return start_ > 0; }
    boost::asio::awaitable<ReadResult> read_earlier() override;
    void set_text_per_byte(double ratio) override;

    std::uint64_t pos() const { return pos_; }

private:
    LogFileReader(std::string path, std::shared_ptr<ReadOnlyFile> file, std::uint64_t dev, std::uint64_t ino,
                  std::uint64_t window);
    ChangeStatus reopen();
    ReadResult read_chunk();
    ReadResult read_earlier_chunk();
    // Moves the read position (and the start of the shown text) to `pos` of the open file.
    void start_at(std::uint64_t pos);
    bool still_holds_delivered() const;
    void remember_delivered(std::string_view chunk);
    // True when a line feed has arrived past the unfinished line that starts at pos_.
    bool line_feed_arrived();

    std::string path_;
    std::uint64_t window_;
    std::uint64_t start_ = 0;  // where the shown text starts
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;   // as last seen
    // The bytes from pos_ up to here hold no line feed: an unfinished line is not read again
    // every cycle while it stays unfinished.
    std::uint64_t no_line_feed_until_ = 0;
    std::size_t earlier_limit_ = EARLIER_CHUNK_LIMIT;  // bytes per piece read back (see set_text_per_byte)
    std::optional<RestartAt> restart_;  // asked for, applied by the next check_changes
    std::shared_ptr<ReadOnlyFile> file_;
    int fd_ = -1;  // file_'s
    std::uint64_t last_read_begin_ = 0;  // the bytes the last read delivered
    std::uint64_t last_read_end_ = 0;
    // Identity of the open file, to tell a replaced file from one that changed in place.
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    std::string delivered_tail_;  // the last up to FINGERPRINT bytes before pos_
};

}  // namespace corvane

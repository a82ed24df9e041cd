#pragma once
// Reads a log file, and on request its rotated set first: the older files (plain or compressed)
// whole, oldest first, then the file itself, which it follows. Without the set it is the file's
// own reader (a big file from its last window). RestartAt::RotatedSet switches to the set.

#include "model/log_reader.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class RotatedSetReader final : public LogReader {
public:
    // Opens `path` (plain or compressed); with `with_set`, its rotated set is read before it.
    // The error of opening `path` itself; an older file that cannot be read is reported in the
    // tab's message bar and passed over.
    static Result<std::unique_ptr<RotatedSetReader>> open(const std::string& path, bool with_set);

    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override;
    void stop() override;
    std::optional<ReadProgress> progress() const override;
    void restart(RestartAt where) override;
    std::optional<SourceStatus> take_status() override;
    // The file's own reader's, while it is the one read (text of the older files is held in
    // memory: it comes from several files at once).
    std::optional<FileSpan> last_span() const override;
    bool has_earlier() const override;
    boost::asio::awaitable<ReadResult> read_earlier() override;
    void set_text_per_byte(double ratio) override { current_->set_text_per_byte(ratio); }

private:
    RotatedSetReader(std::string path, std::unique_ptr<LogReader> current);
    // Starts the set over: finds its older files again and reads them before the file.
    void start_set();
    bool older_left() const { return older_reader_ || next_older_ < older_.size(); }
    // Ends the older file being read: what its reader left (see unfinished_tail) goes on `chunk`.
    void finish_older(std::string& chunk);
    // What the older file being read still holds after its reader's end: an unfinished last
    // line of a plain file, ended here since nothing will follow it.
    std::string unfinished_tail(const std::string& path, const ReadProgress& progress);
    void problem(const std::string& path, const std::string& error);

    std::string path_;
    std::unique_ptr<LogReader> current_;
    bool with_set_ = false;
    std::vector<std::string> older_;   // of the set, oldest first
    std::size_t next_older_ = 0;       // the next one to open
    std::unique_ptr<LogReader> older_reader_;
    std::string older_path_;
    std::uint64_t older_done_ = 0;     // bytes of the older files read to their end
    std::uint64_t older_size_ = 0;     // bytes of all the older files
    bool older_skipped_ = false;       // "Jump to end" left them out
    std::vector<std::string> problems_;  // of the older files, for the message bar
    bool read_current_ = false;          // the last read was of the file itself
    SourceStatus current_status_;         // the file's own, as its reader last told it
    bool problems_changed_ = false;
    std::optional<RestartAt> restart_;
};

}  // namespace corvane

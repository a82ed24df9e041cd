#pragma once
// Follows a local file as it grows: complete lines only, about 512000 bytes per read.
// Like `tail -F`, it notices when the file at the path is replaced (log rotation) and
// switches to the new file.

#include "model/log_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

class LogFileReader final : public LogReader {
public:
    // A chunk stops after the line that makes it exceed this many bytes.
    static constexpr std::size_t CHUNK_LIMIT = READ_CHUNK_LIMIT;
    // Bytes asked of the system per read call once the chunk has reached the limit (the line
    // that crosses it). Below the limit a call asks for all the chunk can still take: on a
    // cached file the per-call cost of small reads is most of the reading time.
    static constexpr std::size_t READ_BUFFER = 8192;
    // Bytes of what was delivered last that each cycle checks are still in the file before the
    // read position: a file emptied and written again beyond that position between two cycles
    // (copy-and-truncate rotation) is not shorter, but no longer holds them.
    static constexpr std::size_t FINGERPRINT = 64;

    // Opens `path` read-only. On failure returns the system's error text.
    static std::variant<std::unique_ptr<LogFileReader>, std::string> open(const std::string& path);

    ~LogFileReader() override;
    LogFileReader(const LogFileReader&) = delete;
    LogFileReader& operator=(const LogFileReader&) = delete;

    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override;
    void stop() override;

    std::uint64_t pos() const { return pos_; }

private:
    LogFileReader(std::string path, int fd, std::uint64_t dev, std::uint64_t ino);
    ChangeStatus reopen();
    ReadResult read_chunk();
    bool still_holds_delivered() const;
    void remember_delivered(std::string_view chunk);

    std::string path_;
    std::uint64_t pos_ = 0;
    int fd_ = -1;
    // Identity of the open file, to tell a replaced file from one that changed in place.
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    std::string delivered_tail_;  // the last up to FINGERPRINT bytes before pos_
};

}  // namespace corvane

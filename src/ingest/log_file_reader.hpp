#pragma once
// Follows a local file as it grows: complete lines only, about 512000 bytes per read.

#include "model/log_reader.hpp"

#include <memory>
#include <string>
#include <variant>

namespace corvane {

class LogFileReader final : public LogReader {
public:
    // Opens `path` read-only. On failure returns the system's error text.
    static std::variant<std::unique_ptr<LogFileReader>, std::string> open(const std::string& path);

    ~LogFileReader() override;
    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override;
    void stop() override;

    std::uint64_t pos() const { return pos_; }

private:
    LogFileReader(std::string path, int fd);
    std::string path_;
    std::uint64_t pos_ = 0;
    int fd_ = -1;
};

}  // namespace corvane

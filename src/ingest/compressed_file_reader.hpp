#pragma once
// Reads a compressed file (gzip, bzip2, xz, zstd) from its start, decompressing as it goes:
// complete lines, about READ_CHUNK_LIMIT bytes per read, never the whole text at once. Its
// progress counts the compressed bytes read of the file's size. A compressed file is read to
// its end once and not followed: when it changes after that, the tab is told once. Corrupt or
// truncated data ends the text where decoding stopped, and the next read reports the error.

#include "model/compression.hpp"
#include "ingest/stream_decoder.hpp"
#include "model/log_reader.hpp"
#include "runtime/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class CompressedFileReader final : public LogReader {
public:
    // Compressed bytes read from the file at a time.
    static constexpr std::size_t INPUT_BUFFER = 128 * 1024;
    // Decoded bytes asked of the decoder at a time.
    static constexpr std::size_t DECODE_STEP = 64 * 1024;
    // A line that grows past this many bytes without a line feed is cut there, so that a
    // file of one endless line (or a decompression bomb) cannot take all the memory.
    static constexpr std::size_t LONGEST_LINE = 16 * 1024 * 1024;
    // "Jump to end" skips the decoded text up to about this much before the file's end.
    static constexpr std::uint64_t END_WINDOW = 32 * 1024 * 1024;

    // Opens `path` (a regular file) as `compression`; the system's error text on failure.
    // "Jump to end" keeps about `end_window` bytes of text.
    static Result<std::unique_ptr<CompressedFileReader>> open(const std::string& path, Compression compression,
                                                              std::uint64_t end_window = END_WINDOW);

    ~CompressedFileReader() override;
    CompressedFileReader(const CompressedFileReader&) = delete;
    CompressedFileReader& operator=(const CompressedFileReader&) = delete;

    boost::asio::awaitable<ReadResult> read() override;
    boost::asio::awaitable<void> init() override;
    ChangeStatus check_changes() override;
    void stop() override;
    std::optional<ReadProgress> progress() const override;
    void restart(RestartAt where) override;
    std::optional<SourceStatus> take_status() override;

    // The next chunk, as read() gives it (without a coroutine, for tests and measurements).
    ReadResult read_chunk();
    // Decoding has ended and everything decoded was delivered: only a change notice can follow.
    bool done() const { return finished_ && carry_.empty() && !error_; }

private:
    CompressedFileReader(std::string path, int fd, Compression compression, std::uint64_t size,
                         std::uint64_t dev, std::uint64_t ino, std::uint64_t end_window);
    // Back to the file's start with a new decoder.
    void start_over();
    // Decodes up to DECODE_STEP more bytes onto `text`. A failing system read is returned as
    // an Error; corrupt data ends decoding and is kept in error_ for the next read.
    std::optional<Error> decode_more(std::string& text);
    // Decodes and drops the text up to about end_window_ before the end, then to a line start.
    std::optional<Error> skip_to_window();

    std::string path_;
    int fd_ = -1;
    Compression compression_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::uint64_t end_window_;
    std::uint64_t size_ = 0;  // of the file, as last seen
    std::uint64_t dev_ = 0;   // identity of the open file, to notice a replaced one
    std::uint64_t ino_ = 0;
    std::string input_;          // read from the file, not yet decoded from input_at_ on
    std::size_t input_at_ = 0;
    std::uint64_t read_ = 0;      // compressed bytes read from the file
    std::uint64_t consumed_ = 0;  // compressed bytes decoded
    std::uint64_t decoded_ = 0;   // decoded bytes made from them
    std::uint64_t start_ = 0;     // compressed position where the shown text starts
    std::string carry_;           // decoded, not delivered yet (the line after the last chunk)
    bool end_of_file_ = false;
    bool finished_ = false;            // decoding ended: end of the data, or an error
    std::optional<std::string> error_;  // what ended decoding, to report once
    std::optional<RestartAt> restart_;
    bool change_told_ = false;
    std::optional<SourceStatus> status_;
};

}  // namespace corvane

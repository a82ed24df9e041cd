#include "ingest/open_file_reader.hpp"

#include "ingest/compressed_file_reader.hpp"
#include "model/compression.hpp"
#include "ingest/log_file_reader.hpp"

namespace corvane {

namespace {

template <typename Reader>
Result<std::unique_ptr<LogReader>> as_log_reader(Result<std::unique_ptr<Reader>> opened) {
    if (auto* error = std::get_if<Error>(&opened)) return std::move(*error);
    return std::unique_ptr<LogReader>(std::move(std::get<0>(opened)));
}

}  // namespace

Result<std::unique_ptr<LogReader>> open_file_reader(const std::string& path, RestartAt start) {
    // A file that cannot be read here is opened as a plain file, which reports why.
    const Compression compression = detect_file_compression(path).value_or(Compression::None);
    if (compression != Compression::None) return as_log_reader(CompressedFileReader::open(path, compression));
    return as_log_reader(LogFileReader::open(path, start));
}

}  // namespace corvane

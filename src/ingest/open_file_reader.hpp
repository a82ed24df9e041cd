#pragma once
// The reader for a local file, chosen by its content: a CompressedFileReader when it starts
// with the magic bytes of a compressed format, a LogFileReader otherwise (a file named .gz
// that holds plain text included).

#include "model/log_reader.hpp"
#include "runtime/result.hpp"

#include <memory>
#include <string>

namespace corvane {

Result<std::unique_ptr<LogReader>> open_file_reader(const std::string& path,
                                                    RestartAt start = RestartAt::LastWindow);

}  // namespace corvane

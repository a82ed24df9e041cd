#pragma once
// Creates the reader for a tab's log source.

#include "model/log_reader.hpp"
#include "model/log_source.hpp"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace corvane {

// A reader, or the text of the error that prevented it.
using ReaderOrError = std::variant<std::unique_ptr<LogReader>, std::string>;
using ReaderFactory = std::function<ReaderOrError(const LogSource&)>;

// The program's readers: a LogFileReader for a file.
ReaderOrError open_log_reader(const LogSource& source);

}  // namespace corvane

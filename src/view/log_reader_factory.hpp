#pragma once
// How a tab gets the reader for its log source. The program's factory lives where the program
// is composed (app/open_log_reader.hpp), so that the views need not know every kind of source.

#include "model/log_reader.hpp"
#include "model/log_source.hpp"
#include "runtime/result.hpp"

#include <functional>
#include <memory>

namespace corvane {

// A reader, or the error that prevented it.
using ReaderOrError = Result<std::unique_ptr<LogReader>>;
using ReaderFactory = std::function<ReaderOrError(const LogSource&)>;

}  // namespace corvane

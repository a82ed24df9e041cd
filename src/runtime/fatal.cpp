/*
 * Logs a fatal message, writes it to standard error, then aborts.
 */
#include "runtime/fatal.hpp"

#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

void fatal(std::string_view message) {
    logging::get(log_target::PROGRAM)->critical("{}", message);
    std::fprintf(stderr, "corvane: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    // abort flushes no streams, so the line is pushed out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane

#pragma once
// Logging facility: spdlog loggers named after the module path ("corvane::log_text_view").
// Configured once from a YAML file; without a configuration every record is discarded.
//
// Configuration format:
//   pattern: "[%Y-%m-%d %H:%M:%S.%e] [%l] %n: %v"   # optional, spdlog pattern syntax
//   level: info                                       # level for targets not listed below
//   targets:                                          # optional, per target; a target without an
//     corvane::kube_client: debug                     #   entry takes its longest listed :: prefix
//   outputs:                                          # at least one
//     - stderr
//     - file: corvane.log

#include "runtime/result.hpp"

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::logging {

inline constexpr const char* DEFAULT_CONFIG_PATH = "config/logging.yaml";

// The configuration the program reads: `local` (DEFAULT_CONFIG_PATH, under the working
// directory) when it exists, else `user` (logging.yaml in the program's configuration folder)
// when that exists, else `local`, whose absence then says why nothing is logged.
std::filesystem::path choose_config(const std::filesystem::path& local, const std::filesystem::path& user);

// Installs the configuration; on failure installs nothing and returns the error.
std::optional<Error> init(const std::filesystem::path& config_file);

// The logger of a target. Cheap after the first call for a target; thread-safe.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Level of a target under a configuration's table (exposed for tests).
spdlog::level::level_enum level_for(std::string_view target);

// Removes the configuration again (tests).
void reset();

}  // namespace corvane::logging

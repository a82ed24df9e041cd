#pragma once
// The program's logging targets. A user's logging configuration selects records by these names
// (and by their `::` prefixes), so they are fixed: change none of them.

#include <string_view>

namespace corvane::log_target {

// The program as a whole: start, logging, tabs, the dispatcher.
inline constexpr std::string_view PROGRAM = "corvane";
// Shared plumbing such as the UI message channel.
inline constexpr std::string_view UTIL = "corvane::util";
// A tab's text and the ingestion task that feeds it.
inline constexpr std::string_view LOG_TEXT_VIEW = "corvane::log_text_view";
inline constexpr std::string_view LOG_FILE_READER = "corvane::log_file_reader";
inline constexpr std::string_view KUBERNETES_LOG_READER = "corvane::kubernetes_log_reader";
inline constexpr std::string_view POD_SELECTOR = "corvane::pod_selector";
// The rule editor.
inline constexpr std::string_view HIGHLIGHTERS = "corvane::highlighters";

}  // namespace corvane::log_target

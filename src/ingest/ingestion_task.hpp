#pragma once
// The per-tab ingestion task: polls a LogReader every cycle, decodes and searches what it read
// and sends the result to the tab. Never touches GTK.

#include "ingest/rule_channel.hpp"
#include "model/log_reader.hpp"
#include "model/ui_channel.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace corvane {

inline constexpr std::chrono::milliseconds INGEST_PERIOD{500};
// While the source has more, the task reads ahead of the view by at most this many Data
// messages: it searches the next chunk while the view inserts the last one.
inline constexpr std::uint32_t DATA_AHEAD = 2;
// The tab says it is behind once its source holds this much more than it has shown, and stops
// saying so below half of it; the figure is brought up to date at most once per interval.
inline constexpr std::uint64_t BEHIND_NOTICE = 32 * 1024 * 1024;
inline constexpr std::chrono::milliseconds BEHIND_UPDATE_INTERVAL{1000};
// How often at most the tab hears how far back its text reaches while it is read back to the
// file's start.
inline constexpr std::chrono::milliseconds WINDOW_UPDATE_INTERVAL{200};

// Spawns the task detached on `executor`. It owns the reader and the receiver and ends on the
// stop request (or with the runtime). `period` is the sleep between cycles; with 0 the task only
// yields its worker between cycles (throughput measurements).
void spawn_ingestion_task(boost::asio::any_io_executor executor, std::unique_ptr<LogReader> reader,
                          TabCallback callback, RuleReceiver rules,
                          std::chrono::milliseconds period = INGEST_PERIOD);

}  // namespace corvane

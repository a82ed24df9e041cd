#pragma once
// A pod tab whose cluster is reached without checking the server's certificate (the context sets
// insecure-skip-tls-verify) says so for as long as it is open: its reader adds a line to the
// problems of the streams' status, which the tab's message bar shows.

#include "model/log_reader.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::kube {

inline constexpr std::string_view UNVERIFIED_SERVER_TEXT =
    "The server's certificate is not verified (insecure-skip-tls-verify): the cluster's identity is not checked";

// Whether the client of the context of that name (see ClientCache) skips the check of the
// server's certificate. False when it cannot be built (the reader reports why itself).
bool context_skips_certificate_check(const std::string& context_name);

// Passes everything to the reader it wraps and adds UNVERIFIED_SERVER_TEXT, first, to every
// status it tells (and tells one before the wrapped reader has any).
class UnverifiedServerNotice final : public LogReader {
public:
    explicit UnverifiedServerNotice(std::unique_ptr<LogReader> inner) : inner_(std::move(inner)) {}

    boost::asio::awaitable<ReadResult> read() override { return inner_->read(); }
    boost::asio::awaitable<void> init() override { return inner_->init(); }
    ChangeStatus check_changes() override { return inner_->check_changes(); }
    void stop() override { inner_->stop(); }
    std::optional<ReadProgress> progress() const override { return inner_->progress(); }
    void restart(RestartAt at) override { inner_->restart(at); }
    std::optional<SourceStatus> take_status() override;

private:
    std::unique_ptr<LogReader> inner_;
    SourceStatus latest_;  // the wrapped reader's
    bool told_ = false;
};

}  // namespace corvane::kube

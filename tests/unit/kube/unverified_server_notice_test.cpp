// A pod tab's reader says, with every status it tells, that the server's certificate is not
// checked when the tab's context skips the check.

#include "kube/follow/unverified_server_notice.hpp"

#include "fake_api_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

using namespace corvane;
using corvane::kube::testing::TempDir;

namespace {

// Tells the statuses it is given, one a call.
class StatusReader final : public LogReader {
public:
    // Each call to take_status pops one entry from this queue; a nullopt entry stands for a call
    // on which the inner reader has nothing new to tell.
    std::deque<std::optional<SourceStatus>> statuses;
    boost::asio::awaitable<ReadResult> read() override { co_return std::string(); }
    boost::asio::awaitable<void> init() override { co_return; }
    ChangeStatus check_changes() override { return ChangeStatus::Proceed; }
    void stop() override {}
    std::optional<SourceStatus> take_status() override {
        if (statuses.empty()) return std::nullopt;
        auto next = statuses.front();
        statuses.pop_front();
        return next;
    }
};

// The text the wrapper is expected to put first in every status's problems.
const std::string NOTICE(kube::UNVERIFIED_SERVER_TEXT);

}  // namespace

TEST(UnverifiedServerNotice, EveryStatusStartsWithTheNotice) {
    auto inner = std::make_unique<StatusReader>();
    // One stream in the Waiting phase, plus the one problem line that goes with it.
    SourceStatus waiting{{{"web-1", "web", StreamPhase::Waiting, "ContainerCreating", 0}},
                         {"web-1/web: waiting to start: ContainerCreating"}};
    // The inner reader's answers, in order: nothing, the waiting status, nothing, then an empty
    // status once the streams are live.
    inner->statuses = {std::nullopt, waiting, std::nullopt, SourceStatus{}};
    kube::UnverifiedServerNotice reader(std::move(inner));

    // The inner reader has nothing yet, but the wrapper still gives a status that holds only the
    // notice.
    auto first = reader.take_status();  // before the streams have anything to tell
    ASSERT_TRUE(first);
    EXPECT_EQ(first->problems, std::vector<std::string>{NOTICE});
    auto second = reader.take_status();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->streams, waiting.streams);
    EXPECT_EQ(second->problems, (std::vector<std::string>{NOTICE, waiting.problems[0]}));
    // After that first call, the wrapper tells nothing when the inner reader tells nothing, so the
    // notice does not repeat on its own.
    EXPECT_FALSE(reader.take_status());  // nothing changed
    auto live = reader.take_status();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->problems, std::vector<std::string>{NOTICE});
}

TEST(UnverifiedServerNotice, ContextsThatSkipTheCheck) {
    TempDir dir;
    auto path = dir.path() / "config";
    // Two clusters: crc skips the certificate check and checked does not; each context points to
    // one of them.
    std::ofstream(path) << "clusters:\n"
                           "- name: crc\n  cluster:\n    server: https://api.crc.testing:6443\n"
                           "    insecure-skip-tls-verify: true\n"
                           "- name: checked\n  cluster:\n    server: https://127.0.0.1:6443\n"
                           "users:\n- name: u\n  user:\n    token: t\n"
                           "contexts:\n"
                           "- name: kube:admin/crc\n  context: {cluster: crc, user: u}\n"
                           "- name: checked\n  context: {cluster: checked, user: u}\n";
    // The old value is saved so it can be put back once the checks are done.
    const char* saved = std::getenv("KUBECONFIG");
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("KUBECONFIG", path.c_str(), 1);
    EXPECT_TRUE(kube::context_skips_certificate_check("kube:admin/crc"));
    EXPECT_FALSE(kube::context_skips_certificate_check("checked"));
    // A context that is not in the config counts as checked.
    EXPECT_FALSE(kube::context_skips_certificate_check("unknown"));
    // EXPECT failures do not end the test, so this restore still runs when a check above fails.
    if (old) ::setenv("KUBECONFIG", old->c_str(), 1); else ::unsetenv("KUBECONFIG");
}

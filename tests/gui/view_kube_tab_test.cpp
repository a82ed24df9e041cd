// A tab whose source is a set of pods of the fake cluster API server, with the program's
// readers and a real ingestion task.

#include "view_tab_harness.hpp"

#include "app/open_log_reader.hpp"

#include "fake_api_server.hpp"

#include <cstdlib>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
namespace kt = corvane::kube::testing;

TEST(ViewKubeTab, ShowsColoursCountsAndFollowsThePodsLinesAndEndsItsStreamOnClose) {
    // HOME points at a temporary directory, so the kubeconfig written there, with a context for
    // the fake server, is the one the program reads.
    kt::FakeApiServer server;
    kt::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    kt::write_kubeconfig(home.path(), {kt::ConfigContext{"kind", server.url(), true, true, ""}}, "kind");
    server.command("pod add default web-1");
    // The escaped "\\n" reaches the server as a backslash and an n, and the tab shows real line
    // feeds, so the server decodes it.
    server.command("write default web-1 5 started\\n");
    server.command("write default web-1 4 t1 ERROR boom\\n");

    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = task_on_runtime();
    options.period = 50ms;
    // No rules are given, so the tab starts with its default rules; the Error rule among them is
    // found by name below.
    TabHarness h(KubernetesSource{{"web-1"}, "kind", "default", 600}, std::nullopt, options);
    auto shows = [&](const std::string& text) {
        return pump_until([&] {
            h.deliver();
            return h.text() == text;
        });
    };
    ASSERT_TRUE(shows("started\nt1 ERROR boom\n")) << h.text();
    auto defaults = h.tab().applied_rules();
    auto error = std::find_if(defaults.begin(), defaults.end(), [](const Highlighter& r) { return r.name == "Error"; });
    ASSERT_NE(error, defaults.end());
    EXPECT_EQ(h.tagged(error->id_text()), std::vector<std::string>{"1:0-13"});
    EXPECT_EQ(h.label(*error), "Error (1)");

    // Lines written later reach the open stream and the tab, which keeps counting.
    server.command("write default web-1 0 t2 WARN slow\\nt3 ERROR again\\n");
    ASSERT_TRUE(shows("started\nt1 ERROR boom\nt2 WARN slow\nt3 ERROR again\n")) << h.text();
    EXPECT_EQ(h.label(*error), "Error (2)");

    h.close();  // the task stops the reader at its next cycle, which ends the stream
    // Waits until the server has no open log streams left for the pod.
    EXPECT_TRUE(server.wait_streams("default", "web-1", 0));
}

TEST(ViewKubeTab, APodTabKeptInTheSessionComesBackAndConnectsAgain) {
    kt::FakeApiServer server;
    kt::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    kt::write_kubeconfig(home.path(), {kt::ConfigContext{"kind", server.url(), true, true, ""}}, "kind");
    server.command("pod add default web-1");
    server.command("write default web-1 5 started\\n");
    server.command("write default web-1 4 t1 ERROR boom\\n");

    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = task_on_runtime();
    options.period = 50ms;
    auto boom = rule("Boom", "boom");
    const KubernetesSource pods{{"web-1"}, "kind", "default", 600, false, {"istio-proxy"}};
    std::string yaml;
    {
        TabHarness h(pods, std::vector<Highlighter>{boom}, options);
        ASSERT_TRUE(pump_until([&] {
            h.deliver();
            return h.text() == "started\nt1 ERROR boom\n";
        })) << h.text();
        // The session is written while the tab is open, before close.
        yaml = session_to_yaml(Session{{h.tab().session_tab()}, 0});
        h.close();
    }
    // The session names the cluster's context only: no address, certificate or token.
    EXPECT_EQ(yaml.find(server.url()), std::string::npos) << yaml;
    EXPECT_EQ(yaml.find("token"), std::string::npos) << yaml;

    auto session = session_from_yaml(yaml);
    ASSERT_TRUE(std::holds_alternative<Session>(session));
    const SessionTab& tab = std::get<Session>(session).tabs.at(0);
    EXPECT_EQ(tab.source, LogSource(pods));
    // The tab is rebuilt from the restored source and rules alone and connects again.
    TabHarness again(tab.source, tab.rules, options);
    ASSERT_TRUE(pump_until([&] {
        again.deliver();
        return again.text() == "started\nt1 ERROR boom\n";
    })) << again.text();
    // The restored Boom rule is applied to the newly read text.
    EXPECT_EQ(again.label(boom), "Boom (1)");
    again.close();
}

}  // namespace
}  // namespace corvane::test

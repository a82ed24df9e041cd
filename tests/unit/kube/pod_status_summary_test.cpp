// The pod list's status columns against what the cluster's command-line client prints for
// the same pods.
#include "kube/api/pod_status_summary.hpp"
#include "kube/config/rfc3339.hpp"

#include <gtest/gtest.h>

namespace corvane::kube {
namespace {

// ContainerState's members are positional as waiting, running, terminated, and each helper sets
// exactly one of them.
ContainerState running() { return {std::nullopt, ContainerStateRunning{}, std::nullopt}; }
ContainerState waiting(std::string reason) { return {ContainerStateWaiting{std::move(reason), {}}, {}, {}}; }
// The optional finish time is what the last-restart test reads from a container's last state to
// tell how long ago it restarted.
ContainerState terminated(std::int64_t code, std::optional<std::string> reason,
                          std::optional<std::string> finished = {}) {
    return {{}, {}, ContainerStateTerminated{code, std::move(reason), {}, std::move(finished), {}}};
}
ContainerStatus container(std::string name, bool ready, ContainerState state, std::int64_t restarts = 0,
                          ContainerState last = {}) {
    // The last state defaults to empty, which the crash-loop case fills with terminated(1,
    // "Error").
    return {std::move(name), ready, restarts, std::nullopt, std::move(state), std::move(last)};
}

// The spec lists containers and init containers by name in the same order as their statuses,
// because the summary counts totals from the spec. The status reason starts empty; the evicted pod
// sets it afterwards.
Pod pod(std::string phase, std::vector<ContainerStatus> containers, std::vector<ContainerStatus> inits = {}) {
    Pod p;
    p.metadata.name = "p";
    p.pod_spec = PodSpec{};
    for (const auto& c : containers) p.pod_spec->containers.push_back({c.name});
    for (const auto& c : inits) p.pod_spec->init_containers.push_back({c.name});
    p.status = PodStatus{std::move(phase), std::nullopt, std::move(containers), std::move(inits)};
    return p;
}

TEST(PodStatusSummary, StatusReadyAndRestartsAsTheClientPrintsThem) {
    Pod creating = pod("Pending", {container("app", false, waiting("ContainerCreating"))});
    // Having no statuses but one container in the spec gives ready "0/1", and the status falls
    // back to the phase "Pending".
    Pod unscheduled = pod("Pending", {});
    unscheduled.pod_spec->containers.push_back({"app"});
    Pod terminating = pod("Running", {container("app", true, running())});
    // A deletion time turns a running pod into "Terminating". finished_terminating shows that a
    // Succeeded pod keeps "Completed" even when it is being deleted.
    terminating.metadata.deletion_timestamp = "2026-12-13T14:00:00Z";
    Pod evicted = pod("Failed", {});
    // The status reason takes the place of the phase, and with no containers the ready column is
    // "0/0".
    evicted.status->reason = "Evicted";
    Pod finished_terminating = pod("Succeeded", {container("job", false, terminated(0, "Completed"))});
    finished_terminating.metadata.deletion_timestamp = "2026-12-13T14:00:00Z";

    // Sidecars: init containers that always restart.
    Pod mesh = pod("Running", {container("app", true, running())},
                   {container("migrate", false, terminated(0, "Completed"), 5), container("proxy", true, running(), 2)});
    // restartPolicy "Always" makes proxy a sidecar, so it counts with app for "2/2" and
    // contributes its 2 restarts. The completed migrate's 5 restarts are not counted.
    mesh.pod_spec->init_containers[1].restart_policy = "Always";
    Pod mesh_starting = pod("Pending", {container("app", false, waiting("PodInitializing"))},
                            {container("proxy", false, waiting("CrashLoopBackOff"), 1)});
    // Before the main container starts, a crash-looping sidecar shows as "Init:CrashLoopBackOff",
    // and it is still counted in the ready total "0/2".
    mesh_starting.pod_spec->init_containers[0].restart_policy = "Always";

    struct Case {
        const char* what;
        Pod pod;
        const char* ready;
        const char* status;
        std::int64_t restarts;
    } cases[] = {
        {"running and ready, with a sidecar",
         pod("Running", {container("api", true, running()), container("istio-proxy", true, running())}), "2/2",
         "Running", 0},
        {"running, failing its readiness probe", pod("Running", {container("app", false, running())}), "0/1",
         "Running", 0},
        {"crash loop", pod("Running", {container("app", false, waiting("CrashLoopBackOff"), 7,
                                                 terminated(1, "Error"))}),
         "0/1", "CrashLoopBackOff", 7},
        {"the first container's state wins",
         pod("Running", {container("a", false, waiting("ImagePullBackOff")),
                         container("b", false, waiting("CrashLoopBackOff"))}),
         "0/2", "ImagePullBackOff", 0},
        {"still creating", creating, "0/1", "ContainerCreating", 0},
        {"not scheduled yet", unscheduled, "0/1", "Pending", 0},
        {"job done", pod("Succeeded", {container("job", false, terminated(0, "Completed"))}), "0/1", "Completed", 0},
        {"ended without a reason", pod("Failed", {container("job", false, terminated(137, std::nullopt))}), "0/1",
         "ExitCode:137", 0},
        {"one finished, the other runs ready",
         pod("Running", {container("a", false, terminated(0, "Completed")), container("b", true, running())}),
         "1/2", "NotReady", 0},
        {"first init container running", pod("Pending", {container("app", false, waiting("PodInitializing"))},
                                             {container("init", false, running()),
                                              container("init2", false, waiting("PodInitializing"))}),
         "0/1", "Init:0/2", 0},
        {"second init container waiting", pod("Pending", {container("app", false, waiting("PodInitializing"))},
                                              {container("init", false, terminated(0, "Completed")),
                                               container("init2", false, waiting("PodInitializing"))}),
         "0/1", "Init:1/2", 0},
        {"init container crash-looping",
         pod("Pending", {container("app", false, waiting("PodInitializing"))},
             {container("init", false, waiting("CrashLoopBackOff"), 3)}),
         "0/1", "Init:CrashLoopBackOff", 3},
        {"init container failed", pod("Pending", {container("app", false, waiting("PodInitializing"))},
                                      {container("init", false, terminated(2, "Error"))}),
         "0/1", "Init:Error", 0},
        {"init restarts are history once it is done",
         pod("Running", {container("app", true, running(), 1)}, {container("init", false, terminated(0, "Completed"), 4)}),
         "1/1", "Running", 1},
        {"being deleted", terminating, "1/1", "Terminating", 0},
        {"a sidecar init container runs beside the main one and counts with it", mesh, "2/2", "Running", 2},
        {"a sidecar init container crash-looping before the main one starts", mesh_starting, "0/2",
         "Init:CrashLoopBackOff", 1},
        {"deleted after it finished", finished_terminating, "0/1", "Completed", 0},
        {"evicted", evicted, "0/0", "Evicted", 0},
    };
    // SCOPED_TRACE attaches the case's description to each of the three checks, and ready_text
    // renders the ready and total counts as "N/M".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PodSummary summary = summarize_pod(c.pod);
        EXPECT_EQ(ready_text(summary), c.ready);
        EXPECT_EQ(summary.status, c.status);
        EXPECT_EQ(summary.restarts, c.restarts);
    }
}

TEST(PodStatusSummary, AgeAndLastRestartAreTold) {
    // With now at 15:00, the last restart that finished at 14:58 reads "5 (2m ago)", and creation
    // at 11:48 gives an age of 3h12m. An empty summary has no times, so the age is "<unknown>" and
    // the restarts are plain "0".
    const std::int64_t now = *parse_rfc3339_seconds("2026-12-13T15:00:00Z");
    Pod p = pod("Running", {container("app", true, running(), 5, terminated(1, "Error", "2026-12-13T14:58:00Z"))});
    p.metadata.creation_timestamp = "2026-12-13T11:48:00Z";
    PodSummary summary = summarize_pod(p);
    EXPECT_EQ(restarts_text(summary, now), "5 (2m ago)");
    EXPECT_EQ(age_text(summary, now), "3h12m");
    EXPECT_EQ(age_text(PodSummary{}, now), "<unknown>");
    EXPECT_EQ(restarts_text(PodSummary{}, now), "0");
}

TEST(PodStatusSummary, DurationsAndTimes) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{-5, "<invalid>"}, {-1, "0s"},      {0, "0s"},          {119, "119s"},     {120, "2m"},
                 {310, "5m10s"},    {600, "10m"},    {179 * 60, "179m"}, {3 * 3600, "3h"},  {7 * 3600 + 59 * 60, "7h59m"},
                 {8 * 3600, "8h"},  {47 * 3600, "47h"}, {52 * 3600, "2d4h"}, {400 * 86400, "400d"},
                 {(3 * 365 + 20) * 86400, "3y20d"}, {9 * 365 * 86400, "9y"}};
    // The table pins down the thresholds. -1 still gives "0s" but -5 is "<invalid>". Under 120s
    // the text is in seconds. Seconds are kept only below 10m (310 gives "5m10s"). Minutes alone
    // are used up to 179m, then hours with minutes below 8h. Whole hours run to 47h, then days
    // with hours ("2d4h"), then days alone, and from a year on it is years plus days.
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;

    EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T00:00:00Z"), 0);
    // Fractional seconds are dropped and a +02:00 offset is converted, so both times compare equal
    // to 14:00:00Z.
    EXPECT_EQ(parse_rfc3339_seconds("2026-12-13T14:00:00.123456Z"), parse_rfc3339_seconds("2026-12-13T14:00:00Z"));
    EXPECT_EQ(parse_rfc3339_seconds("2026-12-13T16:00:00+02:00"), parse_rfc3339_seconds("2026-12-13T14:00:00Z"));
    // Rejected inputs: empty text, a date alone, 30 February, a time with no zone, hour 25 and
    // trailing text after the zone.
    for (const char* bad : {"", "2026-12-13", "2026-02-30T00:00:00Z", "2026-12-13T14:00:00", "2026-12-13T25:00:00Z",
                            "2026-12-13T14:00:00Zjunk"})
        EXPECT_FALSE(parse_rfc3339_seconds(bad).has_value()) << bad;
}

TEST(PodStatusSummary, AWorkloadRowSumsItsPods) {
    // The fields are positional as ready, total, status, restarts, last restart and creation time,
    // matching the sums checked below.
    PodSummary a{2, 2, "Running", 1, 100, 50};
    PodSummary b{0, 2, "CrashLoopBackOff", 6, 200, 40};
    PodSummary c{2, 2, "Running", 0, std::nullopt, std::nullopt};
    // Ready and total are added (2+0+2 over 6) and restarts too (1+6+0 = 7). The last restart is
    // the latest (200) and the creation time the earliest (40). c's missing times are skipped.
    PodSummary sum = summarize_pods({a, b, c});
    EXPECT_EQ(ready_text(sum), "4/6");
    // Each distinct status appears once, so {a, c} gives just "Running".
    EXPECT_EQ(sum.status, "CrashLoopBackOff, Running");
    EXPECT_EQ(sum.restarts, 7);
    EXPECT_EQ(sum.last_restart, 200);
    EXPECT_EQ(sum.created, 40);
    EXPECT_EQ(summarize_pods({a, c}).status, "Running");
}

}  // namespace
}  // namespace corvane::kube

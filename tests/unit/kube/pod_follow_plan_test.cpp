// Which containers a pod tab follows, and from which instance, for the shapes pods really have.

#include "kube/follow/pod_follow_plan.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::kube;
using json = nlohmann::json;

namespace {

// Sets ready from the third argument (default true) and the containerID the plan is expected to
// report as the live instance; the probe case passes false and still expects "live c1", so
// readiness does not decide whether a container is followed.
json running(const std::string& name, const std::string& id, bool ready = true) {
    return {{"name", name}, {"ready", ready}, {"restartCount", 0}, {"containerID", id},
            {"state", {{"running", {{"startedAt", "2026-12-13T10:00:00Z"}}}}}};
}

// Carries no containerID, so there is no instance to read; the reason is what describe prints
// after "waits".
json waiting(const std::string& name, const std::string& reason) {
    return {{"name", name}, {"ready", false}, {"restartCount", 0}, {"state", {{"waiting", {{"reason", reason}}}}}};
}

// Exit code 0 gives reason "Completed" and anything else gives "Error". The init cases expect a
// completed init container (migrate, c1) to be dropped and a failed one (migrate, c3) to show as
// "ended c3 failed".
json terminated(const std::string& name, const std::string& id, int exit_code) {
    return {{"name", name}, {"ready", false}, {"restartCount", 0}, {"containerID", id},
            {"state", {{"terminated", {{"exitCode", exit_code}, {"reason", exit_code ? "Error" : "Completed"},
                                       {"containerID", id}}}}}};
}

// Waiting to be started again after its instance `last_id` ended with exit code 1.
json crash_loop(const std::string& name, const std::string& last_id, int restarts) {
    // The current state only waits, so the instance to read comes from containerID and lastState.
    // The crash-1 case expects "ended c0 after 3 restarts" from crash_loop("app", "c0", 3).
    return {{"name", name}, {"ready", false}, {"restartCount", restarts}, {"containerID", last_id},
            {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}}}}},
            {"lastState", {{"terminated", {{"exitCode", 1}, {"reason", "Error"}, {"containerID", last_id}}}}}};
}

// Cases fill this positionally as {name, containers, init, sidecars, owner, with_status}; the
// defaults let a case give only a name and its containers.
struct Shape {
    std::string name;
    std::vector<json> containers;  // statuses; the spec lists the same names in this order
    std::vector<json> init = {};   // statuses of init containers
    std::vector<std::string> sidecars = {};  // init containers with restartPolicy Always
    std::string owner = {};        // "ReplicaSet/NAME" (the pod-template-hash label follows)
    // When false, pod_json writes no status at all. The new-2 case relies on this: its waiting
    // reason "x" never reaches the decoder, and the plan reports "waits Pending".
    bool with_status = true;
};

// Builds metadata, spec and status in the JSON shape decode_pod_list reads. The spec holds only
// container names, so everything the plan decides from comes from the statuses and restartPolicy.
json pod_json(const Shape& s) {
    json meta = {{"name", s.name}};
    if (!s.owner.empty()) {
        // For "ReplicaSet/web-5d8f9c7b6" the split gives kind "ReplicaSet" and name
        // "web-5d8f9c7b6". The text after the name's last '-' gives the pod-template-hash label
        // "5d8f9c7b6".
        auto slash = s.owner.find('/');
        std::string rs = s.owner.substr(slash + 1);
        meta["ownerReferences"] = json::array({{{"kind", s.owner.substr(0, slash)}, {"name", rs}, {"controller", true}}});
        meta["labels"] = {{"pod-template-hash", rs.substr(rs.rfind('-') + 1)}};
    }
    json spec = {{"containers", json::array()}};
    for (const auto& c : s.containers) spec["containers"].push_back({{"name", c["name"]}});
    json pod = {{"metadata", meta}, {"spec", spec}};
    if (!s.init.empty()) {
        pod["spec"]["initContainers"] = json::array();
        for (const auto& c : s.init) {
            json entry = {{"name", c["name"]}};
            // An init container becomes a sidecar only through restartPolicy "Always" on its spec
            // entry, matched by name.
            for (const auto& sidecar : s.sidecars)
                if (c["name"] == sidecar) entry["restartPolicy"] = "Always";
            pod["spec"]["initContainers"].push_back(entry);
        }
    }
    if (s.with_status) {
        // The phase is "Running" for every shape, so each case differs only in its container
        // statuses.
        pod["status"] = {{"phase", "Running"}, {"containerStatuses", s.containers}};
        if (!s.init.empty()) pod["status"]["initContainerStatuses"] = s.init;
    }
    return pod;
}

// Serialises the shapes into a PodList and decodes its text, so the plan sees pods as they come
// out of a real list response. A decode Error is rethrown with its message, which fails the test
// and shows why.
std::vector<Pod> pods_of(const std::vector<Shape>& shapes) {
    json list = {{"kind", "PodList"}, {"apiVersion", "v1"}, {"items", json::array()}};
    for (const auto& s : shapes) list["items"].push_back(pod_json(s));
    auto decoded = decode_pod_list(list.dump());
    if (auto* err = std::get_if<Error>(&decoded)) throw std::runtime_error(err->message);
    return std::get<ListResult<Pod>>(decoded).items;
}

// "pod/container live ID" (followed from the running instance), "ended ID" (the log of an
// instance that has ended: read once to its end), "waits REASON" (nothing to read yet).
std::string describe(const ContainerTarget& t) {
    // stream_key yields the "pod/container" part. A target that has not started ends here with
    // only its waiting reason. The restart suffix is added only when the count is non-zero, so
    // "ended c0 after 3 restarts" needs restarts == 3.
    std::string out = stream_key(t) + " ";
    if (!t.started) return out + "waits " + t.waiting;
    out += (t.finished ? "ended " : "live ") + t.instance;
    if (t.failed) out += " failed";
    if (t.restarts) out += " after " + std::to_string(t.restarts) + " restarts";
    return out;
}

// Pods are chosen by exact name (the false flag), and `excluded` drops containers by name, init
// containers included.
KubernetesSource named(std::vector<std::string> pods, std::vector<std::string> excluded = {}) {
    return KubernetesSource{std::move(pods), "ctx", "ns", 600, false, std::move(excluded)};
}

// The true flag makes the names workloads. The workload case expects only the pods whose owning
// ReplicaSet is web-5d8f9c7b6, not webhook-7c9d8e6f5-bbbbb, even though its name starts with
// "web".
KubernetesSource workloads(std::vector<std::string> names) {
    return KubernetesSource{std::move(names), "ctx", "ns", 600, true, {}};
}

}  // namespace

TEST(PodFollowPlan, FollowsEveryStartedContainerOfTheChosenPodsFromTheInstanceTheServerServes) {
    struct Case {
        const char* what;
        std::vector<Shape> pods;
        KubernetesSource source;
        std::vector<std::string> expected;
    };
    // Expected lists are in plan order: running or failed init containers and sidecars come before
    // the main containers of the same pod.
    const std::vector<Case> cases = {
        {"a sidecar: both containers, in the pod's order",
         {{"shop-1", {running("app", "c1"), running("istio-proxy", "c2")}}},
         named({"shop-1"}),
         {"shop-1/app live c1", "shop-1/istio-proxy live c2"}},
        {"failing its readiness probe, still running",
         {{"probe-1", {running("app", "c1", false)}}},
         named({"probe-1"}),
         {"probe-1/app live c1"}},
        {"a crash loop: the last instance, which the server serves",
         {{"crash-1", {crash_loop("app", "c0", 3)}}},
         named({"crash-1"}),
         {"crash-1/app ended c0 after 3 restarts"}},
        {"not started yet, or not even scheduled: told why",
         {{"new-1", {waiting("app", "ContainerCreating")}}, {"new-2", {waiting("app", "x")}, {}, {}, "", false}},
         named({"new-1", "new-2"}),
         {"new-1/app waits ContainerCreating", "new-2/app waits Pending"}},
        {"init containers: a running or failed one first, a completed one left out",
         {{"init-1", {waiting("app", "PodInitializing")}, {terminated("migrate", "c1", 0), running("seed", "c2")}},
          {"init-2", {waiting("app", "PodInitializing")}, {terminated("migrate", "c3", 1)}}},
         named({"init-1", "init-2"}),
         {"init-1/seed live c2", "init-1/app waits PodInitializing", "init-2/migrate ended c3 failed",
          "init-2/app waits PodInitializing"}},
        {"sidecar init containers run beside the main ones, crash loops included",
         {{"mesh-1", {running("app", "c1")}, {terminated("migrate", "c0", 0), running("proxy", "c2")}, {"proxy"}},
          {"mesh-2", {running("app", "c3")}, {crash_loop("proxy", "c4", 2)}, {"proxy"}}},
         named({"mesh-1", "mesh-2"}),
         {"mesh-1/proxy live c2", "mesh-1/app live c1", "mesh-2/proxy ended c4 after 2 restarts",
          "mesh-2/app live c3"}},
        {"containers left out by name, init containers too",
         {{"shop-1", {running("app", "c1"), running("istio-proxy", "c2")}, {running("istio-init", "c0")}}},
         named({"shop-1"}, {"istio-proxy", "istio-init"}),
         {"shop-1/app live c1"}},
        {"pods by exact name: web-1 is no prefix of web-10",
         {{"web-1", {running("app", "c1")}}, {"web-10", {running("app", "c2")}}},
         named({"web-1"}),
         {"web-1/app live c1"}},
        {"a workload: its replicas, not a neighbour whose name starts the same",
         {{"web-5d8f9c7b6-aaaaa", {running("app", "c1")}, {}, {}, "ReplicaSet/web-5d8f9c7b6"},
          {"webhook-7c9d8e6f5-bbbbb", {running("app", "c2")}, {}, {}, "ReplicaSet/webhook-7c9d8e6f5"},
          {"web-5d8f9c7b6-ccccc", {running("app", "c3")}, {}, {}, "ReplicaSet/web-5d8f9c7b6"}},
         workloads({"web"}),
         {"web-5d8f9c7b6-aaaaa/app live c1", "web-5d8f9c7b6-ccccc/app live c3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Each case decodes its own pods and plans against its own source. Comparing whole vectors
        // makes both the set of targets and their order part of the check, and c.what names the
        // failing case.
        for (const auto& t : plan_follow(pods_of(c.pods), c.source)) got.push_back(describe(t));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

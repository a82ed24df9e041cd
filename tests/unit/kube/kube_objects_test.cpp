// Pod objects as real clusters send them, the workload each pod belongs to, and the words for
// an API server's error answers.

#include "kube/api/api_status.hpp"
#include "kube/api/kube_objects.hpp"
#include "kube/follow/workload.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::kube {
namespace {

// Wraps one pod in a PodList envelope so the list decoder parses it. On a decoding error
// ADD_FAILURE records the message and lets the test go on; std::get then throws because the
// variant holds the Error. items.at(0) throws if the list comes back empty.
Pod decode_one(const std::string& pod_json) {
    auto list = decode_pod_list(R"({"kind":"PodList","apiVersion":"v1","items":[)" + pod_json + "]}");
    if (auto* err = std::get_if<Error>(&list)) ADD_FAILURE() << err->message;
    return std::get<ListResult<Pod>>(list).items.at(0);
}

// Covers the nested shapes a real pod status carries: owner references, init and regular
// containers, and waiting, running and terminated states.
TEST(KubeObjects, DecodesTheStatusOfACrashLoopingPodWithASidecar) {
    Pod pod = decode_one(R"({
      "metadata": {"name": "api-7c9d-x1", "creationTimestamp": "2026-12-01T10:00:00Z",
                   "labels": {"app": "api", "pod-template-hash": "7c9d"},
                   "ownerReferences": [{"apiVersion": "apps/v1", "kind": "ReplicaSet", "name": "api-7c9d",
                                        "uid": "u1", "controller": true, "blockOwnerDeletion": true}]},
      "spec": {"initContainers": [{"name": "migrate"}], "containers": [{"name": "api"}, {"name": "istio-proxy"}]},
      "status": {"phase": "Running",
        "initContainerStatuses": [{"name": "migrate", "ready": true, "restartCount": 0,
          "state": {"terminated": {"exitCode": 0, "reason": "Completed", "containerID": "containerd://m1"}}}],
        "containerStatuses": [
          {"name": "api", "ready": false, "restartCount": 7, "containerID": "containerd://a7",
           "state": {"waiting": {"reason": "CrashLoopBackOff", "message": "back-off 5m0s"}},
           "lastState": {"terminated": {"exitCode": 1, "reason": "Error", "finishedAt": "2026-12-01T10:05:00Z"}}},
          {"name": "istio-proxy", "ready": true, "restartCount": 0, "containerID": "containerd://p1",
           "state": {"running": {"startedAt": "2026-12-01T10:00:02Z"}}}]}})");

    EXPECT_EQ(pod.metadata.creation_timestamp, "2026-12-01T10:00:00Z");
    ASSERT_EQ(pod.metadata.owner_references.size(), 1u);
    EXPECT_EQ(pod.metadata.owner_references[0].kind, "ReplicaSet");
    ASSERT_TRUE(pod.pod_spec);
    ASSERT_EQ(pod.pod_spec->init_containers.size(), 1u);
    EXPECT_EQ(pod.pod_spec->containers.size(), 2u);
    // The status lists are optionals, so their presence is asserted before at() dereferences them.
    ASSERT_TRUE(pod.status && pod.status->container_statuses && pod.status->init_container_statuses);
    EXPECT_EQ(pod.status->phase, "Running");
    const auto& api = pod.status->container_statuses->at(0);
    EXPECT_EQ(api.restart_count, 7);
    EXPECT_EQ(api.container_id, "containerd://a7");
    ASSERT_TRUE(api.state.waiting);
    EXPECT_EQ(api.state.waiting->reason, "CrashLoopBackOff");
    // lastState is decoded separately from state, so the exit code of the earlier crash is kept
    // while the container waits in back-off.
    ASSERT_TRUE(api.last_state.terminated);
    EXPECT_EQ(api.last_state.terminated->exit_code, 1);
    EXPECT_TRUE(pod.status->container_statuses->at(1).state.running);
    EXPECT_EQ(pod.status->init_container_statuses->at(0).state.terminated->reason, "Completed");
}

// A string where an integer is expected fails the whole list, and the message names the field at
// fault.
TEST(KubeObjects, RejectsWrongTypesOnTheWayToTheMembersItReads) {
    auto list = decode_pod_list(R"({"kind":"PodList","apiVersion":"v1","items":[
      {"metadata":{"name":"p"},"status":{"containerStatuses":[{"name":"c","ready":true,"restartCount":"3"}]}}]})");
    ASSERT_TRUE(is_error(list));
    EXPECT_NE(std::get<Error>(list).message.find("restartCount"), std::string::npos);
}

// A ReplicaSet with a pod-template-hash label loses the "-<hash>" suffix, so "shop-cart-5d8f9c7b6"
// gives "shop-cart". Without the label, the last dash segment is dropped instead. Other owner
// kinds give their own name unchanged, a controller owner is preferred over the others, and a pod
// without owners gives its own name.
TEST(Workload, NamesThePodsWorkloadAsItsUsersNameIt) {
    struct Case {
        const char* pod;
        const char* expected;
    };
    const Case cases[] = {
        // Helm: deployment "<release>-<chart>", its ReplicaSet and the hash label.
        {R"({"metadata":{"name":"shop-cart-5d8f9c7b6-abcde","labels":{"pod-template-hash":"5d8f9c7b6"},
             "ownerReferences":[{"kind":"ReplicaSet","name":"shop-cart-5d8f9c7b6","controller":true}]}})",
         "shop-cart"},
        {R"({"metadata":{"name":"web-0","ownerReferences":[{"kind":"StatefulSet","name":"web","controller":true}]}})",
         "web"},
        {R"({"metadata":{"name":"node-agent-x2","ownerReferences":[{"kind":"DaemonSet","name":"node-agent"}]}})",
         "node-agent"},
        {R"({"metadata":{"name":"backup-28930-q","ownerReferences":[{"kind":"Job","name":"backup-28930","controller":true}]}})",
         "backup-28930"},
        // A ReplicaSet without the hash label loses its last segment.
        {R"({"metadata":{"name":"api-6f4-zz","ownerReferences":[{"kind":"ReplicaSet","name":"api-6f4"}]}})", "api"},
        // The controlling owner wins over another one listed first.
        {R"({"metadata":{"name":"p","ownerReferences":[{"kind":"Foo","name":"other"},
             {"kind":"StatefulSet","name":"db","controller":true}]}})",
         "db"},
        {R"({"metadata":{"name":"debug-shell"}})", "debug-shell"},
    };
    // Each case is a full pod decoded through decode_one, so decoding and naming are checked
    // together.
    for (const auto& c : cases) EXPECT_EQ(workload_name(decode_one(c.pod)), c.expected) << c.pod;
}

// The text is the code, its reason phrase when one is known, then the message of a Status body. A
// body that is not JSON, or whose kind is not Status, adds nothing. A code without a known phrase,
// such as 418, is followed directly by the colon, and line breaks in the message become spaces.
TEST(ApiStatus, SaysTheCodeItsNameAndTheStatusMessage) {
    struct Case {
        unsigned status;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {401, R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"Unauthorized","code":401})",
         "401 Unauthorized: Unauthorized"},
        {403, R"({"kind":"Status","message":"pods \"x\" is forbidden: User \"dev\" cannot get resource"})",
         "403 Forbidden: pods \"x\" is forbidden: User \"dev\" cannot get resource"},
        {401, "", "401 Unauthorized"},
        {502, "<html>bad gateway</html>", "502 Bad Gateway"},
        {418, R"({"kind":"Status","message":"multi\nline"})", "418: multi line"},
        {404, R"({"kind":"NotStatus","message":"ignored"})", "404 Not Found"},
    };
    // The body is streamed on failure, so the report shows which input gave the wrong text.
    for (const auto& c : cases) EXPECT_EQ(status_error_text(c.status, c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace corvane::kube

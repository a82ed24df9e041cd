// The plain values behind the pod selector: the typed span of history and the listed names.

#include "pod_selector/pod_names.hpp"
#include "pod_selector/since_span.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

// Each case pairs typed text with the amount parse_since_amount must give. Only a run of decimal
// digits, optionally after a single leading plus and with leading zeros allowed, is read. Any
// other text gives 10: empty text, a lone plus, letters, a space on either side, a minus, a second
// plus, a decimal point, or a value above MAX.
TEST(PodSelectorSince, TypedAmountIsADecimalNumberOrTen) {
    const struct {
        const char* text;
        std::uint32_t amount;
    } cases[] = {
        {"2", 2},           {"+720", 720},      {"007", 7},
        {"0", 0},           {"4294967295", MAX},  // the largest that fits
        {"", 10},           {"+", 10},          {"abc", 10},
        {"12a", 10},        {" 12", 10},        {"12 ", 10},
        {"-5", 10},         {"++5", 10},        {"1.5", 10},
        {"4294967296", 10},  // does not fit in 32 bits
        {"99999999999999999999", 10},
    };
    // The input is quoted in the failure message so that leading or trailing spaces in a failing
    // case stay visible.
    for (const auto& c : cases) EXPECT_EQ(parse_since_amount(c.text), c.amount) << '"' << c.text << '"';
}

TEST(PodSelectorSince, SecondsAreUnitTimesAmountHeldAtTheLargest) {
    // The minutes unit maps to 60 seconds and the hours unit to 3600, and any other unit string
    // also falls back to 3600.
    EXPECT_EQ(unit_seconds_of(UNIT_MINUTES), 60u);
    EXPECT_EQ(unit_seconds_of(UNIT_HOURS), 3600u);
    EXPECT_EQ(unit_seconds_of("anything else"), 3600u);

    // Each row gives unit seconds, amount and the expected product. The product saturates at MAX
    // instead of wrapping, so an amount of MAX in either unit still gives MAX. 3600 × 1193046 =
    // 4294965600 is 1695 under MAX, so it still comes through exactly.
    const struct {
        std::uint32_t unit, amount, seconds;
    } cases[] = {
        {60, 10, 600},            // the initial state
        {3600, 2, 7200},
        {3600, 720, 2592000},
        {60, 0, 0},
        {3600, 1193046, 4294965600u},  // just below the limit
        {3600, 1193047, MAX},          // 4294969200 does not fit: held, not wrapped to 1904
        {60, MAX, MAX},
        {3600, MAX, MAX},
    };
    // The unit and amount are streamed as "unit x amount" so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(since_seconds(c.unit, c.amount), c.seconds) << c.unit << " x " << c.amount;
}

// Builds a pod from its name and container names alone. With with_spec false, pod_spec stays
// empty, so the pod has no spec at all, which is not the same as a spec with no containers. Each
// container name is moved from the by-value vector into a Container.
kube::Pod pod(std::optional<std::string> name, std::vector<std::string> containers, bool with_spec = true) {
    kube::Pod p;
    p.metadata.name = std::move(name);
    if (with_spec) {
        p.pod_spec.emplace();
        for (auto& c : containers) p.pod_spec->containers.push_back(kube::Container{std::move(c)});
    }
    return p;
}

// A pod of a Deployment (through its ReplicaSet "<deployment>-<hash>") or of another owner.
kube::Pod owned(std::string name, std::string kind, std::string owner, std::vector<std::string> containers,
                std::string status = "Running") {
    kube::Pod p = pod(std::move(name), std::move(containers));
    // A Deployment's pod is owned by a ReplicaSet named after the deployment plus the template
    // hash, and it carries that hash as its pod-template-hash label. Pods of other owner kinds get
    // neither, so their owner name stays as passed.
    if (kind == "ReplicaSet") {
        p.metadata.labels["pod-template-hash"] = "5d8f9c7b6";
        owner += "-5d8f9c7b6";
    }
    // The owner reference is appended with its third field set to true.
    p.metadata.owner_references.push_back({std::move(kind), std::move(owner), true});
    // The pod phase is Running whatever the status argument says; that argument only decides each
    // container's readiness and state.
    p.status = kube::PodStatus{};
    p.status->phase = "Running";
    p.status->container_statuses.emplace();
    for (const auto& c : p.pod_spec->containers) {
        // A container is ready only when status is "Running". Any other status text becomes the
        // container's waiting reason, such as "CrashLoopBackOff", and that reason is what the
        // grouped row's status later shows.
        kube::ContainerStatus cs{c.name, status == "Running", 0, std::nullopt, {}, {}};
        if (status == "Running") cs.state.running.emplace();
        else cs.state.waiting = kube::ContainerStateWaiting{status, std::nullopt};
        p.status->container_statuses->push_back(cs);
    }
    return p;
}

// Collects each row's name in row order, so a whole listing can be compared in one check.
std::vector<std::string> names_of(const std::vector<PodListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.name);
    return out;
}

TEST(PodSelectorRows, WorkloadsByOwnerNotByContainerNameOrPrefix) {
    // Helm-style: both deployments run a container named "app"; "webhook" shares a prefix with "web".
    std::vector<kube::Pod> pods = {
        owned("shop-cart-5d8f9c7b6-abcde", "ReplicaSet", "shop-cart", {"app"}),
        owned("shop-pay-5d8f9c7b6-fghij", "ReplicaSet", "shop-pay", {"app", "istio-proxy"}),
        owned("shop-cart-5d8f9c7b6-klmno", "ReplicaSet", "shop-cart", {"app"}, "CrashLoopBackOff"),
        owned("web-5d8f9c7b6-aaaaa", "ReplicaSet", "web", {"web"}),
        owned("webhook-5d8f9c7b6-bbbbb", "ReplicaSet", "webhook", {"web"}),
        owned("db-0", "StatefulSet", "db", {"db"}),
        owned("migrate-x7k2p", "Job", "migrate", {"migrate"}),
        pod("bare", {}, false),
    };
    // With grouping on, rows follow the order in which each workload first appears. shop-cart gets
    // one row although its second pod comes third, "webhook" stays apart from "web", and the
    // ownerless bare pod is listed under its own name.
    auto rows = pod_list_rows(pods, true);
    EXPECT_EQ(names_of(rows), (std::vector<std::string>{"shop-cart", "shop-pay", "web", "webhook", "db", "migrate",
                                                        "bare"}));
    // The shop-cart row sums its two pods.
    EXPECT_EQ(kube::ready_text(rows[0].summary), "1/2");
    // CrashLoopBackOff is listed before Running even though the running pod comes first in the
    // input.
    EXPECT_EQ(rows[0].summary.status, "CrashLoopBackOff, Running");
    // shop-pay's single pod has both of its containers ready, giving 2/2. shop-cart's 1/2 counts
    // one ready container out of the two across its two pods.
    EXPECT_EQ(kube::ready_text(rows[1].summary), "2/2");

    // With grouping off, every pod is its own row under its full name, in input order.
    EXPECT_EQ(names_of(pod_list_rows(pods, false)),
              (std::vector<std::string>{"shop-cart-5d8f9c7b6-abcde", "shop-pay-5d8f9c7b6-fghij",
                                        "shop-cart-5d8f9c7b6-klmno", "web-5d8f9c7b6-aaaaa", "webhook-5d8f9c7b6-bbbbb",
                                        "db-0", "migrate-x7k2p", "bare"}));
    // A pod without a name, or listed twice, gives one row.
    EXPECT_EQ(names_of(pod_list_rows({pod(std::nullopt, {"a"}), pod("x", {"a"}), pod("x", {"b"})}, false)),
              (std::vector<std::string>{"", "x"}));
    // An empty pod list gives no rows.
    EXPECT_TRUE(pod_list_rows({}, true).empty());

    // Each distinct container name appears once, in sorted order, across all pods; the bare pod,
    // having no spec, adds nothing.
    EXPECT_EQ(container_names(pods), (std::vector<std::string>{"app", "db", "istio-proxy", "migrate", "web"}));
}

}  // namespace
}  // namespace corvane

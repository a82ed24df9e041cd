// The plain values behind the pod selector: the typed span of history and the listed names.

#include "pod_selector/pod_names.hpp"
#include "pod_selector/since_span.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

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
    for (const auto& c : cases) EXPECT_EQ(parse_since_amount(c.text), c.amount) << '"' << c.text << '"';
}

TEST(PodSelectorSince, SecondsAreUnitTimesAmountHeldAtTheLargest) {
    EXPECT_EQ(unit_seconds_of(UNIT_MINUTES), 60u);
    EXPECT_EQ(unit_seconds_of(UNIT_HOURS), 3600u);
    EXPECT_EQ(unit_seconds_of("anything else"), 3600u);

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
    for (const auto& c : cases)
        EXPECT_EQ(since_seconds(c.unit, c.amount), c.seconds) << c.unit << " x " << c.amount;
}

kube::Pod pod(std::optional<std::string> name, std::vector<std::string> containers, bool with_spec = true) {
    kube::Pod p;
    p.metadata.name = std::move(name);
    if (with_spec) {
        p.pod_spec.emplace();
        for (auto& c : containers) p.pod_spec->containers.push_back(kube::Container{std::move(c)});
    }
    return p;
}

TEST(PodSelectorNames, ReplicasCollapseIntoTheirFirstContainerOtherwiseEveryPodIsListed) {
    std::vector<kube::Pod> pods = {
        pod("web-1", {"web", "sidecar"}), pod("web-2", {"web"}), pod("db-0", {"db"}),
        pod("web-3", {"web"}),            pod("bare", {}, false), pod(std::nullopt, {"job"}),
        pod("empty", {}),
    };
    EXPECT_EQ(pod_list_names(pods, true), (std::vector<std::string>{"web", "db", "", "job"}));
    EXPECT_EQ(pod_list_names(pods, false),
              (std::vector<std::string>{"web-1", "web-2", "db-0", "web-3", "bare", "", "empty"}));
    EXPECT_TRUE(pod_list_names({}, true).empty());
}

}  // namespace
}  // namespace corvane

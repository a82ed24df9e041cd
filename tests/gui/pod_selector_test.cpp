// The pod selector's state and message handling on real widgets, against the fake cluster API
// server: what each message lists, remembers and sends, and what a failing cluster leaves.

#include "gui_test.hpp"

#include "app/ui_source.hpp"
#include "fake_api_server.hpp"
#include "pod_selector/pod_list.hpp"
#include "pod_selector/pod_selector.hpp"
#include "pod_selector/pod_selector_sender.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using kube::testing::ConfigContext;
using kube::testing::FakeApiServer;
using kube::testing::TempDir;
using Names = std::vector<std::string>;

// HOME points at a fresh directory for the life of the object.
class ScratchHome {
public:
    // The old HOME, if it was set, is kept so that the destructor can put it back; if there was
    // none, HOME is unset again.
    ScratchHome() {
        if (const char* old = std::getenv("HOME")) old_ = old;
        setenv("HOME", dir_.path().c_str(), 1);
    }
    // The destructor body runs before `dir_` is destroyed, so HOME is restored while the scratch
    // folder still exists.
    ~ScratchHome() {
        if (old_) setenv("HOME", old_->c_str(), 1); else unsetenv("HOME");
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

// Same reading as the dialog test's helper, but for any tree model, including the filtered model
// of the view.
Names column_texts(const Glib::RefPtr<Gtk::TreeModel>& model, int column) {
    Names out;
    for (const auto& row : model->children()) {
        Glib::ustring text;
        row.get_value(column, text);
        out.push_back(text);
    }
    return out;
}

// The C call returns null when no row is active, which becomes nullopt, so a test can tell
// "nothing chosen" apart from an empty id.
std::optional<std::string> active_id(Gtk::ComboBox& combo) {
    const char* id = gtk_combo_box_get_active_id(combo.gobj());
    return id ? std::optional<std::string>(id) : std::nullopt;
}

// A context whose user has a client certificate (or no user entry at all).
ConfigContext context(const std::string& name, const std::string& server, bool with_user = true) {
    return ConfigContext{name, server, with_user, true, ""};
}

class PodSelectorTest : public ::testing::Test {
protected:
    // Four pods without owners go into "default" on the fixture's server. The kubeconfig is
    // written into the scratch HOME before the selector exists. Messages sent through the source
    // come back through route().
    void SetUp() override {
        for (const char* cmd : {"pod add default api-1 ready api", "pod add default web-a ready web",
                                "pod add default web-b ready web", "pod add default web-c ready web"})
            server.command(cmd);
        write_config({});
        // Every UI message sent through the source reaches route() when the main loop runs.
        source = std::make_unique<UiSource>([this](UiMessage msg) { route(std::move(msg)); });
        // Errors the selector reports are only collected here, so tests can count them without a
        // dialog popping up.
        selector = std::make_unique<PodSelector>(source->sender(),
                                                 [this](const std::string& text) { errors.push_back(text); });
    }
    // The selector was built with the source's sender, so it is destroyed first, while the source
    // still exists.
    void TearDown() override {
        selector.reset();
        source.reset();
    }

    // prod (the current context) on the fixture's server, a context whose user the file lacks,
    // one whose cluster refuses connections, then `extra`.
    void write_config(const std::vector<ConfigContext>& extra) {
        // The order here is the order the tests expect in the cluster combo: prod, nouser,
        // refused. Port 1 on the local host has no listener, so requests to "refused" fail.
        std::vector<ConfigContext> contexts = {context("prod", server.url()),
                                               context("nouser", server.url(), false),
                                               context("refused", "https://127.0.0.1:1")};
        contexts.insert(contexts.end(), extra.begin(), extra.end());
        write_kubeconfig(home.path(), contexts, "prod");
    }

    // Messages from the dialog go back into the selector, as they would in the application.
    // CreateTab requests are stored, and every other kind is dropped.
    void route(UiMessage msg) {
        if (auto* m = std::get_if<ui_msg::PodSelectorMsg>(&msg))
            selector->handle(std::move(m->msg));
        else if (auto* t = std::get_if<ui_msg::CreateTab>(&msg))
            tabs.push_back(std::move(t->tab));
    }

    // Runs the main loop until every queued message (and the requests it made) is handled.
    void settle() { test::pump_idle(30s); }
    // Each helper acts the way a user would and then settles, so its effects, and any requests
    // they start, are done before it returns.
    void send(PodSelectorMessage msg) {
        send_pod_selector_msg(source->sender(), std::move(msg));
        settle();
    }
    void choose_context(const std::string& name) {
        dialog().cluster_combo.set_active_id(name);
        settle();
    }
    void set_replicas(bool on) {
        dialog().include_replicas.set_active(on);
        settle();
    }
    void confirm() {
        dialog().ok.clicked();
        settle();
    }

    PodSelectorDialog& dialog() { return selector->dialog(); }
    Names pod_rows() { return column_texts(dialog().pod_store, pod_list_columns().name.index()); }
    Names checked() { return checked_pods(dialog().pod_store); }
    Names namespace_rows() { return column_texts(dialog().namespace_store, namespace_list_columns().name.index()); }
    // Clicks the "Add" cell of the shown row with that name.
    void toggle(const std::string& name) {
        // Works on the view's model, which may be filtered. The path is taken in that model, so a
        // click on a row that is shown under a filter toggles that row.
        auto* cell = dynamic_cast<Gtk::CellRendererToggle*>(dialog().pod_view.get_column(0)->get_first_cell());
        auto model = dialog().pod_view.get_model();
        auto rows = model->children();
        for (auto row = rows.begin(); row != rows.end(); ++row)
            if (Glib::ustring text; row->get_value(pod_list_columns().name.index(), text), text == name) {
                g_signal_emit_by_name(cell->gobj(), "toggled", model->get_path(row).to_string().c_str());
                return;
            }
        // A missing row is recorded as a failure, but the test keeps running.
        ADD_FAILURE() << "no row " << name;
    }
    // std::get throws if a tab's source is not a Kubernetes source. The full specs are kept in
    // `tabs_taken`, for checks on rules. `tabs` is cleared after the move because a moved-from
    // vector need not be empty.
    std::vector<KubernetesSource> take_tabs() {
        std::vector<KubernetesSource> out;
        for (auto& tab : tabs) out.push_back(std::get<KubernetesSource>(tab.source));
        tabs_taken = std::move(tabs);
        tabs.clear();
        return out;
    }
    std::vector<Highlighter> dialog_rules() { return std::get<std::vector<Highlighter>>(dialog().rules_view.get_highlighter()); }

    // Members are destroyed in reverse order, so HOME is restored last, after the server and
    // whatever is left of the selector and source.
    ScratchHome home;
    FakeApiServer server;
    std::unique_ptr<UiSource> source;
    std::unique_ptr<PodSelector> selector;
    std::vector<std::string> errors;  // what the error dialog would have shown
    std::vector<TabSpec> tabs;        // CreateTab sent, not taken yet
    std::vector<TabSpec> tabs_taken;  // those returned by the last take_tabs
};

TEST_F(PodSelectorTest, FirstShowListsTheCurrentContextAndShowingAgainListsThePodsAfresh) {
    send(pod_selector_msg::Show{});
    EXPECT_TRUE(dialog().window.get_visible());
    // Column 1 of the cluster combo holds the context names, in kubeconfig order. The current
    // context, "prod", is chosen without any click.
    EXPECT_EQ(column_texts(dialog().cluster_combo.get_model(), 1), (Names{"prod", "nouser", "refused"}));
    EXPECT_EQ(active_id(dialog().cluster_combo), "prod");
    // Without a click: the namespaces, "default" chosen, and its pods (by workload; these pods
    // have no owner, so each stands for itself).
    EXPECT_EQ(namespace_rows(), (Names{"default", "kube-system"}));
    EXPECT_EQ(active_id(dialog().namespace_combo), "default");
    EXPECT_EQ(selector->chosen_namespace(), "default");
    EXPECT_EQ(pod_rows(), (Names{"api-1", "web-a", "web-b", "web-c"}));
    EXPECT_TRUE(checked().empty());
    EXPECT_TRUE(errors.empty());

    // web-a is checked here so the test can see whether the check survives closing and showing the
    // dialog again.
    toggle("web-a");
    send(pod_selector_msg::Close{});
    EXPECT_FALSE(dialog().window.get_visible());
    // The recorded requests are read and thrown away here, so the count of one at the end covers
    // only what the second Show asked for.
    server.requests();
    server.command("pod add default cron-1 ready cron");
    server.command("pod remove default web-b");
    send(pod_selector_msg::Show{});
    EXPECT_TRUE(dialog().window.get_visible());
    EXPECT_EQ(active_id(dialog().cluster_combo), "prod");
    EXPECT_EQ(namespace_rows(), (Names{"default", "kube-system"}));
    EXPECT_EQ(active_id(dialog().namespace_combo), "default");
    // The pods as they are now, the checks kept; only the pods are asked for again.
    EXPECT_EQ(pod_rows(), (Names{"api-1", "cron-1", "web-a", "web-c"}));
    EXPECT_EQ(checked(), Names{"web-a"});
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PodSelectorTest, IncludeReplicasOpensWorkloadsAndKeepsChecksOfRowsListedAgain) {
    send(pod_selector_msg::Show{});
    // With replicas off, each pod is its own row. These pods have no owner, so the names match the
    // workload rows.
    set_replicas(false);
    EXPECT_EQ(pod_rows(), (Names{"api-1", "web-a", "web-b", "web-c"}));
    toggle("web-b");
    // Going back to workload rows lists web-b again under the same name, so it stays checked.
    set_replicas(true);
    EXPECT_EQ(checked(), Names{"web-b"});  // the same name listed again stays checked
    // With replicas on, the tab is opened by workload.
    confirm();
    auto opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].by_workload);  // the tab follows the workload, later replicas included
    EXPECT_EQ(opened[0].pods, Names{"web-b"});
}

TEST_F(PodSelectorTest, WorkloadRowsSumTheirPodsStatus) {
    // Helm-style deployments whose containers share a name, a prefix-sharing neighbour, a
    // crash-looping replica and a pod still creating its container.
    for (const char* cmd : {"pod add apps shop-cart-5d8f9c7b6-abcde ready app owner=ReplicaSet/shop-cart-5d8f9c7b6",
                            "pod add apps shop-cart-5d8f9c7b6-fghij crashloop app owner=ReplicaSet/shop-cart-5d8f9c7b6",
                            "pod add apps shop-pay-6c7d8e9f0-klmno ready app,istio-proxy owner=ReplicaSet/shop-pay-6c7d8e9f0",
                            "pod add apps shop-payhook-7a8b9c0d1-pqrst creating hook owner=ReplicaSet/shop-payhook-7a8b9c0d1",
                            "pod add apps db-0 notready db owner=StatefulSet/db"})
        server.command(cmd);
    // The "apps" pods are only listed once that namespace is chosen.
    send(pod_selector_msg::Show{});
    dialog().namespace_combo.set_active_id("apps");
    settle();
    // Owned pods are grouped under their owner's name, with the generated ReplicaSet suffix cut
    // off, so shop-cart-5d8f9c7b6 becomes "shop-cart" and db-0 becomes "db". Rows are sorted by
    // name.
    EXPECT_EQ(pod_rows(), (Names{"db", "shop-cart", "shop-pay", "shop-payhook"}));
    const auto& c = pod_list_columns();
    std::vector<Names> columns;
    for (const auto& row : dialog().pod_store->children())
        columns.push_back({row.get_value(c.ready), row.get_value(c.status), row.get_value(c.restarts).raw().substr(0, 1)});
    EXPECT_EQ(columns, (std::vector<Names>{{"0/1", "Running", "0"},
                                           {"1/2", "CrashLoopBackOff, Running", "1"},
                                           {"2/2", "Running", "0"},
                                           {"0/1", "ContainerCreating", "0"}}));
    toggle("shop-pay");
    confirm();
    // The fields are the pods, context, namespace, since seconds (600, from 10 minutes) and
    // by-workload flag.
    EXPECT_EQ(take_tabs(), (std::vector<KubernetesSource>{{{"shop-pay"}, "prod", "apps", 600, true}}));

    // With replicas off, the same namespace lists one row per pod, under its full name.
    set_replicas(false);
    EXPECT_EQ(pod_rows(), (Names{"db-0", "shop-cart-5d8f9c7b6-abcde", "shop-cart-5d8f9c7b6-fghij",
                                 "shop-pay-6c7d8e9f0-klmno", "shop-payhook-7a8b9c0d1-pqrst"}));
}

TEST_F(PodSelectorTest, FilterHidesRowsWhileTheirChecksStay) {
    send(pod_selector_msg::Show{});
    toggle("api-1");
    // The filter matches without regard to case: "WEB-" keeps the three web rows and hides api-1.
    dialog().pod_filter.set_text("WEB-");
    settle();
    EXPECT_EQ(column_texts(dialog().pod_view.get_model(), pod_list_columns().name.index()),
              (Names{"web-a", "web-b", "web-c"}));
    toggle("web-c");  // a click on a filtered row checks that row
    // api-1 was hidden but stays checked, so Confirm opens both it and web-c, in name order.
    confirm();
    EXPECT_EQ(take_tabs(), (std::vector<KubernetesSource>{{{"api-1"}, "prod", "default", 600, true},
                                                          {{"web-c"}, "prod", "default", 600, true}}));
    // Clearing the filter shows all four rows again.
    dialog().pod_filter.set_text("");
    settle();
    EXPECT_EQ(column_texts(dialog().pod_view.get_model(), pod_list_columns().name.index()).size(), 4u);
}

TEST_F(PodSelectorTest, ContainersLeftOutByNameStaySoAndGoToTheNewTabs) {
    // side-1 adds the container names api and istio-proxy. The container list holds each name
    // once, sorted, and every name is followed at first.
    server.command("pod add default side-1 ready api,istio-proxy");
    send(pod_selector_msg::Show{});
    const int follow = container_list_columns().follow.index();
    const int name = container_list_columns().name.index();
    EXPECT_EQ(column_texts(dialog().container_store, name), (Names{"api", "istio-proxy", "web"}));
    for (const auto& row : dialog().container_store->children()) EXPECT_TRUE(row.get_value(container_list_columns().follow));
    auto* cell = dynamic_cast<Gtk::CellRendererToggle*>(dialog().container_view.get_column(0)->get_first_cell());
    ASSERT_NE(cell, nullptr);
    // Path "1" in that sorted list is istio-proxy.
    g_signal_emit_by_name(cell->gobj(), "toggled", "1");  // istio-proxy
    toggle("side-1");
    confirm();
    auto opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].excluded_containers, Names{"istio-proxy"});

    // Listed again (the dialog shown again), it is still left out.
    send(pod_selector_msg::Show{});
    // After the dialog is listed again, the row of the same name is still unfollowed, and the next
    // tab leaves it out too.
    auto rows = dialog().container_store->children();
    ASSERT_EQ(rows.size(), 3u);
    bool follows_proxy = true;
    rows[1].get_value(follow, follows_proxy);
    EXPECT_FALSE(follows_proxy);
    confirm();
    EXPECT_EQ(take_tabs().at(0).excluded_containers, Names{"istio-proxy"});
}

TEST_F(PodSelectorTest, ConfirmOpensOneTabPerCheckedPodOrOneForThemAll) {
    send(pod_selector_msg::Show{});
    set_replicas(false);
    for (const char* pod : {"web-c", "api-1", "web-a"}) toggle(pod);

    // Three pods were checked in the order web-c, api-1, web-a. Confirm hides the dialog and opens
    // one tab for each, in name order. Each tab gets a copy of the dialog's rules.
    confirm();
    EXPECT_FALSE(dialog().window.get_visible());
    auto opened = take_tabs();
    ASSERT_EQ(opened.size(), 3u);
    const Names in_name_order = {"api-1", "web-a", "web-c"};
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i], (KubernetesSource{{in_name_order[i]}, "prod", "default", 600}));
        ASSERT_TRUE(tabs_taken[i].rules.has_value());
        EXPECT_EQ(*tabs_taken[i].rules, dialog_rules());
    }
    EXPECT_EQ(checked(), in_name_order);  // rows stay checked

    // With separate tabs off, one tab follows all checked pods, and its title joins the context,
    // namespace and pod names.
    dialog().separate_tabs.set_active(false);
    confirm();
    opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (KubernetesSource{in_name_order, "prod", "default", 600}));
    EXPECT_EQ(tab_title(opened[0]), "prod > default > api-1, web-a, web-c");

    // Toggling the three rows again unchecks them all. Confirm then still opens one tab, with an
    // empty pod list.
    for (const auto& pod : in_name_order) toggle(pod);
    confirm();
    opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);  // still one tab, following nothing
    EXPECT_EQ(opened[0], (KubernetesSource{{}, "prod", "default", 600}));
}

TEST_F(PodSelectorTest, SinceSecondsComeFromTheUnitAndTheTypedAmount) {
    send(pod_selector_msg::Show{});
    // Only api-1 is checked and separate tabs stay on, so every Confirm opens exactly one tab.
    toggle("api-1");
    const struct {
        const char* unit;    // nullptr: leave as is
        const char* amount;  // nullptr: leave as is
        std::uint32_t seconds;
    } cases[] = {
        {nullptr, nullptr, 600},  // 10 minutes from the start
        {"UNIT_HOURS", "2", 7200},
        {nullptr, "", 36000},     // a cleared amount counts as 10
        {"UNIT_MINUTES", "ten", 600},
        {"UNIT_HOURS", "4000000000", std::numeric_limits<std::uint32_t>::max()},  // held, not wrapped
    };
    // Each case keeps what the previous one set. The third case keeps hours from the second and
    // counts the cleared amount as 10: 10 * 3600 = 36000. "ten" is not a number, so it also counts
    // as 10: 10 * 60 = 600. 4000000000 hours is more than a 32-bit count of seconds can hold, so
    // the result stops at its maximum.
    for (const auto& c : cases) {
        if (c.unit) dialog().since_unit.set_active_id(c.unit);
        if (c.amount) dialog().since_amount.set_text(c.amount);
        confirm();
        auto opened = take_tabs();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].since_seconds, c.seconds) << (c.unit ? c.unit : "-") << " " << (c.amount ? c.amount : "-");
    }
}

TEST_F(PodSelectorTest, FailingContextIsReportedAndLeavesNothingOfThePreviousCluster) {
    send(pod_selector_msg::Show{});
    const struct {
        const char* context;
        const char* error;  // nullptr: any text
    } cases[] = {{"nouser", "unknown auth-info nouser"}, {"refused", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        // Every round starts again from prod with its four pods listed and web-a checked.
        choose_context("prod");
        ASSERT_EQ(pod_rows(), (Names{"api-1", "web-a", "web-b", "web-c"}));
        toggle("web-a");
        errors.clear();

        // Switching to the failing context reports one error. The failing context is still
        // recorded, but no namespace is chosen and no rows of prod remain.
        choose_context(c.context);
        ASSERT_EQ(errors.size(), 1u);
        if (c.error)
            EXPECT_EQ(errors[0], c.error);
        else
            EXPECT_FALSE(errors[0].empty());
        EXPECT_EQ(selector->context(), c.context);
        EXPECT_TRUE(namespace_rows().empty());
        EXPECT_TRUE(pod_rows().empty());
        EXPECT_EQ(selector->chosen_namespace(), std::nullopt);
        // The previous cluster's client is gone too: nothing is listed from it.
        set_replicas(false);
        // Turning replicas off and on asks for a new listing. It finds no rows and reports no
        // further error, so no client of prod is left to list them.
        set_replicas(true);
        EXPECT_TRUE(pod_rows().empty());
        confirm();
        EXPECT_TRUE(take_tabs().empty());
        EXPECT_EQ(errors.size(), 1u);
    }
}

TEST_F(PodSelectorTest, ClusterWithoutDefaultShowsOnlyItsOwnNamespacesAndPods) {
    // A second server without a "default" namespace, added to the kubeconfig as "nodefault".
    FakeApiServer other;
    other.command("ns remove default");
    other.command("pod add apps shop-1 ready shop");
    write_config({context("nodefault", other.url())});
    send(pod_selector_msg::Show{});
    toggle("web-a");

    choose_context("nodefault");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(namespace_rows(), (Names{"apps", "kube-system"}));
    // Without "default", no namespace is chosen, so no pods are listed and web-a from prod is not
    // offered.
    EXPECT_EQ(active_id(dialog().namespace_combo), std::nullopt);
    EXPECT_EQ(selector->chosen_namespace(), std::nullopt);
    EXPECT_TRUE(pod_rows().empty());
    // A namespace chosen for the previous cluster that arrives late is not taken for this one.
    send(pod_selector_msg::NamespaceSelected{"default"});
    // The late "default" choice is ignored, so Confirm opens nothing.
    EXPECT_EQ(selector->chosen_namespace(), std::nullopt);
    EXPECT_TRUE(pod_rows().empty());
    confirm();
    EXPECT_TRUE(take_tabs().empty());

    // Choosing a namespace that exists lists its pods, and Confirm names the new cluster.
    dialog().namespace_combo.set_active_id("apps");
    settle();
    EXPECT_EQ(pod_rows(), Names{"shop-1"});
    toggle("shop-1");
    confirm();
    EXPECT_EQ(take_tabs(), (std::vector<KubernetesSource>{{{"shop-1"}, "nodefault", "apps", 600, true}}));
}

TEST_F(PodSelectorTest, NamespaceWhosePodsCannotBeListedShowsNoRowsOfAnother) {
    // The server answers 403 to the pod listing of "kube-system" only, so the first Show in
    // "default" still succeeds.
    server.command("fail /api/v1/namespaces/kube-system/pods 403");
    send(pod_selector_msg::Show{});
    toggle("web-a");

    dialog().namespace_combo.set_active_id("kube-system");
    settle();
    // The error names the namespace and the status. The namespace stays chosen, but its rows are
    // empty, and web-a, checked in "default", is not opened.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Could not list the pods of namespace 'kube-system': 403 Forbidden")) << errors[0];
    EXPECT_EQ(selector->chosen_namespace(), "kube-system");
    EXPECT_TRUE(pod_rows().empty());
    confirm();
    EXPECT_TRUE(take_tabs().empty());  // one tab per checked pod, and none is checked

    // Choosing the namespace again lists its pods as they are now.
    server.command("fail clear");
    // A pod is added while the failure rule is cleared. Choosing "default" and then "kube-system"
    // again lists it.
    server.command("pod add kube-system dns-1 ready dns");
    dialog().namespace_combo.set_active_id("default");
    settle();
    dialog().namespace_combo.set_active_id("kube-system");
    settle();
    EXPECT_EQ(pod_rows(), Names{"dns-1"});
}

// Shown again, the dialog never offers the rows of an earlier listing: they go when the listing
// starts, a failed listing is reported, and the checks come back with the rows.
TEST_F(PodSelectorTest, ShownAgainItClearsTheRowsWhileListingAndReportsAFailedListing) {
    send(pod_selector_msg::Show{});
    toggle("web-a");
    send(pod_selector_msg::Close{});

    // Server answers are delayed, so a timer at 500 ms fires during the listing, inside send()'s
    // settling, and sees the dialog as it is then.
    server.command("slow 2");
    std::optional<Names> rows_while_listing;
    auto probe = Glib::signal_timeout().connect([&] {
        rows_while_listing = pod_rows();
        return false;
    }, 500);
    send(pod_selector_msg::Show{});
    probe.disconnect();
    server.command("slow 0");
    // The rows shown before are gone while the listing runs. Once it ends, all four are back and
    // web-a is checked again.
    EXPECT_EQ(rows_while_listing, Names{});
    EXPECT_EQ(pod_rows(), (Names{"api-1", "web-a", "web-b", "web-c"}));
    EXPECT_EQ(checked(), Names{"web-a"});
    EXPECT_TRUE(errors.empty());

    send(pod_selector_msg::Close{});
    server.command("fail /api/v1/namespaces/default/pods$ 0");  // connection closed unanswered
    send(pod_selector_msg::Show{});
    // The failed listing is reported once and leaves no rows, so nothing can be confirmed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Could not list the pods of namespace 'default': ")) << errors[0];
    EXPECT_TRUE(pod_rows().empty());
    confirm();
    EXPECT_TRUE(take_tabs().empty());

    server.command("fail clear");
    send(pod_selector_msg::Show{});
    // A successful listing after the failure brings back the check on web-a.
    EXPECT_EQ(checked(), Names{"web-a"});
}

TEST_F(PodSelectorTest, ClusterThatDoesNotAnswerEndsWithAnErrorWhileTheDialogStaysUsable) {
    FakeApiServer slow;
    // The server holds every answer for 60 s, so the namespace request can only end through the
    // client giving up.
    slow.command("slow 60");
    write_config({context("slow", slow.url())});
    send(pod_selector_msg::Show{});

    // The user acts while the namespaces are requested: the main loop keeps turning.
    std::optional<std::size_t> errors_while_waiting;
    // The timer at 300 ms acts while the request is still waiting. If the main loop were blocked,
    // it would not fire, and `errors_while_waiting` would stay empty.
    auto user = Glib::signal_timeout().connect([&] {
        errors_while_waiting = errors.size();
        dialog().separate_tabs.set_active(false);
        return false;
    }, 300);
    auto started = std::chrono::steady_clock::now();
    choose_context("slow");
    auto waited = std::chrono::steady_clock::now() - started;
    user.disconnect();

    // At 300 ms no error had arrived yet. The toggle made then is still in place after the
    // failure.
    EXPECT_EQ(errors_while_waiting, 0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    // The client gives up after 5 s; the server would have answered after 60.
    EXPECT_LT(waited, 15s);
    EXPECT_TRUE(namespace_rows().empty());
    EXPECT_TRUE(pod_rows().empty());
    EXPECT_FALSE(dialog().separate_tabs.get_active());
}

TEST_F(PodSelectorTest, RulesEditedInTheDialogGoToTheNewTabsAndStay) {
    send(pod_selector_msg::Show{});
    set_replicas(false);
    toggle("api-1");
    toggle("web-a");

    // One new rule is added and "Warning" is removed from the three defaults, so three rules
    // remain, and the new one is last.
    Highlighter orders;
    orders.id = new_rule_id();
    orders.name = "Orders";
    orders.regex = "order-[0-9]+";
    orders.color = "rgb(0,0,255)";
    dialog().rules_view.add(orders);
    for (const auto& rule : dialog_rules())
        if (rule.name == "Warning") dialog().rules_view.remove(rule.id_text());
    auto edited = dialog_rules();
    ASSERT_EQ(edited.size(), 3u);
    ASSERT_EQ(edited.back(), orders);

    confirm();
    // Two pods are checked and separate tabs are on, so two tabs open, each with the edited rules.
    ASSERT_EQ(take_tabs().size(), 2u);
    for (const auto& tab : tabs_taken) EXPECT_EQ(tab.rules, edited);

    send(pod_selector_msg::Show{});
    // Showing the dialog again keeps the edited rules, not the defaults.
    EXPECT_EQ(dialog_rules(), edited);
}

}  // namespace
}  // namespace corvane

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
class TempHome {
public:
    TempHome() {
        if (const char* old = std::getenv("HOME")) old_ = old;
        setenv("HOME", dir_.path().c_str(), 1);
    }
    ~TempHome() {
        if (old_) setenv("HOME", old_->c_str(), 1); else unsetenv("HOME");
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

Names column_texts(const Glib::RefPtr<Gtk::TreeModel>& model, int column) {
    Names out;
    for (const auto& row : model->children()) {
        Glib::ustring text;
        row.get_value(column, text);
        out.push_back(text);
    }
    return out;
}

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
    void SetUp() override {
        for (const char* cmd : {"pod add default api-1 ready api", "pod add default web-a ready web",
                                "pod add default web-b ready web", "pod add default web-c ready web"})
            server.command(cmd);
        write_config({});
        source = std::make_unique<UiSource>([this](UiMessage msg) { route(std::move(msg)); });
        selector = std::make_unique<PodSelector>(source->sender(),
                                                 [this](const std::string& text) { errors.push_back(text); });
    }
    void TearDown() override {
        selector.reset();
        source.reset();
    }

    // prod (the current context) on the fixture's server, a context whose user the file lacks,
    // one whose cluster refuses connections, then `extra`.
    void write_config(const std::vector<ConfigContext>& extra) {
        std::vector<ConfigContext> contexts = {context("prod", server.url()),
                                               context("nouser", server.url(), false),
                                               context("refused", "https://127.0.0.1:1")};
        contexts.insert(contexts.end(), extra.begin(), extra.end());
        write_kubeconfig(home.path(), contexts, "prod");
    }

    void route(UiMessage msg) {
        if (auto* m = std::get_if<ui_msg::PodSelectorMsg>(&msg))
            selector->handle(std::move(m->msg));
        else if (auto* t = std::get_if<ui_msg::CreateTab>(&msg))
            tabs.push_back(std::move(t->tab));
    }

    // Runs the main loop until every queued message (and the requests it made) is handled.
    void settle() { test::pump_idle(30s); }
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
    // Clicks the "Add" cell of the row with that name.
    void toggle(const std::string& name) {
        auto* cell = dynamic_cast<Gtk::CellRendererToggle*>(dialog().pod_view.get_column(0)->get_first_cell());
        auto rows = dialog().pod_store->children();
        for (auto row = rows.begin(); row != rows.end(); ++row)
            if (row->get_value(pod_list_columns().name) == name) {
                g_signal_emit_by_name(cell->gobj(), "toggled", dialog().pod_store->get_path(row).to_string().c_str());
                return;
            }
        ADD_FAILURE() << "no row " << name;
    }
    std::vector<KubernetesSource> take_tabs() {
        std::vector<KubernetesSource> out;
        for (auto& tab : tabs) out.push_back(std::get<KubernetesSource>(tab.source));
        tabs_taken = std::move(tabs);
        tabs.clear();
        return out;
    }
    std::vector<Highlighter> dialog_rules() { return std::get<std::vector<Highlighter>>(dialog().rules_view.get_highlighter()); }

    TempHome home;
    FakeApiServer server;
    std::unique_ptr<UiSource> source;
    std::unique_ptr<PodSelector> selector;
    std::vector<std::string> errors;  // what the error dialog would have shown
    std::vector<TabSpec> tabs;        // CreateTab sent, not taken yet
    std::vector<TabSpec> tabs_taken;  // those returned by the last take_tabs
};

TEST_F(PodSelectorTest, FirstShowListsTheCurrentContextAndShowingAgainKeepsEverything) {
    send(pod_selector_msg::Show{});
    EXPECT_TRUE(dialog().window.get_visible());
    EXPECT_EQ(column_texts(dialog().cluster_combo.get_model(), 1), (Names{"prod", "nouser", "refused"}));
    EXPECT_EQ(active_id(dialog().cluster_combo), "prod");
    // Without a click: the namespaces, "default" chosen, and its pods (by first container).
    EXPECT_EQ(namespace_rows(), (Names{"default", "kube-system"}));
    EXPECT_EQ(active_id(dialog().namespace_combo), "default");
    EXPECT_EQ(selector->chosen_namespace(), "default");
    EXPECT_EQ(pod_rows(), (Names{"api", "web"}));
    EXPECT_TRUE(checked().empty());
    EXPECT_TRUE(errors.empty());

    toggle("web");
    send(pod_selector_msg::Close{});
    EXPECT_FALSE(dialog().window.get_visible());
    server.requests();
    send(pod_selector_msg::Show{});
    EXPECT_TRUE(dialog().window.get_visible());
    EXPECT_EQ(active_id(dialog().cluster_combo), "prod");
    EXPECT_EQ(namespace_rows(), (Names{"default", "kube-system"}));
    EXPECT_EQ(active_id(dialog().namespace_combo), "default");
    EXPECT_EQ(pod_rows(), (Names{"api", "web"}));
    EXPECT_EQ(checked(), Names{"web"});
    EXPECT_TRUE(server.requests().empty()) << "showing again asks the cluster nothing";
}

TEST_F(PodSelectorTest, IncludeReplicasListsFirstContainersOnceOtherwiseEveryPod) {
    send(pod_selector_msg::Show{});
    EXPECT_EQ(pod_rows(), (Names{"api", "web"}));  // web-a, web-b and web-c run the container web
    set_replicas(false);
    EXPECT_EQ(pod_rows(), (Names{"api-1", "web-a", "web-b", "web-c"}));
    toggle("web-b");
    set_replicas(true);
    EXPECT_EQ(pod_rows(), (Names{"api", "web"}));
    EXPECT_TRUE(checked().empty());  // every listing starts unchecked
}

TEST_F(PodSelectorTest, ConfirmOpensOneTabPerCheckedPodOrOneForThemAll) {
    send(pod_selector_msg::Show{});
    set_replicas(false);
    for (const char* pod : {"web-c", "api-1", "web-a"}) toggle(pod);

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

    dialog().separate_tabs.set_active(false);
    confirm();
    opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (KubernetesSource{in_name_order, "prod", "default", 600}));
    EXPECT_EQ(tab_title(opened[0]), "prod > default > api-1, web-a, web-c");

    for (const auto& pod : in_name_order) toggle(pod);
    confirm();
    opened = take_tabs();
    ASSERT_EQ(opened.size(), 1u);  // still one tab, following nothing
    EXPECT_EQ(opened[0], (KubernetesSource{{}, "prod", "default", 600}));
}

TEST_F(PodSelectorTest, SinceSecondsComeFromTheUnitAndTheTypedAmount) {
    send(pod_selector_msg::Show{});
    toggle("api");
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
        choose_context("prod");
        ASSERT_EQ(pod_rows(), (Names{"api", "web"}));
        toggle("web");
        errors.clear();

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
        set_replicas(true);
        EXPECT_TRUE(pod_rows().empty());
        confirm();
        EXPECT_TRUE(take_tabs().empty());
        EXPECT_EQ(errors.size(), 1u);
    }
}

TEST_F(PodSelectorTest, ClusterWithoutDefaultShowsOnlyItsOwnNamespacesAndPods) {
    FakeApiServer other;
    other.command("ns remove default");
    other.command("pod add apps shop-1 ready shop");
    write_config({context("nodefault", other.url())});
    send(pod_selector_msg::Show{});
    toggle("web");

    choose_context("nodefault");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(namespace_rows(), (Names{"apps", "kube-system"}));
    EXPECT_EQ(active_id(dialog().namespace_combo), std::nullopt);
    EXPECT_EQ(selector->chosen_namespace(), std::nullopt);
    EXPECT_TRUE(pod_rows().empty());
    // A namespace chosen for the previous cluster that arrives late is not taken for this one.
    send(pod_selector_msg::NamespaceSelected{"default"});
    EXPECT_EQ(selector->chosen_namespace(), std::nullopt);
    EXPECT_TRUE(pod_rows().empty());
    confirm();
    EXPECT_TRUE(take_tabs().empty());

    dialog().namespace_combo.set_active_id("apps");
    settle();
    EXPECT_EQ(pod_rows(), Names{"shop"});
    toggle("shop");
    confirm();
    EXPECT_EQ(take_tabs(), (std::vector<KubernetesSource>{{{"shop"}, "nodefault", "apps", 600}}));
}

TEST_F(PodSelectorTest, NamespaceWhosePodsCannotBeListedShowsNoRowsOfAnother) {
    server.command("fail /api/v1/namespaces/kube-system/pods 403");
    send(pod_selector_msg::Show{});
    toggle("web");

    dialog().namespace_combo.set_active_id("kube-system");
    settle();
    EXPECT_TRUE(errors.empty());  // a failed pod listing is only logged
    EXPECT_EQ(selector->chosen_namespace(), "kube-system");
    EXPECT_TRUE(pod_rows().empty());
    confirm();
    EXPECT_TRUE(take_tabs().empty());  // one tab per checked pod, and none is checked

    // Choosing the namespace again lists its pods as they are now.
    server.command("fail clear");
    server.command("pod add kube-system dns-1 ready dns");
    dialog().namespace_combo.set_active_id("default");
    settle();
    dialog().namespace_combo.set_active_id("kube-system");
    settle();
    EXPECT_EQ(pod_rows(), Names{"dns"});
}

TEST_F(PodSelectorTest, ClusterThatDoesNotAnswerEndsWithAnErrorWhileTheDialogStaysUsable) {
    FakeApiServer slow;
    slow.command("slow 60");
    write_config({context("slow", slow.url())});
    send(pod_selector_msg::Show{});

    // The user acts while the namespaces are requested: the main loop keeps turning.
    std::optional<std::size_t> errors_while_waiting;
    auto user = Glib::signal_timeout().connect([&] {
        errors_while_waiting = errors.size();
        dialog().separate_tabs.set_active(false);
        return false;
    }, 300);
    auto started = std::chrono::steady_clock::now();
    choose_context("slow");
    auto waited = std::chrono::steady_clock::now() - started;
    user.disconnect();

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
    ASSERT_EQ(take_tabs().size(), 2u);
    for (const auto& tab : tabs_taken) EXPECT_EQ(tab.rules, edited);

    send(pod_selector_msg::Show{});
    EXPECT_EQ(dialog_rules(), edited);
}

}  // namespace
}  // namespace corvane

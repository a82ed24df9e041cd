// The window shown while a credential plugin runs during a cluster request that the main thread
// waits for: what the plugin prints on standard error appears as it comes (a device-code login
// prints its instructions there), and Cancel ends the run with an error that says so.

#include "gui_test.hpp"

#include "fake_api_server.hpp"
#include "kube/api/kube_client.hpp"
#include "pod_selector/blocking_run.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <fstream>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using kube::testing::error_of;
using kube::testing::ok;
using kube::testing::TempDir;

constexpr const char* TITLE = "Waiting for the credential plugin";

Gtk::Window* progress_window() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->get_title() == TITLE && w->get_visible()) return w;
    return nullptr;
}

// The first descendant of type T.
template <typename T>
T* find_child(Gtk::Widget* widget) {
    if (auto* found = dynamic_cast<T*>(widget)) return found;
    if (auto* container = dynamic_cast<Gtk::Container*>(widget))
        for (Gtk::Widget* child : container->get_children())
            if (T* found = find_child<T>(child)) return found;
    return nullptr;
}

std::string shown_output(Gtk::Window* window) {
    auto* view = find_child<Gtk::TextView>(window);
    return view ? std::string(view->get_buffer()->get_text()) : std::string();
}

TEST(PluginProgressWindowTest, ShowsThePluginsOutputAsItComesAndCancelEndsTheRun) {
    TempDir dir;
    kube::KubeContext context;
    context.name = "cloud";
    context.cluster.server = boost::urls::url("https://127.0.0.1:1/");  // never reached
    kube::ExecConfig exec;
    exec.command = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/plugins/device_login.sh";
    exec.args = {dir.path().string()};
    exec.api_version = "client.authentication.k8s.io/v1";
    context.user.exec = exec;
    kube::ClientOptions options;
    options.plugin_time_limit = 120s;  // only if Cancel were lost
    auto client = ok(kube::KubeClient::with_options(context, options));

    // Acts as the user while the main thread waits in the nested loop.
    enum class Step { instructions, second_line, cancelled } step = Step::instructions;
    std::string first_shown, second_shown;
    auto user = Glib::signal_timeout().connect([&] {
        Gtk::Window* window = progress_window();
        if (!window) return true;
        std::string shown = shown_output(window);
        if (step == Step::instructions && shown.find("enter the code FAKE-CODE") != std::string::npos) {
            first_shown = shown;
            std::ofstream(dir.path() / "next") << "";
            step = Step::second_line;
        } else if (step == Step::second_line && shown.find("Still waiting") != std::string::npos) {
            second_shown = shown;
            find_child<Gtk::Button>(window)->clicked();
            step = Step::cancelled;
            return false;
        }
        return true;
    }, 20);
    auto result = blocking_run(client.get_namespaces());
    user.disconnect();

    EXPECT_EQ(step, Step::cancelled);
    EXPECT_EQ(first_shown.find("Still waiting"), std::string::npos) << "the first line came alone";
    EXPECT_NE(second_shown.find("FAKE-CODE"), std::string::npos);
    std::string error = error_of(result);
    EXPECT_NE(error.find("device_login.sh\" was cancelled"), std::string::npos) << error;
    test::pump_idle();
    EXPECT_EQ(progress_window(), nullptr);
}

}  // namespace
}  // namespace corvane

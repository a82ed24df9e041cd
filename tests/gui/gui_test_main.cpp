// main() of the GUI tests: GTK on the display given by DISPLAY, no session bus, no
// accessibility bridge, no animations, an in-memory settings backend; criticals are fatal.

#include "gui_test.hpp"

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace corvane::test {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        if (!gtk_events_pending()) {
            // Nothing ready: wait briefly for sources such as the UI channel or timers.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        } else {
            gtk_main_iteration_do(FALSE);
        }
    }
    return true;
}

void pump_idle(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
}

Pixel pixel(GtkWidget* widget, double x, double y) {
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto* p = reinterpret_cast<const std::uint32_t*>(data + static_cast<int>(y) * cairo_image_surface_get_stride(surface)) +
                    static_cast<int>(x);
    Pixel out{static_cast<int>((*p >> 16) & 0xff), static_cast<int>((*p >> 8) & 0xff), static_cast<int>(*p & 0xff)};
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace corvane::test

namespace {

// The program's configuration, state and cache folders (and the toolkit's data folder, where file
// choosers note recent files) point into a folder of this run, removed at its end: no test reads
// or writes the user's own.
class ScratchXdgDirs {
public:
    ScratchXdgDirs() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-gui-xdg-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            perror("GUI tests: no scratch folder for the XDG directories");
            std::exit(1);
        }
        root_ = tmpl;
        const std::pair<const char*, const char*> dirs[] = {
            {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"},
            {"XDG_DATA_HOME", "data"}};
        for (const auto& [variable, folder] : dirs) setenv(variable, (root_ / folder).c_str(), 1);
    }
    ~ScratchXdgDirs() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
    ScratchXdgDirs xdg_dirs;
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_BACKEND", "x11", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery at build time lists the tests without a display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!gtk_init_check(nullptr, nullptr)) {
        fprintf(stderr, "GUI tests need an X display (DISPLAY=%s)\n", getenv("DISPLAY"));
        return 1;
    }
    // Any critical of the toolkit stops the run (as G_DEBUG=fatal-criticals does), so that it
    // fails the test that caused it.
    g_log_set_always_fatal(GLogLevelFlags(g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK)) |
                                          G_LOG_LEVEL_CRITICAL));
    Gtk::Main::init_gtkmm_internals();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);

    corvane::runtime::Runtime rt(2);
    corvane::runtime::set_current(&rt);
    int rc = RUN_ALL_TESTS();
    corvane::runtime::set_current(nullptr);
    rt.shutdown();
    return rc;
}

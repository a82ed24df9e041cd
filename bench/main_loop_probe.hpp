#pragma once
// Measuring a GTK program from inside: runs the main loop until a condition holds and records
// how long each iteration kept the loop busy (the stalls a user feels) and the resident memory.

#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::bench {

using Clock = std::chrono::steady_clock;

struct Figures {
    double total_s = 0;
    double worst_ms = 0;
    double rss_mb = 0;
    // Processor time of the whole process and of the main thread meanwhile: on a machine shared
    // with other work they vary far less than the wall time.
    double cpu_s = 0;
    double main_cpu_s = 0;
    // Iterations over 50 ms: when (s), how long (ms) and how much of it the main thread ran (ms).
    // A stall that ran for a fraction of its time waited: for a processor, or for the display.
    struct Stall {
        double at_s, ms, cpu_ms;
    };
    std::vector<Stall> stalls;
};

// Time spent waiting in poll() during the current iteration: busy time = iteration - poll.
inline Clock::duration g_poll_time{};
inline gint timed_poll(GPollFD* fds, guint n, gint timeout) {
    auto start = Clock::now();
    gint rc = g_poll(fds, n, timeout);
    g_poll_time += Clock::now() - start;
    return rc;
}

inline double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double rss_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Runs the main loop until `done` holds and nothing is left to do (layout included); with
// `settle` false, as soon as `done` holds.
inline Figures run_until(const std::function<bool()>& done, bool settle = true) {
    GMainContext* context = g_main_context_default();
    g_main_context_set_poll_func(context, timed_poll);
    Figures f;
    auto start = Clock::now();
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double main_cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (;;) {
        bool finished = done() && (!settle || !g_main_context_pending(context));
        if (finished) break;
        g_poll_time = {};
        auto t0 = Clock::now();
        const double iteration_cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        g_main_context_iteration(context, TRUE);
        auto busy = Clock::now() - t0 - g_poll_time;
        double ms = std::chrono::duration<double, std::milli>(busy).count();
        f.worst_ms = std::max(f.worst_ms, ms);
        if (ms > 50)
            f.stalls.push_back({std::chrono::duration<double>(t0 - start).count(), ms,
                                (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - iteration_cpu0) * 1e3});
    }
    f.total_s = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu_s = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    f.main_cpu_s = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_cpu0;
    f.rss_mb = rss_mb();
    return f;
}

// The toolkit as the program sets it up, without accessibility or settings daemons.
inline bool init_toolkit() {
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "needs an X display\n");
        return false;
    }
    Gtk::Main::init_gtkmm_internals();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE,
                 nullptr);
    return true;
}

}  // namespace corvane::bench

#include "app/stall_report.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

namespace {

gint64 g_threshold_us = 0;
gint64 g_poll_returned_us = 0;  // when the last poll returned: the iteration's work starts there

// Time between the end of one poll and the start of the next is the work of one iteration.
gint timed_poll(GPollFD* fds, guint n, gint timeout) {
    const gint64 now = g_get_monotonic_time();
    if (g_poll_returned_us > 0 && now - g_poll_returned_us > g_threshold_us)
        std::fprintf(stderr, "corvane: main loop busy for %lld ms\n",
                     static_cast<long long>((now - g_poll_returned_us) / 1000));
    const gint rc = g_poll(fds, n, timeout);
    g_poll_returned_us = g_get_monotonic_time();
    return rc;
}

}  // namespace

void report_stalls_if_asked() {
    const char* value = std::getenv("CORVANE_REPORT_STALLS");
    if (value == nullptr) return;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (end == value || ms <= 0) return;
    g_threshold_us = ms * 1000;
    g_main_context_set_poll_func(g_main_context_default(), timed_poll);
}

}  // namespace corvane

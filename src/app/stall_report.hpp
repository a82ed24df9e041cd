#pragma once
// A diagnostic for the program's responsiveness: with CORVANE_REPORT_STALLS=MS in the
// environment, every main-loop iteration that keeps the loop busy for longer than MS
// milliseconds is written to standard error ("corvane: main loop busy for 73 ms"). The
// benchmarks that drive the real program read it.

namespace corvane {

// Installs the report on the default main context when the environment asks for it.
void report_stalls_if_asked();

}  // namespace corvane

#pragma once

#include <string>
#include <vector>

namespace corvane {

// The program's main body on the main thread: logging, the GTK application and its run.
// `args` are the process arguments, program path first; the toolkit never sees them.
void int_main(const std::vector<std::string>& args);

}  // namespace corvane

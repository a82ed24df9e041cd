// Entry point: the task runtime first, then the program's main body on this thread, then
// the runtime's shutdown, which cancels every task still running.

#include "app/int_main.hpp"
#include "runtime/fatal.hpp"
#include "runtime/runtime.hpp"

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace corvane;
    std::unique_ptr<runtime::Runtime> rt;
    try {
        rt = std::make_unique<runtime::Runtime>(runtime::worker_count());
    } catch (const std::exception& e) {
        fatal(std::string("Could not init scheduler: ") + e.what());
    }
    runtime::set_current(rt.get());

    int_main(std::vector<std::string>(argv, argv + argc));

    runtime::set_current(nullptr);
    rt->shutdown();
    return 0;
}

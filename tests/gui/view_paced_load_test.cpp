// A big file loads at the pace of the view: each full chunk is followed by the next as soon as
// the tab has inserted the previous one, whatever the cycle of the task.

#include "view_tab_harness.hpp"

#include "app/open_log_reader.hpp"

#include <filesystem>
#include <fstream>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

TEST(ViewPacedLoad, ABigFileLoadsWholeWithoutWaitingOutTheCycle) {
    auto path = std::filesystem::temp_directory_path() / "corvane_paced_load_test.log";
    std::string content;
    for (int i = 0; content.size() < 3 * READ_CHUNK_LIMIT; ++i)
        content += "2024-01-01 line " + std::to_string(i) + (i % 97 ? " INFO ok\n" : " ERROR failed\n");
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = task_on_runtime();
    options.period = std::chrono::hours(1);  // only the view's pace can bring more than one chunk
    TabHarness h(std::nullopt, options, path.string());
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text().size() == content.size();
    }, 60s)) << h.text().size() << " of " << content.size();
    EXPECT_EQ(h.text(), content);
    h.close();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace corvane::test

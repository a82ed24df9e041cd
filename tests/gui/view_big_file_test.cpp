// A big file opens at its end and says so; a tab that falls behind its file says so; either
// offers to start over, and what the bar says follows what the task tells the tab.

#include "view_tab_harness.hpp"

#include "ingest/log_file_reader.hpp"
#include "view/size_text.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

std::size_t errors_in(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("ERROR", at)) != std::string::npos; at += 5) ++count;
    return count;
}

TEST(ViewBigFile, ShowsTheLastWindowThenTheWholeFileOnRequestCountingEachLineOnce) {
    constexpr std::uint64_t WINDOW = 64 * 1024;
    auto path = std::filesystem::temp_directory_path() / "corvane_big_file_test.log";
    std::string content;
    for (int i = 0; content.size() < 3 * WINDOW; ++i)
        content += "2024-01-01 line " + std::to_string(i) + (i % 10 ? " INFO ok\n" : " ERROR failed\n");
    std::ofstream(path, std::ios::binary) << content;
    std::size_t start = content.size() - WINDOW;
    while (content[start - 1] != '\n') ++start;

    LogView::Options options;
    options.open_reader = [](const LogSource& source) -> ReaderOrError {
        auto opened = LogFileReader::open(std::get<FileSource>(source).path, RestartAt::LastWindow, WINDOW);
        if (auto* error = std::get_if<Error>(&opened)) return *error;
        return std::unique_ptr<LogReader>(std::move(std::get<0>(opened)));
    };
    options.start_task = task_on_runtime();
    options.period = 20ms;
    Highlighter errors = rule("errors", "ERROR");
    TabHarness h(std::vector<Highlighter>{errors}, options, path.string());
    auto count = [&] { return h.toolbar().get_cnt(*h.toolbar().get_rule_iter(errors.id_text())); };

    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text().size() >= content.size() - start && h.tab().info_bar().shown();
    }, 30s));
    EXPECT_TRUE(h.text() == content.substr(start)) << "not exactly the lines of the last window";
    TabInfoBar& bar = h.tab().info_bar();
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_INFO);
    EXPECT_EQ(bar.text(), "Showing the last " + size_text(content.size() - start) + " of " + size_text(content.size()));
    EXPECT_EQ(bar.button_labels(), std::vector<std::string>{"_Load whole file"});
    EXPECT_EQ(count(), static_cast<int>(errors_in(content.substr(start))));

    bar.click("_Load whole file");
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text().size() >= content.size();
    }, 30s));
    EXPECT_TRUE(h.text() == content) << "not the whole file once";
    EXPECT_FALSE(bar.shown());
    EXPECT_EQ(count(), static_cast<int>(errors_in(content)));
    h.close();
    std::filesystem::remove(path);
}

TEST(ViewBigFile, TheBarSaysTheMostImportantOfErrorBacklogAndWindow) {
    TabHarness h;
    TabInfoBar& bar = h.tab().info_bar();
    auto text_msg = [](TextViewMessage msg) { return TabMessage(tab_msg::TextViewMsg{std::move(msg)}); };

    h.handle(text_msg(text_view_msg::Window{4 * 1024 * 1024, 1288490189}));
    EXPECT_EQ(bar.text(), "Showing the last 4.0 MiB of 1.2 GiB");

    h.handle(text_msg(text_view_msg::Behind{312'000'000}));
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_WARNING);
    EXPECT_EQ(bar.text(), "312 MB behind the end of the file");
    EXPECT_EQ(bar.button_labels(), std::vector<std::string>{"_Jump to end"});
    bar.click("_Jump to end");
    h.deliver();
    EXPECT_EQ(h.take_restart(), RestartAt::LastWindow);

    h.handle(text_msg(text_view_msg::ReadFailed{"Input/output error"}));
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_ERROR);
    EXPECT_EQ(bar.text(), "Could not read /nonexistent/corvane-test.log: Input/output error");
    EXPECT_TRUE(bar.button_labels().empty());
    h.handle(text_msg(text_view_msg::ReadRecovered{}));
    EXPECT_EQ(bar.text(), "312 MB behind the end of the file");
    h.handle(text_msg(text_view_msg::Behind{0}));
    EXPECT_EQ(bar.text(), "Showing the last 4.0 MiB of 1.2 GiB");
    bar.click("_Load whole file");
    h.deliver();
    EXPECT_EQ(h.take_restart(), RestartAt::Beginning);

    h.handle(text_msg(text_view_msg::ClearText{}));
    EXPECT_FALSE(bar.shown());
}

TEST(SizeText, BinaryUnitsWithOneDecimalAndWholeMegabytes) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"}, {1, "1 byte"}, {1023, "1023 bytes"}, {1024, "1.0 KiB"},
        {4 * 1024 * 1024, "4.0 MiB"}, {1024 * 1024 - 1, "1.0 MiB"}, {1288490189, "1.2 GiB"},
    };
    for (auto [bytes, text] : sizes) EXPECT_EQ(size_text(bytes), text) << bytes;
    EXPECT_EQ(megabytes_text(312'000'000), "312 MB");
    EXPECT_EQ(megabytes_text(4'400'000), "4 MB");
}

}  // namespace
}  // namespace corvane::test

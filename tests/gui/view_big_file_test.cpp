// A big file opens on its last lines and reads back to its start, saying how far it got; a tab
// that falls behind its file says so and offers to start over at its end; what the bar says
// follows what the task tells the tab.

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

TEST(ViewBigFile, OpensOnItsLastLinesThenReadsBackToItsStartCountingEachLineOnce) {
    constexpr std::uint64_t WINDOW = 64 * 1024;
    auto path = std::filesystem::temp_directory_path() / "corvane_big_file_test.log";
    std::string content;
    for (int i = 0; content.size() < 3 * LogFileReader::CHUNK_LIMIT; ++i)
        content += "2024-01-01 line " + std::to_string(i) + (i % 10 ? " INFO ok\n" : " ERROR failed\n");
    std::ofstream(path, std::ios::binary) << content;
    const auto lines = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));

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
    const TextStore& store = h.text_view().store();

    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return store.origin().has_value() && h.text().size() >= content.size();
    }, 30s));
    EXPECT_TRUE(h.text() == content) << "not the whole file once";
    EXPECT_EQ(count(), static_cast<int>(errors_in(content)));
    EXPECT_FALSE(h.tab().info_bar().shown());
    // Its last lines stayed in view while the lines before came in (once the text area has its
    // size again: the progress bar just went away); the numbers count from the file's first line.
    EXPECT_TRUE(pump_until([&] { return h.text_view().at_end(); }, 2s));
    EXPECT_EQ(store.line_number(store.end_line() - 1), lines);
    EXPECT_EQ(store.line_number(store.first_line()), 1u);
    h.close();
    std::filesystem::remove(path);
}

TEST(ViewBigFile, TheBarSaysTheMostImportantOfErrorBacklogAndProgress) {
    TabHarness h;
    TabInfoBar& bar = h.tab().info_bar();
    auto text_msg = [](TextViewMessage msg) { return TabMessage(tab_msg::TextViewMsg{std::move(msg)}); };

    h.handle(text_msg(text_view_msg::Window{858'993'459, 1288490189}));
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_INFO);
    EXPECT_EQ(bar.text(), "Reading 0.8 of 1.2 GiB");
    EXPECT_NEAR(bar.progress().value_or(0), 0.667, 0.001);
    EXPECT_TRUE(bar.button_labels().empty());

    h.handle(text_msg(text_view_msg::Behind{312'000'000}));
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_WARNING);
    EXPECT_EQ(bar.text(), "312 MB behind the end of the file");
    EXPECT_EQ(bar.progress(), std::nullopt);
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
    EXPECT_EQ(bar.text(), "Reading 0.8 of 1.2 GiB");
    // A stream's text that cannot be written to disk stays in memory, and the bar says so.
    h.handle(text_msg(text_view_msg::KeptInMemory{"No space left on device"}));
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_WARNING);
    EXPECT_EQ(bar.text(), "New lines are kept in memory, not on disk: No space left on device");
    h.handle(text_msg(text_view_msg::KeptInMemory{""}));
    EXPECT_EQ(bar.text(), "Reading 0.8 of 1.2 GiB");
    // The text reaches the start: nothing more to say.
    h.handle(text_msg(text_view_msg::Window{1288490189, 1288490189}));
    EXPECT_FALSE(bar.shown());
    h.handle(text_msg(text_view_msg::Window{858'993'459, 1288490189}));
    EXPECT_TRUE(bar.shown());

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
    // A part of a size, in the size's unit.
    EXPECT_EQ(size_of_text(3'435'973'837, 10'737'418'240), "3.2 of 10.0 GiB");
    EXPECT_EQ(size_of_text(0, 1288490189), "0.0 of 1.2 GiB");
    EXPECT_EQ(size_of_text(500, 1000), "500 of 1000 bytes");
    EXPECT_EQ(size_and_lines_text(1288490189, 12'779'054), "1.2 GiB, 12,779,054 lines");
    EXPECT_EQ(size_and_lines_text(2, 1), "2 bytes, 1 line");
}

}  // namespace
}  // namespace corvane::test

// A file with older rotated files beside it: the tab offers them in its message bar, and the
// button shows the whole set in the tab, oldest first, which the session then keeps.

#include "view_tab_harness.hpp"

#include "app/open_log_reader.hpp"

#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a complete gzip stream with one deflate call: 16 + MAX_WBITS asks zlib for a gzip wrapper
// rather than a zlib one, and the output buffer is sized from deflateBound with room to spare so
// Z_FINISH can finish in that single call.
std::string gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the count of bytes deflate wrote, so the unused tail of the buffer is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each test gets a fresh folder with three files: a gzipped "app.log.2.gz", a plain "app.log.1"
// and the current "app.log". The higher number holds the older text, which gives the oldest-first
// order the tests expect.
struct RotatedDir {
    fs::path dir = fs::temp_directory_path() / "corvane_rotated_set_test";
    fs::path log = dir / "app.log";
    RotatedDir() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "app.log.2.gz", std::ios::binary) << gzip("oldest\n");
        std::ofstream(dir / "app.log.1", std::ios::binary) << "older\n";
        std::ofstream(log, std::ios::binary) << "now\n";
    }
    ~RotatedDir() { fs::remove_all(dir); }
};

// Uses the program's own reader and task runtime instead of the harness feeding text, so the tab
// reads the files on disk and polls them every 20 ms.
LogView::Options program_readers() {
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = task_on_runtime();
    options.period = 20ms;
    return options;
}

TEST(ViewRotatedSet, TheButtonShowsTheWholeSetOldestFirstAndTheSessionKeepsIt) {
    RotatedDir files;
    // The source starts without the set flag, so at first only the current file's text is shown.
    TabHarness h(FileSource{files.log.string()}, std::nullopt, program_readers());
    TabInfoBar& bar = h.tab().info_bar();
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text() == "now\n";
    }, 30s));
    ASSERT_TRUE(bar.shown());
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_INFO);
    EXPECT_EQ(bar.button_labels(), (std::vector<std::string>{"Open with app.log.1, app.log.2.gz", "_Dismiss"}));

    bar.click("Open with app.log.1, app.log.2.gz");
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text() == "oldest\nolder\nnow\n";
    }, 30s)) << h.text();
    EXPECT_FALSE(bar.shown());
    // The second FileSource field, set to true, is what the session keeps to mark the tab as
    // showing the whole set.
    EXPECT_EQ(h.tab().session_tab().source, LogSource(FileSource{files.log.string(), true}));

    // Then it follows the file.
    std::ofstream(files.log, std::ios::binary | std::ios::app) << "later\n";
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text() == "oldest\nolder\nnow\nlater\n";
    }, 30s)) << h.text();
    h.close();
}

TEST(ViewRotatedSet, DismissedOfferLeavesTheTabAsItIs) {
    RotatedDir files;
    TabHarness h(FileSource{files.log.string()}, std::nullopt, program_readers());
    TabInfoBar& bar = h.tab().info_bar();
    // Only the offer appearing is awaited here, not the text.
    ASSERT_TRUE(pump_until([&] { return bar.shown(); }, 10s));
    bar.click("_Dismiss");
    h.deliver();
    EXPECT_FALSE(bar.shown());
    // After a dismissal the session still holds the plain source, with the set flag left at its
    // default.
    EXPECT_EQ(h.tab().session_tab().source, LogSource(FileSource{files.log.string()}));

    // A tab restored as a set offers nothing: it already shows the set.
    TabHarness restored(FileSource{files.log.string(), true}, std::nullopt, program_readers());
    ASSERT_TRUE(pump_until([&] {
        restored.deliver();
        return restored.text() == "oldest\nolder\nnow\n";
    }, 30s)) << restored.text();
    EXPECT_FALSE(restored.tab().info_bar().shown());
    h.close();
    restored.close();
}

}  // namespace
}  // namespace corvane::test

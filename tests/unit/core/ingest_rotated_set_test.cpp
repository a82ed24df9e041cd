#include "ingest/rotated_set.hpp"
#include "ingest/rotated_set_reader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <zlib.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;

// Named, so that a unity build keeps these helpers apart from other test files' own.
namespace rotated_set_test {
namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-rotated-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

std::string gzip(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

// One cycle of the ingestion task: the change check, then a read when it says so.
std::optional<ReadResult> cycle(LogReader& reader, ChangeStatus* status = nullptr) {
    const ChangeStatus s = reader.check_changes();
    if (status) *status = s;
    if (s != ChangeStatus::Proceed) return std::nullopt;
    boost::asio::io_context ctx;
    auto result = boost::asio::co_spawn(ctx, reader.read(), boost::asio::use_future);
    ctx.run();
    return result.get();
}

}  // namespace

// Which files beside "app.log" belong to its set, and in which order (oldest first).
TEST(RotatedSet, DiscoveryAndOrder) {
    struct Case {
        std::string name;
        std::vector<std::string> files;     // created beside app.log
        std::vector<std::string> expected;  // oldest first
    };
    const std::vector<Case> cases{
        {"numbered", {"app.log.1", "app.log.2", "app.log.3"}, {"app.log.3", "app.log.2", "app.log.1"}},
        {"numbers sort as numbers", {"app.log.2", "app.log.10", "app.log.1"}, {"app.log.10", "app.log.2", "app.log.1"}},
        {"mixed compression", {"app.log.1", "app.log.2.gz", "app.log.3.xz", "app.log.4.bz2", "app.log.5.zst"},
         {"app.log.5.zst", "app.log.4.bz2", "app.log.3.xz", "app.log.2.gz", "app.log.1"}},
        {"gaps", {"app.log.1", "app.log.4.gz"}, {"app.log.4.gz", "app.log.1"}},
        {"plain and compressed twin", {"app.log.1", "app.log.2", "app.log.2.gz"}, {"app.log.2", "app.log.1"}},
        {"dated before numbered", {"app.log-20240502.gz", "app.log-20240501", "app.log.1"},
         {"app.log-20240501", "app.log-20240502.gz", "app.log.1"}},
        {"unrelated names",
         {"app.log.old", "app.log.1.bak", "app.log1", "app.log.0", "app.log.x.gz", "other.log.1", "app.log.1.tar",
          "app.log-2024", "app.log.1234567", "xapp.log.1"},
         {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path / "app.log", "now\n");
        for (const auto& f : c.files) write_file(dir.path / f, "old\n");
        EXPECT_EQ(names(rotated_set((dir.path / "app.log").string())), c.expected);
    }
    // A folder named like a rotated file is not one.
    TempDir dir;
    fs::create_directory(dir.path / "app.log.1");
    EXPECT_TRUE(rotated_set((dir.path / "app.log").string()).empty());
}

TEST(RotatedSet, ButtonNamesTheNewestFilesFirst) {
    EXPECT_EQ(rotated_set_button_label({"/l/app.log.2.gz", "/l/app.log.1"}), "Open with app.log.1, app.log.2.gz");
    EXPECT_EQ(rotated_set_button_label({"/l/a.5.gz", "/l/a.4.gz", "/l/a.3.gz", "/l/a.2.gz", "/l/a.1"}),
              "Open with a.1, a.2.gz, a.3.gz …");
    // The label is read for mnemonics: a name's underscore stays an underscore.
    EXPECT_EQ(rotated_set_button_label({"/l/my_app.log.1"}), "Open with my__app.log.1");
    // A label is UTF-8 whatever the file names are.
    EXPECT_EQ(rotated_set_button_label({"/l/b\xFF" "d.log.1"}), "Open with b\xEF\xBF\xBD" "d.log.1");
}

// The set is read oldest first, compressed files decompressed, an unfinished last line of an
// older file ended; then the file itself, which is followed as it grows.
TEST(RotatedSetReader, ReadsTheSetInOrderThenFollowsTheFile) {
    TempDir dir;
    write_file(dir.path / "app.log.3.gz", gzip("three a\nthree b\n"));
    write_file(dir.path / "app.log.2", "two a\ntwo unfinished");
    write_file(dir.path / "app.log.1", "one\n");
    write_file(dir.path / "app.log", "now\n");
    auto opened = RotatedSetReader::open((dir.path / "app.log").string(), true);
    ASSERT_FALSE(is_error(opened));
    auto& reader = *std::get<0>(opened);

    std::string text;
    for (int i = 0; i < 20; ++i) {
        auto read = cycle(reader);
        if (read) text += std::get<std::string>(*read);
    }
    EXPECT_EQ(text, "three a\nthree b\ntwo a\ntwo unfinished\none\nnow\n");
    auto progress = reader.progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->start, 0u);
    EXPECT_EQ(progress->pos, progress->size);

    write_file(dir.path / "app.log", "later\n", true);
    auto read = cycle(reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<std::string>(*read), "later\n");

    // Rotated while followed: the old text stays, the new file's text follows it.
    fs::rename(dir.path / "app.log", dir.path / "app.log.0");
    write_file(dir.path / "app.log", "fresh\n");
    ChangeStatus status{};
    read = cycle(reader, &status);
    EXPECT_EQ(status, ChangeStatus::Proceed);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<std::string>(*read), "fresh\n");
}

// Without the set the reader is the file's own; asked for the set, it starts over with it, and
// an older file that cannot be decoded is named in the message bar and passed over.
TEST(RotatedSetReader, SwitchesToTheSetOnRequest) {
    TempDir dir;
    write_file(dir.path / "app.log.2.gz", gzip("two\n").substr(0, 10));  // its header only
    write_file(dir.path / "app.log.1", "one\n");
    write_file(dir.path / "app.log", "now\n");
    auto opened = RotatedSetReader::open((dir.path / "app.log").string(), false);
    ASSERT_FALSE(is_error(opened));
    auto& reader = *std::get<0>(opened);
    auto read = cycle(reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<std::string>(*read), "now\n");

    reader.restart(RestartAt::RotatedSet);
    ChangeStatus status{};
    std::string text;
    for (int i = 0; i < 20; ++i) {
        read = cycle(reader, i == 0 ? &status : nullptr);
        if (read) text += std::get<std::string>(*read);
    }
    EXPECT_EQ(status, ChangeStatus::Reset);
    EXPECT_EQ(text, "one\nnow\n");
    auto problems = reader.take_status();
    ASSERT_TRUE(problems);
    ASSERT_EQ(problems->problems.size(), 1u);
    EXPECT_EQ(problems->problems[0].rfind("app.log.2.gz: ", 0), 0u) << problems->problems[0];

    // "Jump to end" leaves the older files out.
    reader.restart(RestartAt::LastWindow);
    text.clear();
    for (int i = 0; i < 5; ++i) {
        read = cycle(reader);
        if (read) text += std::get<std::string>(*read);
    }
    EXPECT_EQ(text, "now\n");
}

}  // namespace rotated_set_test

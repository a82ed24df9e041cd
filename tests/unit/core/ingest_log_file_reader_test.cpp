#include "ingest/log_file_reader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-reader-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<LogFileReader> open_reader(const fs::path& path) {
    auto opened = LogFileReader::open(path.string());
    if (auto* error = std::get_if<Error>(&opened)) ADD_FAILURE() << error->message;
    return std::get<std::unique_ptr<LogFileReader>>(std::move(opened));
}

// Drives the awaitable read to completion on a private context.
std::string read_chunk(LogFileReader& reader) {
    boost::asio::io_context ctx;
    auto result = boost::asio::co_spawn(ctx, reader.read(), boost::asio::use_future);
    ctx.run();
    ReadResult read = result.get();
    if (auto* error = std::get_if<Error>(&read)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<std::string>(read);
}

class LogFileReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir.path / "app.log";
};

}  // namespace

TEST_F(LogFileReaderTest, OpenFailureReportsSystemText) {
    auto opened = LogFileReader::open((dir.path / "missing.log").string());
    ASSERT_TRUE(std::holds_alternative<Error>(opened));
    EXPECT_EQ(std::get<Error>(opened).message, "No such file or directory");
}

TEST_F(LogFileReaderTest, CompleteLinesIncludingEmptyOnesThenEmptyChunk) {
    std::string content;
    for (int i = 0; i < 10; ++i) content += i == 4 ? "\n" : "line " + std::to_string(i) + "\n";
    write_file(file, content);
    auto reader = open_reader(file);

    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), content);
    EXPECT_EQ(reader->pos(), content.size());
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "");
    EXPECT_EQ(reader->pos(), content.size());
}

TEST_F(LogFileReaderTest, IncompleteLastLineIsDeliveredOnceCompleted) {
    write_file(file, "first\nsec");
    auto reader = open_reader(file);
    EXPECT_EQ(read_chunk(*reader), "first\n");
    EXPECT_EQ(read_chunk(*reader), "");
    EXPECT_EQ(reader->pos(), 6u);

    write_file(file, "ond\nthi", true);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "second\n");
    write_file(file, "rd\n", true);
    EXPECT_EQ(read_chunk(*reader), "third\n");
    EXPECT_EQ(reader->pos(), read_file(file).size());
}

TEST_F(LogFileReaderTest, LargeFileComesInChunksOfCompleteLines) {
    // Lines of varied length, some longer than the read buffer, so that line ends fall
    // anywhere relative to buffer and chunk boundaries.
    std::string content;
    for (int i = 0; content.size() < 2'000'000; ++i) {
        std::size_t len = (i % 97 == 0) ? 9000 + i % 5000 : 20 + (i * 37) % 300;
        content += std::to_string(i) + ' ' + std::string(len, static_cast<char>('a' + i % 26)) + '\n';
    }
    write_file(file, content);
    auto reader = open_reader(file);

    std::string all;
    int chunks = 0;
    for (std::string chunk; !(chunk = read_chunk(*reader)).empty();) {
        ++chunks;
        ASSERT_EQ(chunk.back(), '\n');
        // The chunk stops with the line that crossed the limit: without that line it fits.
        std::size_t before_last = chunk.rfind('\n', chunk.size() - 2);
        EXPECT_LE(before_last == std::string::npos ? 0 : before_last + 1, LogFileReader::CHUNK_LIMIT);
        if (all.size() + chunk.size() < content.size()) {
            EXPECT_GT(chunk.size(), LogFileReader::CHUNK_LIMIT);
        }
        all += chunk;
        ASSERT_LT(chunks, 10);
    }
    EXPECT_EQ(chunks, 4);
    EXPECT_TRUE(all == content) << "concatenated chunks differ from the file";
    EXPECT_EQ(reader->pos(), content.size());
}

// Line ends placed right around the chunk limit and around the read buffers that straddle it:
// every chunk ends after the first line feed at or past the limit, or else after the last one.
TEST_F(LogFileReaderTest, ChunkEndsAtTheFirstLineEndPastTheLimit) {
    constexpr std::size_t limit = LogFileReader::CHUNK_LIMIT;
    constexpr std::size_t buffer = LogFileReader::READ_BUFFER;
    struct Case {
        std::size_t first_lf;  // offset of the first line feed
        std::size_t next_len;  // length of the line after it
    };
    const Case cases[] = {
        {limit - 2, 0},   {limit - 1, 0},        {limit, 0},          {limit + 1, 0},
        {limit - 1, 1},   {limit - 100, 150},    {limit - 100, 50},   {limit - 1, buffer * 3},
        {limit + buffer, 10}, {buffer - 1, limit}, {buffer, limit - buffer - 1}, {3 * limit, 5},
        {10, 0},
    };
    for (const auto& c : cases) {
        const std::string content = std::string(c.first_lf, 'x') + '\n' + std::string(c.next_len, 'y') + '\n' + "unfinished";
        write_file(file, content);
        auto reader = open_reader(file);
        const std::size_t complete = content.rfind('\n') + 1;
        std::size_t first_end = content.find('\n', limit);
        first_end = first_end == std::string::npos || first_end >= complete ? complete : first_end + 1;

        std::string all;
        std::string first = read_chunk(*reader);
        EXPECT_EQ(first.size(), first_end) << c.first_lf << " " << c.next_len;
        all += first;
        for (std::string chunk; !(chunk = read_chunk(*reader)).empty();) all += chunk;
        EXPECT_TRUE(all == content.substr(0, complete)) << c.first_lf << " " << c.next_len;
        EXPECT_EQ(reader->pos(), complete);
    }
}

TEST_F(LogFileReaderTest, TruncationInPlace) {
    write_file(file, "one\ntwo\nthree\n");
    auto reader = open_reader(file);
    read_chunk(*reader);

    // Shorter than what was delivered: one Reset, then the file from its first byte.
    fs::resize_file(file, 4);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->pos(), 0u);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "one\n");

    // Empty: skipped for as long as it stays empty.
    fs::resize_file(file, 0);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    write_file(file, "ab\n");
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(read_chunk(*reader), "ab\n");
}

TEST_F(LogFileReaderTest, EmptiedAndRewrittenBeyondTheReadPositionStartsOver) {
    // Copy-and-truncate rotation: between two cycles the file is emptied and written again,
    // longer than before. Nothing of the old text is left behind the read position.
    write_file(file, "INFO old 1\nINFO old 2\nINFO old 3\n");
    auto reader = open_reader(file);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    read_chunk(*reader);
    std::string fresh;
    for (int i = 1; i <= 10; ++i) fresh += "INFO quick-truncate-rewrite " + std::to_string(i) + "\n";
    write_file(file, fresh);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), fresh);
}

TEST_F(LogFileReaderTest, AFileThatOnlyGrowsNeverStartsOver) {
    // Lines shorter and longer than the fingerprint, appended a few bytes at a time, so that
    // lines are cut anywhere, also across what the reader remembers of the delivered text.
    std::string content;
    for (int i = 0; i < 40; ++i) content += std::string(static_cast<std::size_t>(i * 7 % 150), 'a' + i % 26) + "\n";
    write_file(file, "");
    auto reader = open_reader(file);
    std::string all;
    for (std::size_t at = 0; at < content.size(); at += 5) {
        write_file(file, content.substr(at, 5), true);
        ASSERT_NE(reader->check_changes(), ChangeStatus::Reset) << "at byte " << at;
        all += read_chunk(*reader);
    }
    EXPECT_EQ(all, content);
}

TEST_F(LogFileReaderTest, DeletedFileIsSkippedAndARecreatedOneFollowed) {
    write_file(file, "old\n");
    auto reader = open_reader(file);
    read_chunk(*reader);

    fs::remove(file);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);

    write_file(file, "new first\nnew second\n");
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "new first\nnew second\n");
}

TEST_F(LogFileReaderTest, RotatedFileIsFollowedFromItsStart) {
    write_file(file, "before rotation\n");
    auto reader = open_reader(file);
    EXPECT_EQ(read_chunk(*reader), "before rotation\n");

    fs::rename(file, dir.path / "app.log.1");
    write_file(dir.path / "app.log.1", "late line of the old file\n", true);
    write_file(file, "after rotation\n");  // longer than pos: only the identity tells

    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->pos(), 0u);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "after rotation\n");
    write_file(file, "more\n", true);
    EXPECT_EQ(read_chunk(*reader), "more\n");
}

TEST_F(LogFileReaderTest, ReplacementThatCannotBeOpenedKeepsTheOldFile) {
    write_file(file, "a\n");
    auto reader = open_reader(file);
    read_chunk(*reader);

    fs::rename(file, dir.path / "app.log.1");
    fs::create_directory(file);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Skip);
    EXPECT_EQ(reader->pos(), 2u);

    fs::remove(file);
    write_file(file, "b\n");
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(read_chunk(*reader), "b\n");
}

TEST_F(LogFileReaderTest, FollowsASymbolicLinkToItsCurrentTarget) {
    write_file(dir.path / "a.log", "from a\n");
    write_file(dir.path / "b.log", "from b\n");
    fs::create_symlink("a.log", file);
    auto reader = open_reader(file);
    EXPECT_EQ(read_chunk(*reader), "from a\n");

    fs::remove(file);
    fs::create_symlink("b.log", file);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(read_chunk(*reader), "from b\n");
}

TEST_F(LogFileReaderTest, OnlyRegularFilesAreFollowed) {
    fs::create_directory(dir.path / "logs");
    ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    for (auto [name, error] : {std::pair{"logs", "Is a directory"}, std::pair{"pipe", "Not a regular file"}}) {
        auto opened = LogFileReader::open((dir.path / name).string());
        ASSERT_TRUE(std::holds_alternative<Error>(opened)) << name;
        EXPECT_EQ(std::get<Error>(opened).message, error);
    }
}

// Where reading starts in a file bigger than the window: the first line start inside the
// window that a complete line follows, else the start of the line that reaches into it.
TEST_F(LogFileReaderTest, WindowStartIsTheFirstCompleteLineInTheWindow) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t window;
        std::uint64_t start;
    };
    const Case cases[] = {
        {"no bigger than the window", "aaaa\nbbbb\n", 10, 0},
        {"line start inside", "aaaa\nbbbb\ncccc\n", 8, 10},
        {"line feed just before the window", "aaaa\nbbbb\ncccc\n", 5, 10},
        {"line feed at the window's first byte", "aaaa\nbbbb\ncccc\n", 6, 10},
        {"only the end of a long last line", "aaaa\nbbbbbbbbbb\n", 5, 5},
        {"unfinished long last line", "aaaa\nbbbbbbbbbbbb", 5, 5},
        {"one line without line feed", "aaaaaaaaaaaa", 5, 0},
        {"one complete line", "aaaaaaaaaaa\n", 5, 0},
    };
    for (const Case& c : cases) {
        write_file(file, c.content);
        int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(LogFileReader::window_start(fd, c.content.size(), c.window), c.start) << c.name;
        ::close(fd);
    }
}

TEST_F(LogFileReaderTest, BigFileOpensAtItsLastWindowAndCanStartOverFromEitherEnd) {
    std::string content;
    for (int i = 0; content.size() < LogFileReader::START_WINDOW + 1'000'000; ++i)
        content += "line " + std::to_string(i) + std::string(i % 200, '.') + "\n";
    write_file(file, content);
    // The first line start at or past the window's first byte.
    std::size_t start = content.size() - LogFileReader::START_WINDOW;
    while (content[start - 1] != '\n') ++start;

    auto reader = open_reader(file);
    EXPECT_EQ(reader->progress(), (ReadProgress{start, start, content.size()}));
    auto read_all = [&] {
        std::string all;
        for (std::string chunk; !(chunk = read_chunk(*reader)).empty();) all += chunk;
        return all;
    };
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_TRUE(read_all() == content.substr(start)) << "not exactly the lines of the window";

    // Growing from a start inside the file is followed as usual.
    write_file(file, "after open\n", true);
    content += "after open\n";
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_all(), "after open\n");

    reader->restart(RestartAt::Beginning);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->progress(), (ReadProgress{0, 0, content.size()}));
    EXPECT_TRUE(read_all() == content) << "not the whole file once";

    // Far behind: the file grew by more than the window; start over at its new last window.
    std::string more;
    for (int i = 0; more.size() < LogFileReader::START_WINDOW + 100'000; ++i) more += "more " + std::to_string(i) + "\n";
    write_file(file, more, true);
    content += more;
    reader->restart(RestartAt::LastWindow);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    start = content.size() - LogFileReader::START_WINDOW;
    while (content[start - 1] != '\n') ++start;
    EXPECT_EQ(reader->progress()->start, start);
    write_file(file, "after jump\n", true);
    content += "after jump\n";
    EXPECT_TRUE(read_all() == content.substr(start)) << "lines lost after the jump";
}

TEST_F(LogFileReaderTest, TruncationIsNoticedFromAStartInsideTheFile) {
    std::string content;
    for (int i = 0; content.size() < LogFileReader::START_WINDOW + 1000; ++i) content += "line " + std::to_string(i) + "\n";
    write_file(file, content);
    auto reader = open_reader(file);
    ASSERT_GT(reader->pos(), 0u);
    // Emptied and written again up to beyond the start before the first cycle.
    std::string rewritten(content.size() - 100, 'x');
    rewritten += "\nnew\n";
    write_file(file, rewritten);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(reader->pos(), 0u);
}

TEST_F(LogFileReaderTest, LongUnfinishedLineIsDeliveredWholeOnceItEnds) {
    std::string line(3 * LogFileReader::CHUNK_LIMIT, 'x');
    write_file(file, "head\n" + line.substr(0, LogFileReader::CHUNK_LIMIT));
    auto reader = open_reader(file);
    EXPECT_EQ(read_chunk(*reader), "head\n");
    EXPECT_EQ(read_chunk(*reader), "");
    write_file(file, line.substr(LogFileReader::CHUNK_LIMIT), true);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_EQ(read_chunk(*reader), "");
    EXPECT_EQ(reader->pos(), 5u);
    write_file(file, "\ntail\n", true);
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Proceed);
    EXPECT_TRUE(read_chunk(*reader) == line + "\n") << "the long line is not delivered whole";
    EXPECT_EQ(read_chunk(*reader), "tail\n");
}

TEST_F(LogFileReaderTest, EachReadSaysWhichBytesItDeliveredAndTheyStayReadableAfterRotation) {
    write_file(file, "one\ntwo\nunfinished");
    auto reader = open_reader(file);
    EXPECT_EQ(read_chunk(*reader), "one\ntwo\n");
    const std::optional<FileSpan> first = reader->last_span();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->begin, 0u);
    EXPECT_EQ(first->end, 8u);
    EXPECT_EQ(read_chunk(*reader), "");
    EXPECT_FALSE(reader->last_span()) << "nothing delivered";

    write_file(file, " line\n", true);
    EXPECT_EQ(read_chunk(*reader), "unfinished line\n");
    const std::optional<FileSpan> second = reader->last_span();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->begin, 8u);
    EXPECT_EQ(second->end, 24u);
    EXPECT_EQ(second->file, first->file);

    // Rotated away: the bytes already delivered are still read from the old file.
    fs::rename(file, dir.path / "app.log.1");
    write_file(file, "new\n");
    EXPECT_EQ(reader->check_changes(), ChangeStatus::Reset);
    EXPECT_EQ(read_chunk(*reader), "new\n");
    ASSERT_TRUE(reader->last_span());
    EXPECT_NE(reader->last_span()->file, first->file);
    EXPECT_EQ(std::get<std::string>(first->file->read(first->begin, first->size())), "one\ntwo\n");
    fs::remove(dir.path / "app.log.1");
    EXPECT_EQ(std::get<std::string>(second->file->read(second->begin, second->size())), "unfinished line\n");
}

// Read from its last window, a big file is then read back to its start in pieces of whole
// lines, each ending where the text read so far starts.
TEST_F(LogFileReaderTest, ABigFileIsReadBackToItsStartAfterItsEnd) {
    std::string content;
    for (int i = 0; content.size() < 4 * LogFileReader::EARLIER_CHUNK_LIMIT; ++i)
        content += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), '.') + "\n";
    write_file(file, content);
    auto opened = LogFileReader::open(file.string(), RestartAt::LastWindow, 1000);
    auto reader = std::get<std::unique_ptr<LogFileReader>>(std::move(opened));
    std::string end;
    for (std::string chunk; !(chunk = read_chunk(*reader)).empty();) end += chunk;
    ASSERT_TRUE(reader->has_earlier());
    EXPECT_LE(end.size(), 1000u + 60);

    std::string text = end;
    std::uint64_t start = content.size() - end.size();
    // After the first piece its text is said to be half its bytes (a log full of colour codes):
    // the next piece is read twice as large, so that it holds as much text.
    for (int pieces = 0; reader->has_earlier(); ++pieces) {
        if (pieces == 1) reader->set_text_per_byte(0.5);
        boost::asio::io_context ctx;
        auto result = boost::asio::co_spawn(ctx, reader->read_earlier(), boost::asio::use_future);
        ctx.run();
        const std::string piece = std::get<std::string>(result.get());
        ASSERT_FALSE(piece.empty());
        ASSERT_EQ(piece.back(), '\n');
        EXPECT_LE(piece.size(), (pieces == 0 ? 1 : 2) * LogFileReader::EARLIER_CHUNK_LIMIT + 60);
        if (pieces == 1) {
            EXPECT_GT(piece.size(), LogFileReader::EARLIER_CHUNK_LIMIT + 60);
        }
        const std::optional<FileSpan> span = reader->last_span();
        ASSERT_TRUE(span);
        EXPECT_EQ(span->end, start);
        EXPECT_EQ(span->size(), piece.size());
        start = span->begin;
        ASSERT_TRUE(start == 0 || content[start - 1] == '\n') << "a piece starts inside a line";
        EXPECT_EQ(reader->progress()->start, start);
        text = piece + text;
    }
    EXPECT_TRUE(text == content);
    // What the file gains at its end still comes through read().
    write_file(file, "new\n", true);
    EXPECT_EQ(read_chunk(*reader), "new\n");
}

// Saving lines of a tab's text: which lines are written, what the file is like afterwards, and
// what a failed save leaves behind (the target as it was, no new file).

#include "store/save_lines.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// A fresh folder under the temporary directory for one test, removed with all its contents when
// the test ends.
struct SaveTestDir {
    fs::path path;
    SaveTestDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-save-XXXXXX").string();
        // mkdtemp overwrites the X's inside tmpl, so it needs the string's writable buffer.
        path = ::mkdtemp(tmpl.data());
    }
    ~SaveTestDir() { fs::remove_all(path); }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path)) out.push_back(entry.path().filename().string());
        // Sorted, so comparisons do not depend on the order the folder lists its entries.
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string saved_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits with the set-user, set-group and sticky bits, and drops the file
    // type.
    return st.st_mode & 07777;
}

// Lines 10 to 15 in three chunks, as a store that dropped its first lines and was searched again
// twice (each snapshot starts a new chunk) holds them.
TextSnapshot three_chunks() {
    TextSnapshot snap;
    std::uint64_t line = 10;
    // Each chunk starts at the line the one before ended at: 10, then 13 after "l10", "l11 é€" and
    // the empty line, then 14; the last ends at 16.
    for (const char* text : {"l10\nl11 é€\n\n", "l13\n", "l14\nl15\n"}) {
        auto chunk = std::make_shared<TextChunk>(line, 0);
        chunk->append(text);
        line = chunk->end_line();
        snap.chunks.push_back(std::move(chunk));
    }
    return snap;
}

TEST(SaveLines, WritesTheLinesOfTheRangesOrEveryLine) {
    const std::string all = "l10\nl11 é€\n\nl13\nl14\nl15\n";
    TextSnapshot narrowed = three_chunks();
    narrowed.begin = 11;
    narrowed.end = 14;
    struct Case {
        const char* name;
        TextSnapshot text;
        std::vector<LineRange> ranges;
        std::string expected;
    };
    const Case cases[] = {
        {"no ranges: every line", three_chunks(), {}, all},
        {"one range covering everything", three_chunks(), {{10, 16}}, all},
        {"inside one chunk", three_chunks(), {{11, 13}}, "l11 é€\n\n"},
        {"across every chunk", three_chunks(), {{11, 15}}, "l11 é€\n\nl13\nl14\n"},
        {"several ranges", three_chunks(), {{10, 11}, {12, 14}, {15, 16}}, "l10\n\nl13\nl15\n"},
        {"lines the snapshot lacks are skipped", three_chunks(), {{0, 11}, {15, 99}}, "l10\nl15\n"},
        {"ranges wholly outside", three_chunks(), {{0, 10}, {16, 20}}, ""},
        {"an empty range", three_chunks(), {{12, 12}}, ""},
        {"a snapshot of some lines: all of them", narrowed, {}, "l11 é€\n\nl13\n"},
        {"a snapshot of some lines: only those", narrowed, {{10, 16}}, "l11 é€\n\nl13\n"},
        {"an empty snapshot", TextSnapshot{}, {}, ""},
        {"text without a last line feed gets one", TextSnapshot::of("a\nb"), {}, "a\nb\n"},
    };
    SaveTestDir dir;
    for (const Case& c : cases) {
        // Every case saves over the same target, so each save replaces the text of the case
        // before.
        const fs::path target = dir.path / "out.log";
        ASSERT_EQ(save_lines(target, c.text, c.ranges), std::nullopt) << c.name;
        EXPECT_EQ(saved_text(target), c.expected) << c.name;
        // Only the target is left: no temporary file stays beside it.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.log"}) << c.name;
    }
}

TEST(SaveLines, TextLargerThanOneWriteArrivesWhole) {
    // Chunks of a store filled past its buffer size, lines of every length up to 300 bytes.
    TextSnapshot snap;
    std::string expected;
    // Lines cycle from 0 to 299 bytes, each of one letter; a chunk is cut once it holds 700,000
    // bytes, so five chunks give about 3.5 MB.
    for (std::uint64_t line = 0; snap.chunks.size() < 5;) {
        auto chunk = std::make_shared<TextChunk>(line, 0);
        std::string text;
        while (text.size() < 700'000) {
            text += std::string(line % 300, static_cast<char>('a' + line % 26)) + '\n';
            ++line;
        }
        chunk->append(text);
        expected += text;
        snap.chunks.push_back(std::move(chunk));
    }
    SaveTestDir dir;
    ASSERT_EQ(save_lines(dir.path / "big.log", snap, {}), std::nullopt);
    // Compared as a boolean, so a failure does not print megabytes of text.
    EXPECT_TRUE(saved_text(dir.path / "big.log") == expected);
}

TEST(SaveLines, ReplacingAFileKeepsItsModeANewFileGetsANewFilesMode) {
    SaveTestDir dir;
    const TextSnapshot text = TextSnapshot::of("new\n");
    for (unsigned mode : {0600u, 0640u, 0755u}) {
        const fs::path target = dir.path / "kept.log";
        // The older text is longer than "new\n", so the save must also leave none of its tail.
        put_text(target, "an older and longer text\n");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_EQ(save_lines(target, text, {}), std::nullopt);
        EXPECT_EQ(saved_text(target), "new\n");
        EXPECT_EQ(mode_of(target), mode);
    }

    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    ASSERT_EQ(save_lines(dir.path / "fresh.log", text, {}), std::nullopt);
    // A new file gets 0666 less the umask: with umask 022, 0644.
    EXPECT_EQ(mode_of(dir.path / "fresh.log"), 0666u & ~umask);
}

TEST(SaveLines, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
    SaveTestDir dir;
    fs::create_directory(dir.path / "real");
    put_text(dir.path / "real" / "app.log", "old\n");
    ::chmod((dir.path / "real" / "app.log").c_str(), 0640);
    // The link's target is relative, resolved from the folder the link is in.
    fs::create_symlink("real/app.log", dir.path / "link.log");

    ASSERT_EQ(save_lines(dir.path / "link.log", TextSnapshot::of("new\n"), {}), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.log"));
    EXPECT_EQ(saved_text(dir.path / "real" / "app.log"), "new\n");
    EXPECT_EQ(mode_of(dir.path / "real" / "app.log"), 0640u);
    // The link is still there, and no other file is made beside it or, on the next line, inside
    // "real".
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.log", "real"}));
    EXPECT_EQ(fs::directory_iterator(dir.path / "real")->path().filename(), "app.log");
}

// The tests run as root, who may write anywhere: these targets fail for everyone.
TEST(SaveLines, ATargetThatCannotBeWrittenIsReportedAndLeftAlone) {
    SaveTestDir dir;
    fs::create_directory(dir.path / "folder");
    put_text(dir.path / "file", "kept\n");
    struct Case {
        fs::path target;
        std::string reason;
    };
    // Each target fails before anything is written, with the system's reason in the message;
    // /dev/null exists but is not a regular file.
    const Case cases[] = {
        {dir.path / "gone" / "out.log", "No such file or directory"},
        {dir.path / "folder", "Is a directory"},
        {dir.path / "file" / "out.log", "Not a directory"},
        {"/dev/null", "Not a regular file"},
    };
    for (const Case& c : cases) {
        auto error = save_lines(c.target, TextSnapshot::of("text\n"), {});
        ASSERT_TRUE(error) << c.target;
        EXPECT_EQ(error->message, "Could not save " + c.target.string() + ": " + c.reason);
    }
    // The failed saves made nothing, left the folder empty and the file's text as it was.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    EXPECT_EQ(saved_text(dir.path / "file"), "kept\n");
    // The save to /dev/null left it a character device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Saves 3 MB over a file while the process may not write files past 64 KiB, so that the writes
// first come up short and then fail; 0 when the save failed as it should and left everything
// as it was.
int save_beyond_file_size_limit() {
    SaveTestDir dir;
    const fs::path target = dir.path / "app.log";
    put_text(target, "the saved text\n");
    std::string text;
    while (text.size() < 3'000'000) text += "a line of the text to save\n";

    // Without this, passing the size limit ends the process with SIGXFSZ instead of failing the
    // write.
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with an error instead of ending the process
    // The limit stays for the rest of the process, which is why this runs in a child of a death
    // test.
    const rlimit limit{64 * 1024, 64 * 1024};
    // Exit code 2 when the limit cannot be set, so the test fails then too.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    auto error = save_lines(target, TextSnapshot::of(text), {});
    int failures = 0;
    // Failures are counted and printed instead of asserted, since the child reports only through
    // its exit code and stderr.
    auto check = [&failures](bool ok, const char* what) {
        if (ok) return;
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    };
    check(error.has_value(), "the save reports an error");
    check(error && error->message == "Could not save " + target.string() + ": File too large", "the message");
    check(saved_text(target) == "the saved text\n", "the target keeps its text");
    check(dir.names() == std::vector<std::string>{"app.log"}, "no new file is left");
    return failures;
}

TEST(SaveLinesDeathTest, AWriteThatFailsHalfwayLeavesTheTargetAndNoNewFile) {
    // The threadsafe style runs the child in a newly started copy of the test binary rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with its failure count, so code 0 only when every check passed; stderr is
    // flushed first because _exit skips stdio's flushing.
    EXPECT_EXIT(
        {
            const int failures = save_beyond_file_size_limit();
            std::fflush(stderr);
            ::_exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane

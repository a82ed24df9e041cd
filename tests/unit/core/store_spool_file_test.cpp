// The temporary file a stream's text is kept in: what is written reads back, a folder that takes
// no file is passed over, a full disk keeps nothing and says why, and the store drops the oldest
// text beyond its limit.

#include "store/spool_file.hpp"
#include "store/text_store.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("corvane-spool-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() { fs::remove_all(path); }
};

std::unique_ptr<SpoolFile> make_spool(const std::vector<fs::path>& folders) {
    auto made = SpoolFile::create(folders);
    if (auto* error = std::get_if<Error>(&made)) ADD_FAILURE() << error->message;
    return std::get<std::unique_ptr<SpoolFile>>(std::move(made));
}

TEST(SpoolFile, TextReadsBackAndTheStoreDropsTheOldestBeyondItsLimit) {
    ScratchFolder folder;
    // A folder that takes no file (under a regular file) is passed over; nothing is left behind.
    const fs::path not_a_folder = folder.path / "file";
    std::ofstream(not_a_folder) << "x";
    auto spool = make_spool({not_a_folder / "sub", folder.path / "cache"});
    ASSERT_TRUE(spool);
    EXPECT_TRUE(fs::is_empty(folder.path / "cache"));

    TextStore store(TEXT_RETENTION_BYTES, 3 * TEXT_CHUNK_BYTES);
    std::uint64_t lines = 0;
    for (int i = 0; i < 10; ++i) {
        std::string text;
        while (text.size() < TEXT_CHUNK_BYTES) text += "line " + std::to_string(lines++) + "\n";
        auto span = spool->append(text);
        ASSERT_TRUE(std::holds_alternative<FileSpan>(span));
        EXPECT_EQ(std::get<std::string>(std::get<FileSpan>(span).file->read(std::get<FileSpan>(span).begin, text.size())), text);
        store.adopt(std::move(text), std::get<FileSpan>(span));
    }
    EXPECT_EQ(store.memory_bytes(), 0u);
    EXPECT_LE(store.spooled_bytes(), 3 * TEXT_CHUNK_BYTES);
    EXPECT_GT(store.first_line(), 0u) << "the oldest lines went";
    EXPECT_EQ(store.end_line(), lines);
    store.trim_cache(0);
    EXPECT_EQ(store.line(lines - 1), "line " + std::to_string(lines - 1));
    EXPECT_EQ(store.line(store.first_line()), "line " + std::to_string(store.first_line()));
}

TEST(SpoolFile, AFullDiskKeepsNothingAndSaysWhy) {
    ScratchFolder folder;
    auto spool = make_spool({folder.path});
    ASSERT_TRUE(std::holds_alternative<FileSpan>(spool->append("first\n")));
    // The file may not grow past 4 KiB: as a full disk would, the write fails.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = spool->append(std::string(10'000, 'x') + "\n");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(std::holds_alternative<Error>(failed));
    EXPECT_EQ(std::get<Error>(failed).message, "File too large");
    EXPECT_EQ(spool->size(), 6u) << "nothing of the failed text is kept";
    auto next = spool->append("next\n");
    ASSERT_TRUE(std::holds_alternative<FileSpan>(next));
    EXPECT_EQ(std::get<FileSpan>(next).begin, 6u);
    EXPECT_EQ(std::get<std::string>(std::get<FileSpan>(next).file->read(0, 11)), "first\nnext\n");
}

}  // namespace
}  // namespace corvane

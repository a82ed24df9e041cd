/*
 * Tests logging setup: init reads a YAML file naming a base level, per-target levels and outputs,
 * and returns nullopt on success or an error value otherwise. A target's level comes from the
 * longest configured prefix that ends at a "::" boundary, falling back to the base level. A file
 * that is missing, has an unknown level, no outputs, a duplicate key, a second document or broken
 * YAML makes init fail and leaves loggers off. TempConfig writes the file for one test and resets
 * logging on destruction so the next test starts unconfigured.
 */
#include "runtime/logging.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

struct TempConfig {
    // The process id in the name keeps concurrent test processes from sharing one file.
    fs::path path = fs::temp_directory_path() / ("corvane-logging-" + std::to_string(::getpid()) + ".yaml");
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // init reads the file.
    explicit TempConfig(const std::string& text) { std::ofstream(path) << text; }
    ~TempConfig() {
        logging::reset();
        fs::remove(path);
    }
};

}  // namespace

TEST(Logging, LevelFallsBackToLongestConfiguredPrefix) {
    TempConfig cfg(R"(
level: warn
targets:
  corvane: info
  corvane::kube: debug
  corvane::kube::client: trace
outputs: [stderr]
)");
    ASSERT_EQ(logging::init(cfg.path), std::nullopt);
    struct Case { const char* target; spdlog::level::level_enum level; };
    // Prefixes match only whole "::" segments: corvane::kube::clientx falls back to
    // corvane::kube's debug, and corvanex gets the base warn rather than corvane's info.
    for (auto [target, level] : {Case{"corvane", spdlog::level::info},
                                 Case{"corvane::log_text_view", spdlog::level::info},
                                 Case{"corvane::kube", spdlog::level::debug},
                                 Case{"corvane::kube::client", spdlog::level::trace},
                                 Case{"corvane::kube::clientx", spdlog::level::debug},
                                 Case{"corvanex", spdlog::level::warn},
                                 Case{"other", spdlog::level::warn}}) {
        EXPECT_EQ(logging::level_for(target), level) << target;
        // The logger handed out by get carries the same level that level_for reports.
        EXPECT_EQ(logging::get(target)->level(), level) << target;
    }
}

TEST(Logging, InvalidOrMissingConfigurationInstallsNothingAndDiscards) {
    for (const char* text : {"level: loud\noutputs: [stderr]\n", "level: info\n",
                             "outputs: [stderr]\n---\noutputs: [stderr]\n", "[1, 2",
                             "level: info\nlevel: debug\noutputs: [stderr]\n"}) {
        TempConfig cfg(text);
        EXPECT_NE(logging::init(cfg.path), std::nullopt) << text;
        // After a failed init even a target named in the text gets a logger that is off.
        EXPECT_EQ(logging::get("corvane")->level(), spdlog::level::off) << text;
    }
    EXPECT_NE(logging::init("/nonexistent/config/logging.yaml"), std::nullopt);
    // With no file at all, not even error records are written.
    EXPECT_FALSE(logging::get("corvane")->should_log(spdlog::level::err));
}

TEST(Logging, FileOutputReceivesRecordsWithTargetName) {
    fs::path log_file = fs::temp_directory_path() / ("corvane-log-" + std::to_string(::getpid()) + ".log");
    {
        // The pattern %n|%l|%v writes target name, level and message; at level info the debug
        // record "hidden" is dropped, so the file holds one line.
        TempConfig cfg("pattern: \"%n|%l|%v\"\nlevel: info\noutputs:\n  - file: " + log_file.string() + "\n");
        ASSERT_EQ(logging::init(cfg.path), std::nullopt);
        logging::get("corvane::util")->info("hello");
        logging::get("corvane::util")->debug("hidden");
    }
    // The file is read only after the block has closed and TempConfig has reset logging.
    std::ifstream in(log_file);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "corvane::util|info|hello\n");
    fs::remove(log_file);
}

// The working directory's configuration wins; the user's configuration folder is looked at only
// when there is none; with neither, the working directory's is named as the one missing.
TEST(Logging, ConfigurationIsLookedForInTheWorkingDirectoryThenTheUsersFolder) {
    std::string tmpl = (fs::temp_directory_path() / "corvane-logging-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates a fresh directory, so no leftover files can
    // affect which path is chosen.
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path local = dir / "cwd" / "config" / "logging.yaml";
    const fs::path user = dir / "xdg" / "corvane" / "logging.yaml";
    // Neither file exists yet, so the working directory's path is returned as the one reported
    // missing.
    EXPECT_EQ(logging::choose_config(local, user), local);
    fs::create_directories(user.parent_path());
    std::ofstream(user) << "outputs: [stderr]\n";
    EXPECT_EQ(logging::choose_config(local, user), user);
    // An empty user path is passed over like a missing file.
    EXPECT_EQ(logging::choose_config(local, fs::path()), local);
    fs::create_directories(local.parent_path());
    std::ofstream(local) << "outputs: [stderr]\n";
    EXPECT_EQ(logging::choose_config(local, user), local);
    fs::remove_all(dir);
}

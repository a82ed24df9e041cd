// Where the program keeps its files: the XDG variables when they hold absolute paths, the
// home folder's defaults otherwise; and the folders made on the way to a file written whole.

#include "runtime/atomic_file.hpp"
#include "runtime/xdg_dirs.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace corvane {
namespace {

TEST(XdgDirs, AbsoluteValuesCountOthersFallBackToTheHomeFolder) {
    struct Case {
        const char* value;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/conf", "/home/u", "/srv/conf"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},
        {"relative/conf", "/home/u", "/home/u/.config"},  // the rules say to ignore it
        {"./conf", "/home/u", "/home/u/.config"},
        {"~/conf", "/home/u", "/home/u/.config"},  // no shell expands it here
        {nullptr, "", ""},
        {nullptr, "home/u", ""},
        {"/srv/conf", "", "/srv/conf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xdg::base_dir(c.value, c.home, ".config"), fs::path(c.expected))
            << (c.value ? c.value : "(unset)") << " with home " << c.home;
}

// Sets an environment variable for one test, and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgDirs, EachKindOfFileHasItsProgramFolder) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr), state("XDG_STATE_HOME", nullptr), cache("XDG_CACHE_HOME", nullptr);
        EXPECT_EQ(xdg::config_dir(), "/home/tester/.config/corvane");
        EXPECT_EQ(xdg::state_dir(), "/home/tester/.local/state/corvane");
        EXPECT_EQ(xdg::cache_dir(), "/home/tester/.cache/corvane");
    }
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config"), state("XDG_STATE_HOME", "/x/state"), cache("XDG_CACHE_HOME", "x/cache");
    EXPECT_EQ(xdg::config_dir(), "/x/config/corvane");
    EXPECT_EQ(xdg::state_dir(), "/x/state/corvane");
    EXPECT_EQ(xdg::cache_dir(), "/home/tester/.cache/corvane");
}

TEST(WriteFileAtomically, MakesTheMissingFoldersForItsOwnerOnlyAndReplacesWhole) {
    std::string tmpl = (fs::temp_directory_path() / "corvane-xdg-XXXXXX").string();
    const fs::path root = ::mkdtemp(tmpl.data());
    const fs::path file = root / "config" / "corvane" / "settings.yaml";
    const mode_t old_mask = ::umask(022);
    auto first = write_file_atomically(file, "one\n");
    auto second = write_file_atomically(file, "two\n");
    ::umask(old_mask);
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, std::nullopt);
    for (const fs::path& dir : {root / "config", root / "config" / "corvane"})
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A file where a folder should be is reported with the path asked for.
    auto error = write_file_atomically(file / "inner.yaml", "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Could not save " + (file / "inner.yaml").string() + ": Not a directory");
    fs::remove_all(root);
}

}  // namespace
}  // namespace corvane

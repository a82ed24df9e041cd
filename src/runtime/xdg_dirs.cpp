/*
 * Resolves the program's XDG folders. Each takes its environment variable through base_dir, falls
 * back to the home folder from $HOME or the user database, and appends "corvane".
 */
#include "runtime/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvane::xdg {
namespace {

namespace fs = std::filesystem;

constexpr const char* PROGRAM_DIR = "corvane";

fs::path program_dir(const char* variable, std::string_view under_home) {
    fs::path base = base_dir(std::getenv(variable), home_dir(), under_home);
    // An empty base stays empty rather than becoming the relative path "corvane".
    return base.empty() ? fs::path() : base / PROGRAM_DIR;
}

}  // namespace

// Example: a relative value "rel" is ignored; with home "/home/u" and ".config" the result is
// "/home/u/.config". A relative home gives an empty path.
fs::path base_dir(const char* value, const fs::path& home, std::string_view under_home) {
    if (value != nullptr) {
        fs::path given(value);
        if (given.is_absolute()) return given;
    }
    if (!home.is_absolute()) return {};
    return home / under_home;
}

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && fs::path(home).is_absolute()) return home;
    // sysconf returns -1 when it has no suggested size; 16384 bytes is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    fs::path dir(found->pw_dir);
    return dir.is_absolute() ? dir : fs::path();
}

fs::path config_dir() { return program_dir("XDG_CONFIG_HOME", ".config"); }
fs::path state_dir() { return program_dir("XDG_STATE_HOME", ".local/state"); }
fs::path cache_dir() { return program_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace corvane::xdg

#pragma once
// Where the program keeps its files, after the XDG base directory rules: settings and rule sets
// under the configuration folder, session and window state under the state folder, stores that
// can be made again under the cache folder. Each is a "corvane" folder inside the user's base
// folder of that kind. Nothing here creates a folder.

#include <filesystem>
#include <string_view>

namespace corvane::xdg {

// $XDG_CONFIG_HOME/corvane, or ~/.config/corvane.
std::filesystem::path config_dir();
// $XDG_STATE_HOME/corvane, or ~/.local/state/corvane.
std::filesystem::path state_dir();
// $XDG_CACHE_HOME/corvane, or ~/.cache/corvane.
std::filesystem::path cache_dir();

// The base folder for the value of an XDG variable (null when it is not set): the value when it
// is an absolute path; otherwise (unset, empty or relative, which the rules say to ignore)
// `home` / `under_home`. Empty when neither gives an absolute path.
std::filesystem::path base_dir(const char* value, const std::filesystem::path& home,
                               std::string_view under_home);

// The user's home folder: $HOME when it is absolute, else the one the user database gives;
// empty when neither does.
std::filesystem::path home_dir();

}  // namespace corvane::xdg

#include "ingest/rotated_set.hpp"

#include "model/compression.hpp"
#include "runtime/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Names shown on the button before "…".
constexpr std::size_t NAMES_SHOWN = 3;
// Rotation numbers beyond this are not rotation (nor are longer digit runs).
constexpr std::size_t MAX_NUMBER_DIGITS = 6;

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `suffix` without a compressed extension; `compressed` says whether it had one.
std::string_view without_compression(std::string_view suffix, bool& compressed) {
    compressed = has_compressed_extension(suffix);
    if (!compressed) return suffix;
    return suffix.substr(0, suffix.rfind('.'));
}

struct Older {
    std::string path;
    bool compressed = false;
};

void keep(std::map<std::string, Older>& files, const std::string& key, Older older) {
    auto [it, inserted] = files.try_emplace(key, older);
    // The plain file wins over its compressed twin, which may still be being written.
    if (!inserted && it->second.compressed && !older.compressed) it->second = std::move(older);
}

}  // namespace

std::vector<std::string> rotated_set(const std::string& path) {
    const fs::path file(path);
    const std::string name = file.filename().string();
    if (name.empty()) return {};
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");

    std::map<std::uint64_t, Older> numbered;  // by number
    std::map<std::string, Older> dated;        // by date, which sorts as text
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0) continue;
        const char separator = entry[name.size()];
        bool compressed = false;
        const std::string_view rest = without_compression(std::string_view(entry).substr(name.size() + 1), compressed);
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        Older older{(dir / entry).string(), compressed};
        if (separator == '.' && all_digits(rest) && rest.size() <= MAX_NUMBER_DIGITS) {
            const std::uint64_t number = std::stoull(std::string(rest));
            if (number == 0) continue;
            auto [slot, inserted] = numbered.try_emplace(number, older);
            if (!inserted && slot->second.compressed && !compressed) slot->second = std::move(older);
        } else if (separator == '-' && all_digits(rest) && rest.size() >= 8) {
            keep(dated, std::string(rest), std::move(older));
        }
    }
    std::vector<std::string> out;
    for (auto& [date, older] : dated) out.push_back(std::move(older.path));
    for (auto it = numbered.rbegin(); it != numbered.rend(); ++it) out.push_back(std::move(it->second.path));
    return out;
}

std::string rotated_set_button_label(const std::vector<std::string>& older_oldest_first) {
    std::string label = "Open with ";
    std::size_t shown = 0;
    for (auto it = older_oldest_first.rbegin(); it != older_oldest_first.rend() && shown < NAMES_SHOWN; ++it, ++shown) {
        if (shown > 0) label += ", ";
        // A label is UTF-8: a name that is not shows replacement characters where it is not.
        const std::string raw = fs::path(*it).filename().string();
        const std::string name = take_string(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())));
        for (char c : name) {
            if (c == '_') label += '_';
            label += c;
        }
    }
    if (older_oldest_first.size() > NAMES_SHOWN) label += " …";
    return label;
}

}  // namespace corvane

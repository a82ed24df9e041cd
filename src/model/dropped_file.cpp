/*
 * Filters a dropped URI list down to the local files that open a tab. dropped_text_files turns
 * each URI into a local path and keeps it when opens_in_a_tab accepts it. That check tries the
 * name against the sorted extension table first and opens the file to read its first bytes only
 * when no name check matches.
 */
#include "model/dropped_file.hpp"

#include "model/compression.hpp"
#include "runtime/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace corvane {
namespace {

// Sorted by extension for binary search; only lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> MIME_TABLE{{
    {"7z", "application/x-7z-compressed"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cfg", "text/plain"},
    {"conf", "text/plain"},
    {"cpp", "text/x-c++"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"def", "text/plain"},
    {"diff", "text/x-diff"},
    {"gif", "image/gif"},
    {"gz", "application/x-gzip"},
    {"h", "text/x-c"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ini", "text/plain"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"list", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/markdown"},
    {"out", "text/plain"},
    {"patch", "text/x-diff"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"py", "text/x-python"},
    {"sh", "application/x-sh"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"xml", "text/xml"},
    {"xz", "application/x-xz"},
    {"yaml", "text/x-yaml"},
    {"yml", "text/x-yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
}};
// Guards the binary search in mime_type_for_extension whenever entries are added.
static_assert(std::ranges::is_sorted(MIME_TABLE, {}, &std::pair<std::string_view, std::string_view>::first));

}  // namespace

std::optional<std::string> path_from_uri(const std::string& uri) {
    gchar* host = nullptr;
    // g_filename_from_uri returns the host through an out-parameter; host_owner frees it on every
    // return.
    GCharPtr path(g_filename_from_uri(uri.c_str(), &host, nullptr));
    GCharPtr host_owner(host);
    if (!path) return std::nullopt;
    // A file on another machine is not ours to open.
    if (host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    return std::string(path.get());
}

std::optional<std::string_view> mime_type_for_extension(std::string_view extension) {
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](char c) { return g_ascii_tolower(c); });
    auto it = std::ranges::lower_bound(MIME_TABLE, std::string_view(lower), {},
                                       &std::pair<std::string_view, std::string_view>::first);
    // lower_bound gives the first entry not below the key, so the equality check rejects a
    // neighbour, for example "lo" landing on "log". "LOG" becomes "log", which gives "text/plain".
    if (it == MIME_TABLE.end() || it->first != lower) return std::nullopt;
    return it->second;
}

bool has_text_mime_type(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();  // ".log", or empty
    // Rejects an empty extension and a lone ".". "notes.json" gets "application/json" and so is
    // not text here.
    if (ext.size() < 2) return false;
    auto mime = mime_type_for_extension(std::string_view(ext).substr(1));
    return mime && mime->starts_with("text/");
}

bool opens_in_a_tab(const std::string& path) {
    if (has_text_mime_type(path) || has_compressed_extension(path)) return true;
    // "app.log.1": a text file's name with the number that rotation adds.
    std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.find_last_of('.');
    // "app.log.1" splits at its last dot into the digits "1" and the stem "app.log", whose ".log"
    // is text, so it opens. "app.log.old" falls through to the content check.
    if (dot != std::string::npos && dot + 1 < name.size() &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        has_text_mime_type(name.substr(0, dot)))
        return true;
    // A compressed log under any name ("syslog.2" written by gzip without its extension).
    auto compression = detect_file_compression(path);
    // A file that cannot be opened or read gives nothing here, so it does not open a tab.
    return compression && *compression != Compression::None;
}

std::vector<std::string> dropped_text_files(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        auto path = path_from_uri(uri);
        if (path && opens_in_a_tab(*path)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace corvane

#pragma once
// Which entries of a dropped text/uri-list open a tab: local files whose extension names a
// text type in our own table (also behind a rotation number, "app.log.1"), and compressed files,
// known by their extension or their content.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The local path of a file URI, every percent-escape decoded ("file:///a%20b", also
// "file://localhost/a"). Nothing for other schemes, remote hosts and malformed URIs.
std::optional<std::string> path_from_uri(const std::string& uri);

// MIME type of a file-name extension (without the dot), case-insensitive; nothing when the
// extension is not in the table. The table is ours on purpose: the system's shared MIME data
// calls YAML an application type and JSON a kind of plain text, and we want the opposite.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

// Whether the file name's extension has a text/* type. Names without an extension do not.
bool has_text_mime_type(const std::string& path);

// Whether a dropped file opens a tab: a text type by name, a rotated text file, a compressed
// extension (.gz, .bz2, .xz, .zst), or compressed content under any name.
bool opens_in_a_tab(const std::string& path);

// The paths of the dropped URIs that open tabs, in list order.
std::vector<std::string> dropped_text_files(const std::vector<std::string>& uris);

}  // namespace corvane

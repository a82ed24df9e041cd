/*
 * Turns a Session into YAML text and back, and keeps it in a file in the state directory.
 * session_to_yaml writes a version, the selected index, the two window sizes and one map per tab
 * (its source, rules, bookmarks and view place). session_from_yaml reads the same keys through
 * small helpers that fall back to defaults on missing or mistyped values, and leaves out tabs
 * whose source cannot be read. read_session wraps the parse: a missing file gives an empty
 * session, and a failed read or parse moves the file aside under a time-stamped name before the
 * error is returned. write_session hands the whole text to an atomic write.
 */
#include "model/session.hpp"

#include "rules/rule_set_yaml.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/small_file.hpp"
#include "runtime/xdg_dirs.hpp"

#include <glib.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <ctime>
#include <utility>

namespace corvane {

namespace {

// Written as the first key of every saved session.
constexpr int VERSION = 1;
// Far more than any session needs; a bigger file is not one.
constexpr std::size_t MAX_SESSION_BYTES = 16 * 1024 * 1024;

// Paths are bytes: one that is not UTF-8 is kept as hex so that the YAML stays text.
std::string to_hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lowercase digits, high half first: the byte 0xC3 gives "c3", so the
    // output is twice as long as the input.
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::optional<std::string> from_hex(const std::string& hex) {
    // An odd length cannot be whole byte pairs, and any non-hex digit below also rejects the whole
    // text.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = g_ascii_xdigit_value(hex[i]);
        const int lo = g_ascii_xdigit_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "c3", hi is 12 and lo is 3, so the byte is 12*16+3 = 195.
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Chooses between the "file" and "file_hex" keys when a path is written.
bool is_utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

void emit_strings(YAML::Emitter& out, const char* key, const std::vector<std::string>& list) {
    out << YAML::Key << key << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const auto& s : list) out << s;
    out << YAML::EndSeq;
}

void emit_rule(YAML::Emitter& out, const Highlighter& rule) {
    out << YAML::BeginMap;
    out << YAML::Key << "id" << YAML::Value << rule.id_text();
    out << YAML::Key << "type" << YAML::Value << rule.ruleType;
    // Optional fields are written only when set, so reading them back leaves them unset again.
    // Text is double-quoted, so a value such as "true" or "123" reads back as a string.
    if (rule.name) out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << *rule.name;
    if (rule.regex) out << YAML::Key << "pattern" << YAML::Value << YAML::DoubleQuoted << *rule.regex;
    if (rule.color) out << YAML::Key << "colour" << YAML::Value << YAML::DoubleQuoted << *rule.color;
    if (rule.isSystem) out << YAML::Key << "system" << YAML::Value << true;
    out << YAML::EndMap;
}

// A scalar of the expected type, or the fallback when it is missing or of another type.
template <class T>
T value_or(const YAML::Node& node, T fallback) {
    // as<T> throws when the scalar does not convert, for example "abc" read as an int, and the
    // catch turns that into the fallback.
    if (!node || !node.IsScalar()) return fallback;
    try {
        return node.as<T>();
    } catch (const YAML::Exception&) {
        return fallback;
    }
}

std::optional<std::string> optional_string(const YAML::Node& node) {
    if (!node || !node.IsScalar()) return std::nullopt;
    // Any scalar converts to a string, so no catch is needed here.
    return node.as<std::string>();
}

std::vector<std::string> strings(const YAML::Node& node) {
    std::vector<std::string> out;
    if (!node || !node.IsSequence()) return out;
    for (const auto& item : node)
        if (item.IsScalar()) out.push_back(item.as<std::string>());
    return out;
}

std::optional<Highlighter> read_rule(const YAML::Node& node) {
    if (!node.IsMap()) return std::nullopt;
    Highlighter rule;
    // A missing or unparseable id gets a fresh id, so a hand-edited rule still loads, but under a
    // new id.
    auto id = parse_rule_id(value_or<std::string>(node["id"], ""));
    rule.id = id ? *id : new_rule_id();
    const std::string type = value_or<std::string>(node["type"], std::string(RULE_TYPE_HIGHLIGHT));
    // Any type other than the exclude type, unknown text included, becomes a highlight rule.
    rule.ruleType = type == RULE_TYPE_EXCLUDE ? std::string(RULE_TYPE_EXCLUDE) : std::string(RULE_TYPE_HIGHLIGHT);
    rule.name = optional_string(node["name"]);
    rule.regex = optional_string(node["pattern"]);
    rule.color = optional_string(node["colour"]);
    rule.isSystem = value_or<bool>(node["system"], false);
    return rule;
}

std::optional<SessionTab> read_tab(const YAML::Node& node) {
    if (!node.IsMap()) return std::nullopt;
    SessionTab tab;
    // Key precedence: "file" wins over "file_hex", which wins over "pods". A tab with none of them
    // is left out.
    if (auto path = optional_string(node["file"])) {
        tab.source = FileSource{*path, value_or<bool>(node["rotated_set"], false)};
    } else if (auto hex = optional_string(node["file_hex"])) {
        auto path = from_hex(*hex);
        // Bad hex drops the whole tab, not just its path.
        if (!path) return std::nullopt;
        tab.source = FileSource{*path, value_or<bool>(node["rotated_set"], false)};
    } else if (const YAML::Node pods = node["pods"]; pods && pods.IsMap()) {
        KubernetesSource k;
        k.context = value_or<std::string>(pods["context"], "");
        k.namespace_ = value_or<std::string>(pods["namespace"], "");
        k.pods = strings(pods["names"]);
        k.by_workload = value_or<bool>(pods["by_workload"], false);
        k.since_seconds = value_or<std::uint32_t>(pods["since_seconds"], 0);
        k.excluded_containers = strings(pods["excluded_containers"]);
        k.timestamps = value_or<bool>(pods["timestamps"], false);
        k.previous = value_or<std::string>(pods["previous"], "");
        // A pod tab without a context, a namespace or at least one name cannot be opened again, so
        // it is left out.
        if (k.context.empty() || k.namespace_.empty() || k.pods.empty()) return std::nullopt;
        tab.source = std::move(k);
    } else {
        return std::nullopt;
    }
    if (const YAML::Node rules = node["rules"]; rules && rules.IsSequence())
        for (const auto& r : rules)
            if (auto rule = read_rule(r)) tab.rules.push_back(std::move(*rule));
    if (const YAML::Node marks = node["bookmarks"]; marks && marks.IsMap())
        for (const auto& entry : marks) {
            // A key that is not a number reads as 0. Like any digit outside 1..9, it is ignored.
            const int digit = value_or<int>(entry.first, 0);
            if (digit < 1 || digit > 9) continue;
            if (!entry.second.IsScalar()) continue;
            // A line that does not convert to an unsigned 64-bit value (negative, or text) drops
            // only that bookmark.
            try {
                tab.place.bookmarks[digit] = entry.second.as<std::uint64_t>();
            } catch (const YAML::Exception&) {
            }
        }
    tab.place.follow = value_or<bool>(node["follow"], false);
    tab.place.chosen_rule_id = value_or<std::string>(node["chosen_rule"], "");
    if (const YAML::Node pane = node["pane"]; pane && pane.IsMap()) {
        tab.place.pane_shown = value_or<bool>(pane["shown"], false);
        // Out-of-range kinds are clamped: 5 becomes 2, and -1 becomes 0.
        tab.place.pane_source = std::clamp(value_or<int>(pane["source"], 0), 0, 2);
    }
    // These defaults match TabPlace's own, so a missing key leaves the tab as a new one would be.
    tab.place.search_regex = value_or<bool>(node["search_regex"], true);
    tab.place.search_text = value_or<std::string>(node["search_text"], "");
    tab.place.colours = value_or<bool>(node["colours"], true);
    if (const YAML::Node json = node["json"]; json && json.IsMap()) {
        tab.place.structured = value_or<bool>(json["structured"], false);
        tab.place.json_keys = strings(json["keys"]);
        tab.place.hidden_keys = strings(json["hidden"]);
    }
    // top_line stays unset unless the key holds a valid unsigned number. session_to_yaml writes it
    // only when it is set.
    if (node["top_line"] && node["top_line"].IsScalar()) {
        try {
            tab.place.top_line = node["top_line"].as<std::uint64_t>();
        } catch (const YAML::Exception&) {
        }
    }
    return tab;
}

void emit_size(YAML::Emitter& out, const char* key, const std::optional<WindowSize>& size) {
    if (!size) return;
    out << YAML::Key << key << YAML::Value << YAML::Flow << YAML::BeginMap;
    out << YAML::Key << "width" << YAML::Value << size->width;
    out << YAML::Key << "height" << YAML::Value << size->height;
    out << YAML::Key << "maximized" << YAML::Value << size->maximized;
    out << YAML::EndMap;
}

std::optional<WindowSize> read_size(const YAML::Node& node) {
    if (!node || !node.IsMap()) return std::nullopt;
    WindowSize size{value_or<int>(node["width"], 0), value_or<int>(node["height"], 0),
                    value_or<bool>(node["maximized"], false)};
    // A missing or non-positive width or height discards the whole size, so it stays unset.
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

}  // namespace

std::string session_to_yaml(const Session& session) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "version" << YAML::Value << VERSION;
    out << YAML::Key << "selected" << YAML::Value << session.selected;
    emit_size(out, "window", session.window);
    emit_size(out, "pods_dialog", session.pods_dialog);
    out << YAML::Key << "tabs" << YAML::Value << YAML::BeginSeq;
    for (const SessionTab& tab : session.tabs) {
        out << YAML::BeginMap;
        // LogSource has two alternatives, so anything that is not a FileSource is a
        // KubernetesSource.
        if (const auto* file = std::get_if<FileSource>(&tab.source)) {
            if (is_utf8(file->path))
                out << YAML::Key << "file" << YAML::Value << YAML::DoubleQuoted << file->path;
            else
                out << YAML::Key << "file_hex" << YAML::Value << to_hex(file->path);
            // Only true is written, and reading treats an absent key as false.
            if (file->rotated_set) out << YAML::Key << "rotated_set" << YAML::Value << true;
        } else {
            const auto& k = std::get<KubernetesSource>(tab.source);
            out << YAML::Key << "pods" << YAML::Value << YAML::BeginMap;
            out << YAML::Key << "context" << YAML::Value << YAML::DoubleQuoted << k.context;
            out << YAML::Key << "namespace" << YAML::Value << YAML::DoubleQuoted << k.namespace_;
            emit_strings(out, "names", k.pods);
            out << YAML::Key << "by_workload" << YAML::Value << k.by_workload;
            out << YAML::Key << "since_seconds" << YAML::Value << k.since_seconds;
            emit_strings(out, "excluded_containers", k.excluded_containers);
            out << YAML::Key << "timestamps" << YAML::Value << k.timestamps;
            // Written only when not empty. Reading defaults to an empty string, so an empty value
            // survives the round trip.
            if (!k.previous.empty()) out << YAML::Key << "previous" << YAML::Value << YAML::DoubleQuoted << k.previous;
            out << YAML::EndMap;
        }
        out << YAML::Key << "rules" << YAML::Value << YAML::BeginSeq;
        for (const Highlighter& rule : tab.rules) emit_rule(out, rule);
        out << YAML::EndSeq;
        out << YAML::Key << "bookmarks" << YAML::Value << YAML::BeginMap;
        // The map is ordered, so bookmarks come out by digit, each digit as an integer key.
        for (const auto& [digit, line] : tab.place.bookmarks) out << YAML::Key << digit << YAML::Value << line;
        out << YAML::EndMap;
        out << YAML::Key << "follow" << YAML::Value << tab.place.follow;
        out << YAML::Key << "chosen_rule" << YAML::Value << tab.place.chosen_rule_id;
        out << YAML::Key << "pane" << YAML::Value << YAML::Flow << YAML::BeginMap;
        out << YAML::Key << "shown" << YAML::Value << tab.place.pane_shown;
        out << YAML::Key << "source" << YAML::Value << tab.place.pane_source;
        out << YAML::EndMap;
        out << YAML::Key << "search_regex" << YAML::Value << tab.place.search_regex;
        out << YAML::Key << "search_text" << YAML::Value << YAML::DoubleQuoted << tab.place.search_text;
        if (tab.place.top_line) out << YAML::Key << "top_line" << YAML::Value << *tab.place.top_line;
        out << YAML::Key << "colours" << YAML::Value << tab.place.colours;
        // The json block is left out when it holds only defaults, and reading then keeps the
        // defaults.
        if (tab.place.structured || !tab.place.json_keys.empty() || !tab.place.hidden_keys.empty()) {
            out << YAML::Key << "json" << YAML::Value << YAML::BeginMap;
            out << YAML::Key << "structured" << YAML::Value << tab.place.structured;
            // Keys are any text a log wrote: quoted, with escapes where they need them.
            for (const auto& [name, list] : {std::pair{"keys", &tab.place.json_keys}, std::pair{"hidden", &tab.place.hidden_keys}}) {
                out << YAML::Key << name << YAML::Value << YAML::Flow << YAML::BeginSeq;
                for (const auto& key : *list) out << YAML::DoubleQuoted << key;
                out << YAML::EndSeq;
            }
            out << YAML::EndMap;
        }
        out << YAML::EndMap;
    }
    out << YAML::EndSeq;
    out << YAML::EndMap;
    // The added newline makes the file end with a line break.
    return std::string(out.c_str()) + "\n";
}

Result<Session> session_from_yaml(const std::string& text) {
    YAML::Node root;
    try {
        // Guarded: the YAML reader alone can loop on some broken texts.
        root = rule_yaml::load_one_document(text);
    } catch (const rule_yaml::Problem& problem) {
        return Error{problem.where_and_why()};
    }
    Session session;
    // An empty document is a valid empty session, not an error.
    if (!root || root.IsNull()) return session;
    if (!root.IsMap()) return Error{"line 1: not a session"};
    if (const YAML::Node tabs = root["tabs"]; tabs && tabs.IsSequence())
        for (const auto& node : tabs)
            if (auto tab = read_tab(node)) session.tabs.push_back(std::move(*tab));
    session.selected = value_or<std::size_t>(root["selected"], 0);
    session.window = read_size(root["window"]);
    session.pods_dialog = read_size(root["pods_dialog"]);
    // An index past the kept tabs falls back to the first tab: selected 3 with two tabs left
    // becomes 0. With no tabs it is 0 as well.
    if (session.selected >= session.tabs.size()) session.selected = 0;
    return session;
}

std::filesystem::path session_path() { return xdg::state_dir() / "session.yaml"; }

std::optional<Error> write_session(const std::filesystem::path& path, const Session& session) {
    return write_file_atomically(path, session_to_yaml(session));
}

Result<Session> read_session(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload also returns false when the check itself fails, so that case gives
    // an empty session too.
    if (!std::filesystem::exists(path, ec)) return Session{};
    auto text = read_small_file(path, MAX_SESSION_BYTES);
    // A failed read, such as a file over MAX_SESSION_BYTES, takes the same path as a text that
    // does not parse.
    Result<Session> session = std::holds_alternative<Error>(text) ? Result<Session>(std::get<Error>(text))
                                                                   : session_from_yaml(std::get<std::string>(text));
    if (auto* error = std::get_if<Error>(&session)) {
        // Kept for the user to look at; the next run starts from scratch.
        char stamp[32];
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm tm{};
        localtime_r(&now, &tm);
        // The format yields a 15-character stamp of digits with one dash, well within the 32-byte
        // buffer.
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::filesystem::path aside = path;
        aside += std::string(".broken-") + stamp;
        // With the error_code overload, a failed rename throws nothing, and its error is not
        // checked.
        std::filesystem::rename(path, aside, ec);
        return Error{"The saved session " + path.string() + " could not be read (" + error->message +
                     "); it was moved to " + aside.string()};
    }
    return session;
}

}  // namespace corvane

/*
 * Reads, writes and recovers rules.yaml, which holds optional default rules and named rule sets.
 * Parsing loads one YAML document, checks the version, then reads the defaults and each set,
 * refusing nameless or repeated sets. put_set keeps the sets sorted by name, so the written text
 * is stable. load_rules_file treats an empty path or a missing file as empty content. A file that
 * fails to read or parse is renamed aside with a timestamp and reported in a notice; if the rename
 * fails, may_write is cleared so the broken file is not saved over.
 */
#include "rules/rules_file.hpp"

#include "rules/rule_set_yaml.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/small_file.hpp"
#include "runtime/xdg_dirs.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Byte order from std::string's operator<; put_set's lower_bound needs the sets already in this
// order.
bool name_before(const RuleSet& a, const RuleSet& b) { return a.name < b.name; }

RuleSet read_set(const YAML::Node& node) {
    rule_yaml::check_mapping(node, "a rule set");
    auto name = rule_yaml::optional_text(node, "name");
    // A set here has no file name to fall back on, so a missing or empty name is an error.
    if (!name || name->empty()) throw rule_yaml::Problem(node.Mark(), "a rule set needs a name");
    return RuleSet{std::move(*name), rule_yaml::read_rules(node["rules"])};
}

RulesFile read_rules_file(const std::string& text) {
    const YAML::Node root = rule_yaml::load_one_document(text);
    RulesFile file;
    if (root.IsNull()) return file;
    rule_yaml::check_mapping(root, "the rules file");
    rule_yaml::check_version(root);
    // A defaults key without a value counts as absent, meaning the built-in rules, while
    // "defaults: []" means none.
    if (const YAML::Node defaults = root["defaults"]; defaults && !defaults.IsNull())
        file.defaults = rule_yaml::read_rules(defaults);
    const YAML::Node sets = root["sets"];
    if (!sets || sets.IsNull()) return file;
    if (!sets.IsSequence()) throw rule_yaml::Problem(sets.Mark(), "'sets' must be a list");
    for (const auto& node : sets) {
        RuleSet set = read_set(node);
        // Duplicates are refused because put_set would otherwise let the later set silently
        // replace the earlier one.
        if (file.find_set(set.name)) throw rule_yaml::Problem(node.Mark(), "two rule sets are named '" + set.name + "'");
        // Sets may come in any order; put_set sorts them, so a read-and-write cycle reorders them
        // by name.
        file.put_set(std::move(set));
    }
    return file;
}

// "YYYYMMDD-HHMMSS" of `now` in local time.
std::string timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the caller's struct and not shared static storage.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames the broken file to a name that is not taken; the new path, or the reason it stayed.
Result<fs::path> move_aside(const fs::path& path, std::chrono::system_clock::time_point now) {
    const std::string base = path.native() + ".broken-" + timestamp(now);
    // Tries base, then base-2 up to base-99; if all are taken, the reason is EEXIST.
    for (int n = 1; n < 100; ++n) {
        fs::path aside = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        std::error_code ec;
        // symlink_status looks at the name itself, so a dangling symlink counts as taken, and a
        // failed check is not not_found, so that name is skipped too.
        if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
        // On POSIX, rename replaces an existing target, so the check above is what protects an
        // earlier broken file; a failed rename stops the loop with its errno.
        if (std::rename(path.c_str(), aside.c_str()) != 0) return Error{errno_text(errno)};
        return aside;
    }
    return Error{errno_text(EEXIST)};
}

}  // namespace

const RuleSet* RulesFile::find_set(std::string_view name) const {
    auto it = std::find_if(sets.begin(), sets.end(), [&](const RuleSet& set) { return set.name == name; });
    return it == sets.end() ? nullptr : &*it;
}

void RulesFile::put_set(RuleSet set) {
    // The first set not ordered before `set`; a set with an equal name can only be here.
    auto it = std::lower_bound(sets.begin(), sets.end(), set, name_before);
    if (it != sets.end() && it->name == set.name)
        *it = std::move(set);
    else
        sets.insert(it, std::move(set));
}

fs::path rules_file_path() {
    fs::path dir = xdg::config_dir();
    // An empty folder gives an empty path, which load_rules_file treats as no file and
    // save_rules_file refuses.
    return dir.empty() ? dir : dir / "rules.yaml";
}

std::string rules_file_text(const RulesFile& file) {
    YAML::Emitter out;
    out << YAML::Comment("corvane's rules: what new file tabs start with (defaults) and the saved rule sets");
    out << YAML::BeginMap;
    out << YAML::Key << "version" << YAML::Value << rule_yaml::FILE_VERSION;
    // Defaults are written only when present, so absent stays absent on the next read; an empty
    // list is written as [].
    if (file.defaults) {
        out << YAML::Key << "defaults" << YAML::Value;
        rule_yaml::emit_rules(out, *file.defaults);
    }
    // With no sets, the key is left out; reading treats a missing key as no sets.
    if (!file.sets.empty()) {
        out << YAML::Key << "sets" << YAML::Value << YAML::BeginSeq;
        for (const RuleSet& set : file.sets) {
            out << YAML::BeginMap << YAML::Key << "name" << YAML::Value;
            rule_yaml::emit_text(out, set.name);
            out << YAML::Key << "rules" << YAML::Value;
            rule_yaml::emit_rules(out, set.rules);
            out << YAML::EndMap;
        }
        out << YAML::EndSeq;
    }
    out << YAML::EndMap;
    return std::string(out.c_str()) + "\n";
}

Result<RulesFile> parse_rules_file(const std::string& text) {
    try {
        return read_rules_file(text);
    } catch (const rule_yaml::Problem& problem) {
        return Error{problem.where_and_why()};
    }
}

LoadedRulesFile load_rules_file(const fs::path& path, std::chrono::system_clock::time_point now) {
    LoadedRulesFile loaded;
    // No path: empty content, no notice, and may_write stays true.
    if (path.empty()) return loaded;
    std::error_code ec;
    // Only not_found counts as missing; a dangling symlink or a failed check goes on to the read
    // and fails there.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return loaded;

    std::string why;
    auto text = read_small_file(path, RULES_FILE_MAX_BYTES);
    if (auto* error = std::get_if<Error>(&text)) {
        why = "cannot be read: " + error->message;
    } else {
        auto parsed = parse_rules_file(std::get<std::string>(text));
        if (auto* content = std::get_if<RulesFile>(&parsed)) {
            loaded.content = std::move(*content);
            return loaded;
        }
        why = "is not a rules file this program understands (" + std::get<Error>(parsed).message + ")";
    }

    const std::string shown = display_path_of(path);
    // Both read and parse failures reach here; renaming means the next start no longer sees the
    // broken file.
    auto aside = move_aside(path, now);
    if (auto* moved = std::get_if<fs::path>(&aside)) {
        loaded.notice = "The rules file " + shown + " " + why + ". It was renamed to " +
                        display_path_of(moved->filename()) + "; new tabs start with the built-in rules.";
    } else {
        // The caller learns not to save, since writing would replace the broken file that could
        // not be moved.
        loaded.may_write = false;
        loaded.notice = "The rules file " + shown + " " + why + ", and it could not be renamed (" +
                        std::get<Error>(aside).message +
                        "). New tabs start with the built-in rules, and rules are not saved until the file is "
                        "fixed or removed.";
    }
    return loaded;
}

std::optional<Error> save_rules_file(const fs::path& path, const RulesFile& file) {
    if (path.empty()) return Error{"Could not save the rules: there is no home folder to keep them in"};
    return write_file_atomically(path, rules_file_text(file));
}

}  // namespace corvane

// A rule set's own file: exporting and importing again gives the same bytes, a file that is
// not a rule set is refused naming the file and the line, and what is lenient stays lenient.

#include "rules/log_levels.hpp"
#include "rules/rule_set_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// Makes a new folder under the system temp folder by letting mkdtemp fill in the XXXXXX in a
// writable buffer, and removes the folder with all its contents when the test ends.
struct RuleSetTestDir {
    fs::path path;
    RuleSetTestDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-rule-set-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~RuleSetTestDir() { fs::remove_all(path); }
};

// Reads the file as raw bytes, in binary mode so that carriage returns reach the comparison
// unchanged.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the file's contents; the temporary stream is flushed and closed at the end of the
// statement, before the import reads the file.
void put_bytes(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each set is exported, imported, compared, then exported again and compared byte for byte; the
// sets cover CR endings, names and patterns YAML could misread, absent fields and a pattern that
// does not compile, which shows that export and import leave patterns unchecked.
TEST(RuleSetFile, ExportImportExportGivesTheSameBytes) {
    RuleSetTestDir dir;
    const RuleSet sets[] = {
        log_levels_rule_set(),
        RuleSet{"Empty", {}},
        // Carriage returns ending a pattern or a name stay (written in double quotes, escaped).
        RuleSet{"CR", {SavedRule{"highlight", "two\r\r", "x''s \\d+ \"~\r\r\r", "red\r"}}},
        RuleSet{"a set's name ending in CR\r\r", {}},
        RuleSet{"no: plain 'name' #1",
                {SavedRule{"exclude", "Health", "GET /healthz", std::nullopt},
                 SavedRule{"highlight", "null", R"(~ it's \d+ "x" [a-z]{2,}: #y)", "rgba(1,2,3,0.5)"},
                 SavedRule{"highlight", std::nullopt, std::nullopt, std::nullopt},
                 SavedRule{"highlight", "ünï\ttab", "(unclosed", "yes"}}},
    };
    for (const RuleSet& set : sets) {
        const fs::path first = dir.path / "first.yaml";
        const fs::path second = dir.path / "second.yaml";
        // export_rule_set returns an empty optional on success, so any error fails here and names
        // the set.
        ASSERT_EQ(export_rule_set(first, set), std::nullopt) << set.name;
        auto imported = import_rule_set(first);
        ASSERT_TRUE(std::holds_alternative<RuleSet>(imported)) << std::get<Error>(imported).message;
        EXPECT_EQ(std::get<RuleSet>(imported), set);
        ASSERT_EQ(export_rule_set(second, std::get<RuleSet>(imported)), std::nullopt);
        EXPECT_EQ(bytes_of(second), bytes_of(first)) << set.name;
    }
    // first.yaml now holds the last set, whose name contains a colon and a space, so the name is
    // written in double quotes after the version line.
    EXPECT_EQ(bytes_of(dir.path / "first.yaml").substr(0, 28), "version: 1\nname: \"no: plain ");
}

// Each text is refused with "Could not import <path>: " followed by the reason, and the reason
// gives the line of the problem where there is one; the empty file has no line, and a missing file
// gives the system's error text.
TEST(RuleSetFile, AFileThatIsNoRuleSetIsRefusedNamingFileAndLine) {
    RuleSetTestDir dir;
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"apiVersion: v1\nkind: Config\nclusters: []\n", "line 1: not a rule set: there is no 'rules' list"},
        {"- type: highlight\n  pattern: x\n", "line 1: not a rule set: expected a mapping with 'rules'"},
        {"name: A\nrules: 5\n", "line 2: the rules must be a list"},
        {"name: A\nrules:\n  - pattern: a\n  - just text\n", "line 4: a rule must be a mapping (type, name, pattern, color)"},
        {"version: 1\nversion: 1\nrules: []\n", "line 2: the key 'version' appears twice"},
        {"version: 7\nrules: []\n", "line 1: version 7 is not one this program reads (version 1)"},
        {"rules:\n  - type: drop\n", "line 2: unknown rule type 'drop' (highlight or exclude)"},
        {"rules: []\n---\nrules: []\n", "line 2: more than one YAML document"},
        {"rules:\n  - name: a: b\n", "line 2: illegal map value"},
        {"", "the file is empty, not a rule set"},
    };
    // The space in the file name shows that the path appears in the message as it is.
    const fs::path file = dir.path / "team rules.yaml";
    for (const Case& c : cases) {
        put_bytes(file, c.text);
        auto imported = import_rule_set(file);
        ASSERT_TRUE(std::holds_alternative<Error>(imported)) << c.text;
        EXPECT_EQ(std::get<Error>(imported).message, "Could not import " + file.string() + ": " + c.reason) << c.text;
    }
    auto missing = import_rule_set(dir.path / "missing.yaml");
    ASSERT_TRUE(std::holds_alternative<Error>(missing));
    EXPECT_EQ(std::get<Error>(missing).message,
              "Could not import " + (dir.path / "missing.yaml").string() + ": No such file or directory");
}

// The unknown key owner is skipped, the missing type becomes highlight, the pattern that does not
// compile is kept, and the set with no name is named after the file without its extension.
TEST(RuleSetFile, ImportKeepsBrokenPatternsAndNamesANamelessSetAfterItsFile) {
    RuleSetTestDir dir;
    const fs::path file = dir.path / "team rules.yaml";
    put_bytes(file, "rules:\n  - name: Broken\n    pattern: '(unclosed'\n    owner: someone\n");
    auto imported = import_rule_set(file);
    ASSERT_TRUE(std::holds_alternative<RuleSet>(imported)) << std::get<Error>(imported).message;
    EXPECT_EQ(std::get<RuleSet>(imported),
              (RuleSet{"team rules", {SavedRule{"highlight", "Broken", "(unclosed", std::nullopt}}}));
}

}  // namespace
}  // namespace corvane

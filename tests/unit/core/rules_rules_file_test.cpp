// rules.yaml and the holder that keeps it: what is written reads back the same, what is read
// leniently and what is refused (with its line), a broken file moved aside and reported once,
// and changes that cannot be written leaving everything as it was.

#include "rules/rule_library.hpp"
#include "rules/rules_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// A temporary folder like the rule set test's; names() sorts the entries so that comparisons do
// not depend on the order of directory listing.
struct RulesTestDir {
    fs::path path;
    RulesTestDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-rules-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~RulesTestDir() { fs::remove_all(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads the whole file as raw bytes.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the file's contents in binary mode, so the exact bytes are written.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An empty optional stands for a field that the file leaves out.
SavedRule saved(const char* type, std::optional<std::string> name, std::optional<std::string> pattern,
                std::optional<std::string> color) {
    return SavedRule{type, std::move(name), std::move(pattern), std::move(color)};
}

// Names and patterns that YAML would take for something else if written carelessly.
std::vector<SavedRule> awkward_rules() {
    // The values YAML would read as null ("null", "~", ""), as booleans ("yes", "true") or as a
    // number ("123"), plus comment and indicator characters, a leading space, tabs, newlines and
    // control bytes; each must be written so that it reads back as the same text.
    return {
        saved("highlight", "null", "~", "rgba(1,2,3,1)"),
        saved("exclude", "yes", R"(it's a "quote" \d+: #not-a-comment)", std::nullopt),
        saved("highlight", "", "", ""),
        saved("highlight", std::nullopt, std::nullopt, std::nullopt),
        saved("highlight", " leading space", "tab\there", "#ff0000"),
        saved("highlight", "ünïcode ✓", "[{*&!%@`|>?-", "123"),
        saved("exclude", "two\nlines", "line\nfeed", "true"),
        saved("highlight", "bell\x07", "control \x01 and \x7f characters", std::nullopt),
    };
}

// Clears every id so that rule lists can be compared on everything else, since the default rules
// get new ids on each call.
std::vector<Highlighter> names_and_patterns(std::vector<Highlighter> rules) {
    for (auto& r : rules) r.id = {};
    return rules;
}

// Each case is written, parsed back, compared with the original and written again, which must give
// the same text; the empty defaults list is a case of its own and must also read back the same.
TEST(RulesFile, WhatIsWrittenReadsBackTheSame) {
    struct Case {
        const char* what;
        RulesFile file;
    };
    RulesFile with_sets;
    with_sets.defaults = awkward_rules();
    with_sets.put_set(RuleSet{"Zeta", {saved("exclude", "Health", "GET /healthz", std::nullopt)}});
    with_sets.put_set(RuleSet{"alpha", awkward_rules()});
    with_sets.put_set(RuleSet{"Empty", {}});
    with_sets.put_set(RuleSet{"a name ending in CR\r\r", {}});
    // A set named "null" checks that set names are quoted like rule names.
    with_sets.put_set(RuleSet{"null", builtin_default_rules()});
    const Case cases[] = {
        {"nothing saved", RulesFile{}},
        {"only the search rule for new tabs", RulesFile{std::vector<SavedRule>{}, {}}},
        {"defaults and sets", with_sets},
    };
    for (const Case& c : cases) {
        const std::string text = rules_file_text(c.file);
        auto read = parse_rules_file(text);
        ASSERT_TRUE(std::holds_alternative<RulesFile>(read)) << c.what << ": " << std::get<Error>(read).message << "\n" << text;
        EXPECT_EQ(std::get<RulesFile>(read), c.file) << c.what << "\n" << text;
        // Stable: the same content, the same text.
        EXPECT_EQ(rules_file_text(std::get<RulesFile>(read)), text) << c.what;
    }
    // Sets are kept in the order of their names, whatever the order they were saved in.
    std::vector<std::string> names;
    // put_set keeps the sets in byte order of their names, so upper case comes before lower case:
    // "Empty" and "Zeta" come before "a name ending in CR", which comes before "alpha" because ' '
    // sorts before 'l'.
    for (const auto& set : with_sets.sets) names.push_back(set.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Zeta", "a name ending in CR\r\r", "alpha", "null"}));
}

// The exact text of the file: a heading comment, version 1, then defaults and sets. The pattern is
// in single quotes with its backslashes as written, plain words stay unquoted, and the Health rule
// has no color line because its colour is absent.
TEST(RulesFile, TextIsMeantForPeopleToo) {
    RulesFile file;
    file.defaults = {saved("highlight", "Error", R"(.*\s(error)\s.*)", "rgba(239,41,41,1)")};
    file.put_set(RuleSet{"Quiet", {saved("exclude", "Health", "GET /healthz", std::nullopt)}});
    EXPECT_EQ(rules_file_text(file),
              "# corvane's rules: what new file tabs start with (defaults) and the saved rule sets\n"
              "version: 1\n"
              "defaults:\n"
              "  - type: highlight\n"
              "    name: Error\n"
              "    pattern: '.*\\s(error)\\s.*'\n"
              "    color: rgba(239,41,41,1)\n"
              "sets:\n"
              "  - name: Quiet\n"
              "    rules:\n"
              "      - type: exclude\n"
              "        name: Health\n"
              "        pattern: 'GET /healthz'\n");
}

// Keys the reader does not know are skipped; a missing type becomes highlight, "yes" stays text,
// "~" means no name, and a set without rules is empty. Sets are sorted, so A comes before B even
// though the text lists B first.
TEST(RulesFile, ReadingSkipsWhatItDoesNotKnowAndFillsInWhatIsMissing) {
    const std::string text =
        "# written by hand\n"
        "comment: not ours\n"
        "defaults:\n"
        "  - pattern: timeout\n"         // no type: a highlight rule
        "    name: yes\n"                // text, not a boolean
        "    note: skipped\n"
        "  - type: exclude\n"
        "    name: ~\n"                  // no name
        "sets:\n"
        "  - name: B\n"                  // no rules
        "  - name: A\n"
        "    rules:\n"
        "      - color: red\n";
    auto read = parse_rules_file(text);
    ASSERT_TRUE(std::holds_alternative<RulesFile>(read)) << std::get<Error>(read).message;
    RulesFile expected;
    expected.defaults = {saved("highlight", "yes", "timeout", std::nullopt),
                         saved("exclude", std::nullopt, std::nullopt, std::nullopt)};
    expected.sets = {RuleSet{"A", {saved("highlight", std::nullopt, std::nullopt, "red")}}, RuleSet{"B", {}}};
    EXPECT_EQ(std::get<RulesFile>(read), expected);
    // Comments and blank text hold nothing.
    for (const char* empty : {"", "\n\n", "# nothing yet\n"}) {
        auto nothing = parse_rules_file(empty);
        ASSERT_TRUE(std::holds_alternative<RulesFile>(nothing)) << empty;
        EXPECT_EQ(std::get<RulesFile>(nothing), RulesFile{});
    }
}

// Each text is refused with its first problem and that problem's line; the cases include a
// duplicate key, an unknown type, a name given as a list, two sets with one name, several
// documents, an unclosed flow and bytes that are not UTF-8.
TEST(RulesFile, TextsItCannotTakeWholeAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"version: 2\n", "line 1: version 2 is not one this program reads (version 1)"},
        {"- a\n- b\n", "line 1: the rules file must be a mapping"},
        {"version: 1\ndefaults: 5\n", "line 2: the rules must be a list"},
        {"defaults:\n  - name: a\n    name: b\n", "line 3: the key 'name' appears twice"},
        {"defaults:\n  - just text\n", "line 2: a rule must be a mapping (type, name, pattern, color)"},
        {"defaults:\n  - type: highlite\n", "line 2: unknown rule type 'highlite' (highlight or exclude)"},
        {"defaults:\n  - name: [a, b]\n", "line 2: 'name' must be text"},
        {"sets: {}\n", "line 1: 'sets' must be a list"},
        {"sets:\n  - rules: []\n", "line 2: a rule set needs a name"},
        {"sets:\n  - name: A\n  - name: A\n", "line 3: two rule sets are named 'A'"},
        {"version: 1\n---\nversion: 1\n", "line 2: more than one YAML document"},
        {"defaults: [\n", "line 2: end of sequence flow not found"},
        // A comma yaml-cpp would read as empty documents without end, until the memory runs out.
        {",\n", "line 1: this is not YAML text"},
        {"- a\n,\n", "line 2: more than one YAML document"},
        // A NUL would cut the text short, bytes that are no UTF-8 would come back as others.
        {"defaults:\n  - pattern: \"a\\0b\"\n", "line 2: 'pattern' is not UTF-8 text"},
        {"sets:\n  - name: \"caf\xe9\"\n", "line 2: 'name' is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        auto read = parse_rules_file(c.text);
        ASSERT_TRUE(std::holds_alternative<Error>(read)) << c.text;
        EXPECT_EQ(std::get<Error>(read).message, c.error) << c.text;
    }
}

// With no file, there is no notice and no saved defaults; new_tab_rules gives the built-in rules
// with the search rule first and fresh ids on each call, and the empty folder shows that reading
// created neither the file nor its folders.
TEST(RuleLibrary, WithoutAFileNewTabsGetTheBuiltInRulesWithFreshIds) {
    RulesTestDir dir;
    RuleLibrary library(dir.path / "corvane" / "rules.yaml");
    EXPECT_FALSE(library.take_notice());
    EXPECT_FALSE(library.has_saved_defaults());
    const auto first = library.new_tab_rules();
    const auto second = library.new_tab_rules();
    EXPECT_EQ(names_and_patterns(first), names_and_patterns(get_default_highlighters()));
    EXPECT_EQ(first[0], search_rule());
    EXPECT_NE(first[1].id, second[1].id);
    // Reading wrote nothing.
    EXPECT_TRUE(dir.names().empty());
}

TEST(RuleLibrary, ChangesAreWrittenAndReadBackByTheNextStart) {
    RulesTestDir dir;
    const fs::path file = dir.path / "config" / "corvane" / "rules.yaml";
    std::vector<Highlighter> tab = get_default_highlighters();
    // The tab holds the search rule with a pattern, Error, and an exclude rule; the Warning rule
    // has been dropped.
    tab[0].regex = "(?i).*searched.*";  // the search rule is never kept, nor its pattern
    tab.pop_back();
    Highlighter quiet;
    quiet.id = new_rule_id();
    quiet.ruleType = "exclude";
    quiet.regex = "GET /healthz";
    tab.push_back(quiet);
    {
        // The first library is destroyed at the end of this block, so the second one reads only
        // what was written to disk.
        RuleLibrary library(file);
        ASSERT_EQ(library.use_for_new_tabs(tab), std::nullopt);
        ASSERT_EQ(library.save_set(RuleSet{"Quiet", {saved_rule_of(quiet)}}), std::nullopt);
        // Each successful change adds one to the revision, so the two writes leave it at 2.
        EXPECT_EQ(library.revision(), 2u);
    }
    // The folders were made for the file, readable by the user only.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    {
        RuleLibrary library(file);
        EXPECT_FALSE(library.take_notice());
        EXPECT_TRUE(library.has_saved_defaults());
        const auto rules = library.new_tab_rules();
        ASSERT_EQ(rules.size(), 3u);
        EXPECT_EQ(rules[0], search_rule());
        // The rules are compared through saved_rules_of because each load gives the rules new ids.
        EXPECT_EQ(saved_rules_of(rules), saved_rules_of(tab));
        // The loop starts at 1 because index 0 is the search rule, whose id is fixed.
        for (std::size_t i = 1; i < rules.size(); ++i) EXPECT_NE(rules[i].id, tab[i].id);
        ASSERT_NE(library.find_set("Quiet"), nullptr);

        // An import whose name is taken by other rules gets the next free name; the same set
        // again is not added twice.
        RuleSet other{"Quiet", builtin_default_rules()};
        // A name held by a set with different rules gets the first free " (n)" suffix, starting at
        // 2; importing the same content again returns the name that already holds it, and a third
        // distinct set gets "(3)".
        EXPECT_EQ(library.add_imported_set(other), (Result<std::string>{"Quiet (2)"}));
        EXPECT_EQ(library.add_imported_set(other), (Result<std::string>{"Quiet (2)"}));
        EXPECT_EQ(library.add_imported_set(RuleSet{"Quiet", {saved("highlight", "x", "x", std::nullopt)}}),
                  (Result<std::string>{"Quiet (3)"}));
        // reset_defaults drops the saved defaults but keeps the sets, as the next library shows:
        // no saved defaults, and three sets in name order.
        ASSERT_EQ(library.reset_defaults(), std::nullopt);
    }
    RuleLibrary library(file);
    EXPECT_FALSE(library.has_saved_defaults());
    std::vector<std::string> names;
    for (const auto& set : library.sets()) names.push_back(set.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Quiet", "Quiet (2)", "Quiet (3)"}));
}

// The parent of the path is a regular file, so each write fails with the system's "Not a
// directory".
TEST(RuleLibrary, AChangeThatCannotBeWrittenIsNotMade) {
    RulesTestDir dir;
    write_text(dir.path / "not-a-folder", "x");
    RuleLibrary library(dir.path / "not-a-folder" / "rules.yaml");
    auto error = library.save_set(RuleSet{"A", {}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Could not save " + (dir.path / "not-a-folder" / "rules.yaml").string() + ": Not a directory");
    // After the failed save there is no set and the revision is still 0.
    EXPECT_TRUE(library.sets().empty());
    EXPECT_EQ(library.revision(), 0u);
    // use_for_new_tabs returns the error, and the defaults it was given are not taken.
    EXPECT_TRUE(library.use_for_new_tabs({}));
    EXPECT_FALSE(library.has_saved_defaults());
}

// For text that is not YAML, YAML that is not a rules file, and a folder where the file should be,
// the library uses the built-in rules, renames the path to rules.yaml.broken- followed by eight
// digits, a dash and six digits, and keeps one notice.
TEST(RuleLibrary, ABrokenFileIsMovedAsideReportedOnceAndTheBuiltInRulesUsed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"not YAML", [](const fs::path& p) { write_text(p, "defaults:\n  - name: a\n  name: [\n"); },
         "is not a rules file this program understands (line 3: "},
        {"not rules", [](const fs::path& p) { write_text(p, "version: 1\nsets: 7\n"); },
         "is not a rules file this program understands (line 2: 'sets' must be a list)"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "cannot be read: Is a directory"},
    };
    for (const Case& c : cases) {
        RulesTestDir dir;
        const fs::path file = dir.path / "rules.yaml";
        c.make(file);
        RuleLibrary library(file);
        EXPECT_EQ(names_and_patterns(library.new_tab_rules()), names_and_patterns(get_default_highlighters())) << c.what;
        const auto names = dir.names();
        ASSERT_EQ(names.size(), 1u) << c.what;
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(rules\.yaml\.broken-\d{8}-\d{6})"))) << names[0];
        auto notice = library.take_notice();
        ASSERT_TRUE(notice) << c.what;
        EXPECT_NE(notice->find("The rules file " + file.string() + " " + c.why), std::string::npos) << *notice;
        EXPECT_NE(notice->find("It was renamed to " + names[0] + "; new tabs start with the built-in rules."),
                  std::string::npos)
            << *notice;
        // take_notice gives the notice once and then nothing.
        EXPECT_FALSE(library.take_notice());

        // The next change writes a new file and leaves the broken one alone.
        ASSERT_EQ(library.save_set(RuleSet{"A", {}}), std::nullopt) << c.what;
        // Even in the folder case, the renamed entry stays next to the new rules.yaml.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"rules.yaml", names[0]}));
    }
}

// Three broken files are moved aside at the same time; the first keeps the plain name and later
// ones get "-2" and "-3", so no earlier file is overwritten.
TEST(RulesFile, MovingAsideNeverReplacesAnEarlierBrokenFile) {
    RulesTestDir dir;
    const fs::path file = dir.path / "rules.yaml";
    const auto now = std::chrono::system_clock::now();
    for (const char* text : {"first: [\n", "second: [\n", "third: [\n"}) {
        write_text(file, text);
        // Each load finds a broken file, so each one gives a notice.
        EXPECT_TRUE(load_rules_file(file, now).notice);
    }
    const auto names = dir.names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(text_of(dir.path / names[0]), "first: [\n");
    // Sorting puts the plain name first because the suffixed names are longer and start with it.
    EXPECT_EQ(names[1], names[0] + "-2");
    EXPECT_EQ(text_of(dir.path / names[1]), "second: [\n");
    EXPECT_EQ(names[2], names[0] + "-3");
}

}  // namespace
}  // namespace corvane

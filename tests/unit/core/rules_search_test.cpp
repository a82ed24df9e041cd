/*
 * Checks the rule search against a slower reference search. Each test builds compiled rules, runs
 * search with one or more candidate engines and compares its SearchResult with search_reference or
 * with tables written out by hand; a result is the kept text plus, per rule id, the match
 * positions as line and byte offsets. The helpers make_rules and id number rules in list order, so
 * expected match maps can name them. Other tests pin down which patterns the one-pass candidate
 * scan may take and which rules each engine covers. They also cover UTF-8 validation, randomly
 * generated log text and searches run from several threads at once.
 */
#include "rules/candidate_scanner.hpp"
#include "rules/compiled_rule.hpp"
#include "rules/highlighter.hpp"
#include "rules/search.hpp"
#include "reference/search_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// One rule to build: a pattern or none, and whether it is an exclude rule rather than a highlight.
struct RuleDef {
    const char* pattern;  // nullptr: no pattern
    bool exclude = false;
};

// Each definition becomes a rule whose id differs only in its last byte, which is set to the
// definition's position counted from 1; so make_rules({{"a"}, {"b"}}) yields rules with the ids
// id(1) and id(2).
std::vector<CompiledRule> make_rules(std::initializer_list<RuleDef> defs) {
    std::vector<CompiledRule> rules;
    int n = 0;
    for (const auto& s : defs) {
        Highlighter h;
        h.id.data[15] = static_cast<std::uint8_t>(++n);  // ids r1, r2, ... in list order
        // With no pattern the regex is left unset; the "rule without pattern" case expects such
        // rules to match nothing.
        if (s.pattern) h.regex = s.pattern;
        h.ruleType = s.exclude ? "exclude" : "highlight";
        rules.push_back(compile_rule(h));
    }
    return rules;
}

// Builds the id text the same way make_rules numbers its rules, so expected maps can be keyed by
// id(n) for the n-th rule.
std::string id(int n) {
    Highlighter h;
    h.id.data[15] = static_cast<std::uint8_t>(n);
    return h.id_text();
}

using Matches = std::map<std::string, std::vector<MatchPos>>;

// Runs both implementations and insists they agree before returning the result.
SearchResult run(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan) {
    // The fast search is compared with search_reference on every call, so each table case also
    // checks that the two agree.
    SearchResult fast = search(text, rules, full_rescan);
    EXPECT_EQ(fast, search_reference(text, rules, full_rescan)) << testing::PrintToString(text);
    // New text handed over, copied only from the first dropped line.
    if (!full_rescan) {
        // Must equal the result from the view, so handing the text over changes nothing in the
        // result.
        EXPECT_EQ(search(std::string(text), rules), fast) << testing::PrintToString(text);
    }
    // The result echoes the rescan mode it was asked for; generation is expected to stay 0 for
    // these calls.
    EXPECT_EQ(fast.full_rescan, full_rescan);
    EXPECT_EQ(fast.generation, 0u);
    return fast;
}

TEST(RulesSearch, MatchingRulesOnSmallTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<CompiledRule> rules;
        std::string out;
        Matches matches;
    };
    // Matches are {line, start, end} with byte offsets inside the line, and out is the kept text,
    // each line ending in a line feed. For example, "é GET" puts GET at bytes 3 to 6 because é
    // takes two bytes, and x* on "é" gives empty matches at 0 and 2 but none inside the character.
    // An exclude match spans its whole line, as in {0, 0, 12} for "DEBUG GET /x".
    const Case cases[] = {
        {"no rules, empty line dropped", "a\n\nb", {}, "a\nb\n", {}},
        {"o on foo", "foo", make_rules({{"o"}}), "foo\n", {{id(1), {{0, 1, 2}, {0, 2, 3}}}}},
        {".* on abc", "abc\n", make_rules({{".*"}}), "abc\n", {{id(1), {{0, 0, 3}}}}},
        {"x* on ab", "ab", make_rules({{"x*"}}), "ab\n", {{id(1), {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}}}}},
        {"a* on baa", "baa", make_rules({{"a*"}}), "baa\n", {{id(1), {{0, 0, 0}, {0, 1, 3}}}}},
        {"empty matches step over whole characters", "é", make_rules({{"x*"}}), "é\n",
         {{id(1), {{0, 0, 0}, {0, 2, 2}}}}},
        {"byte offsets", "é GET", make_rules({{"GET"}}), "é GET\n", {{id(1), {{0, 3, 6}}}}},
        {"case-insensitive flag", "ERROR\nError\nerror", make_rules({{"(?i)error"}, {"error"}}),
         "ERROR\nError\nerror\n", {{id(1), {{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}}, {id(2), {{2, 0, 5}}}}},
        {"search pattern", "abc get def", make_rules({{"(?i).*GET.*"}}), "abc get def\n", {{id(1), {{0, 0, 11}}}}},
        {"exclude marks the whole line and skips its highlights", "DEBUG GET /x\nGET /y\n",
         make_rules({{"DEBUG", true}, {"GET"}}), "DEBUG GET /x\nGET /y\n",
         {{id(1), {{0, 0, 12}}}, {id(2), {{1, 0, 3}}}}},
        {"two excludes on one line both mark it", "a b\nc\n", make_rules({{"a", true}, {"b", true}, {"."}}),
         "a b\nc\n", {{id(1), {{0, 0, 3}}}, {id(2), {{0, 0, 3}}}, {id(3), {{1, 0, 1}}}}},
        {"invalid pattern next to a valid one", "abc\n", make_rules({{"(ab", true}, {"[b"}, {"b"}}), "abc\n",
         {{id(3), {{0, 1, 2}}}}},
        {"rule without pattern", "abc\n", make_rules({{nullptr, true}, {nullptr}}), "abc\n", {}},
        {"every line excluded", "a\nb\n", make_rules({{".", true}, {"a"}}), "a\nb\n",
         {{id(1), {{0, 0, 1}, {1, 0, 1}}}}},
        {"anchors see the line, not the text", "ab\nba\n", make_rules({{"^a"}, {"a$"}, {"\\Ab"}}), "ab\nba\n",
         {{id(1), {{0, 0, 1}}}, {id(2), {{1, 1, 2}}}, {id(3), {{1, 0, 1}}}}},
        {"\\s never reaches into the next line", "x error\nwarn y\n", make_rules({{"error\\s"}, {"\\swarn"}}),
         "x error\nwarn y\n", {}},
        {"empty text", "", make_rules({{"x*"}}), "", {}},
        {"only line feeds", "\n\n\n", make_rules({{"x*"}}), "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes through run, so the owned-text overload and the reference must agree as
        // well as the table.
        const SearchResult r = run(c.text, c.rules, false);
        EXPECT_EQ(r.text, c.out);
        EXPECT_EQ(r.matches, c.matches);
    }
}

TEST(RulesSearch, FullRescanNumbersTheViewLinesAndBuildsNoText) {
    // An exclude rule is added to what the view shows: its lines keep their numbers, are marked
    // whole and lose their highlights, so later matches still address the right lines.
    const std::string view = "GET /a\nDEBUG GET /b\nGET /c\n\nGET /d\n";
    // Rule 1 excludes lines containing DEBUG; rule 2 highlights GET.
    const auto rules = make_rules({{"DEBUG", true}, {"GET"}});
    const SearchResult r = run(view, rules, true);
    EXPECT_TRUE(r.text.empty());
    EXPECT_EQ(r.matches, (Matches{{id(1), {{1, 0, 12}}}, {id(2), {{0, 0, 3}, {2, 0, 3}, {4, 0, 3}}}}));

    // The same text as new data drops only the empty line.
    const SearchResult fresh = run(view, rules, false);
    EXPECT_EQ(fresh.text, "GET /a\nDEBUG GET /b\nGET /c\nGET /d\n");
    EXPECT_EQ(fresh.matches, (Matches{{id(1), {{1, 0, 12}}}, {id(2), {{0, 0, 3}, {2, 0, 3}, {3, 0, 3}}}}));

    // No final line feed: the last line still counts.
    EXPECT_EQ(run("x\ny", make_rules({{"y"}}), true).matches, (Matches{{id(1), {{1, 0, 1}}}}));
}

TEST(RulesSearch, OnlyUnanchoredUnquotedNonEmptyPatternsAreScanned) {
    struct Case {
        const char* pattern;
        bool scanned;
        bool scanned_with_line_anchors;  // by Hyperscan
    };
    // The first flag says whether the pattern may join the one-pass scan at all; the second also
    // allows ^ and $. \A, \z and \Q quoting never qualify, nor do patterns that can match the
    // empty string, such as x*, ^$, "" and a|.
    const Case cases[] = {
        {R"(.*\s((?i)error|fatal|failed(?-i))\s.*)", true, true},
        {"(?i).*GET.*", true, true},
        {R"("[^"]*")", true, true},
        {R"([]^$]x)", true, true},
        {R"([[:^alpha:]]x)", true, true},
        {R"(\$\^x)", true, true},
        {R"(\bword\b)", true, true},
        {"^GET", false, true},
        {"end$", false, true},
        {"(?m)^x", false, true},
        {R"(\Astart)", false, false},
        {R"(end\z)", false, false},
        {R"(\Qa.b\E)", false, false},
        {"x*", false, false},
        {"^$", false, false},
        {"", false, false},
        {"a|", false, false},
    };
    for (const auto& c : cases) {
        // The case stops here if a pattern fails to compile, since scannable_pattern needs the
        // compiled pattern.
        const auto re = compile_pattern(c.pattern);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(scannable_pattern(*re), c.scanned) << c.pattern;
        EXPECT_EQ(scannable_pattern(*re, true), c.scanned_with_line_anchors) << c.pattern;
    }
}

// Lines that sit on the edges of the one-pass scan, mixed into ordinary log lines.
std::string generated_text(std::mt19937& rng, int lines) {
    // Edge lines: empty and whitespace-only lines, words at the start or end of a line, mixed
    // case, multi-byte text, unbalanced quotes and a lone carriage return.
    static const char* const tricky[] = {
        "",
        "error at the start error",
        "ends with error",
        "error",
        " error ",
        "\terror\t",
        "warn",
        "x warn",
        "WARN y",
        "a WARN b",
        "GET",
        "get get GET",
        "é GET ü",
        "日本語 error 日本語",
        "DEBUG GET /health",
        "DEBUG error in debug",
        "aaa",
        "baa",
        "b",
        "ok \"quoted\" ok",
        "\"unterminated",
        "end\"",
        "word",
        "  ",
        "\r",
        "ab",
    };
    static const char* const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // About one line in three is an edge line. The rest are log lines with a random level and
        // number, and one in five of those ends in non-ASCII text.
        if (rng() % 3 == 0) {
            text += tricky[rng() % std::size(tricky)];
        } else {
            text += "2024-06-01T08:00:" + std::to_string(10 + rng() % 50) + "Z " + levels[rng() % 4] +
                    " [main] request " + std::to_string(rng() % 1000) + " handled";
            if (rng() % 5 == 0) text += " Grüße";
        }
        text += '\n';
    }
    // Half the texts lose their final line feed, so the last line must still count without one.
    if (rng() % 2) text.pop_back();
    return text;
}

// Both candidate engines on patterns where the one-pass scan and a line's own match could part:
// anchors and quoting (not scanned), empty matches, Unicode case folding and classes, ASCII word
// classes next to letters beyond ASCII, leading and trailing ".*" (left out by the prefilter),
// patterns Hyperscan refuses, more rules than one word of bits, and text that is not UTF-8.
TEST(RulesSearch, BothEnginesEqualTheReference) {
    // Each line is aimed at some rules below. They hold line-end anchors, the Kelvin sign, long s
    // and final sigma for case folding, é beside ASCII word boundaries, Greek letters and a
    // carriage return. word63 to word66 are there for rules past the 64th.
    const std::string text =
        "GET /a end\n"
        "ends with end\n"
        "x^y a.b axb\n"
        "KELVIN \u212A and long s \u017F and final sigma \u03C2\n"
        "\u00E9foo a\u00E9b foo\n"
        "\u0391\u0392\u0393 9\n"
        "\u00E91 get it GET\n"
        "x... back\\slash\n"
        "aaab zzz\r\n"
        "y\n"
        "plain line 64 word63\n"
        "word63 word64 word66\n"
        "\n";
    // Indices are used below: 0 ^GET, 1 end$, 2 \Q, 3 x*, 4 (?i)k, 11 (?i).*get.*, 14 (?U), 15 \C
    // and 19 z$. Rule 18 is the only exclude.
    std::vector<RuleDef> defs = {
        {"^GET"}, {"end$"}, {R"(\Qa.b\E)"}, {"x*"}, {"(?i)k"}, {"(?i)S"}, {"(?i)\u03C3"},
        {R"(\bfoo)"}, {R"(a\Wb)"}, {R"(\p{Greek}+)"}, {R"(\pL\d)"}, {"(?i).*get.*"}, {R"(x\.*)"},
        {R"(\\.*)"}, {"(?U)a+b"}, {R"(a\Cb)"}, {".*?z"}, {"(?s).*y.*?"}, {R"(\bplain\b)", true}, {"z$"},
        {"^y"}, {"(?m)^e"}};
    std::vector<std::string> words;  // with the rules above, more than 64 patterns
    // word7 to word66, so defs reaches 82 entries. Index 22 is word7, so index 80 is word65.
    for (int i = 0; i < 60; ++i) words.push_back("word" + std::to_string(i + 7));
    // The pointers into words stay valid because words is not changed after this loop.
    for (const auto& w : words) defs.push_back({w.c_str()});
    std::vector<CompiledRule> rules;
    {
        int n = 0;
        for (const auto& d : defs) {
            Highlighter h;
            // These ids differ in the byte before the last one, counted from 1.
            h.id.data[14] = static_cast<std::uint8_t>(++n);
            h.regex = d.pattern;
            h.ruleType = d.exclude ? "exclude" : "highlight";
            rules.push_back(compile_rule(h));
        }
    }
    // A copy with one more line whose bytes are not UTF-8: a lead byte followed by '(', then a
    // lone 0xFF.
    const std::string not_utf8 = text + "\xC3(\xFF GET end\n";
    // Every engine, on both texts and in both rescan modes, must equal the reference.
    for (const auto engine : {ScanEngine::re2, ScanEngine::hyperscan, ScanEngine::fastest}) {
        for (const std::string* t : {&text, &not_utf8}) {
            for (bool full_rescan : {false, true}) {
                EXPECT_EQ(search(*t, rules, full_rescan, engine), search_reference(*t, rules, full_rescan))
                    << "engine " << static_cast<int>(engine) << ", full_rescan " << full_rescan << "\n" << *t;
            }
        }
    }

    // What each engine covers: Hyperscan leaves out what it refuses, which RE2 then matches alone.
    const CandidateScanner re2_scanner(rules, ScanEngine::re2);
    const CandidateScanner hyperscan(rules, ScanEngine::hyperscan);
    // Neither scanner covers the \Q quoting or the empty-matching x*.
    for (std::size_t i : {2, 3}) EXPECT_FALSE(re2_scanner.covers(i) || hyperscan.covers(i)) << defs[i].pattern;
    // The RE2 scanner never takes the anchored rules ^GET, end$ and z$.
    for (std::size_t i : {0, 1, 19}) EXPECT_FALSE(re2_scanner.covers(i)) << defs[i].pattern;
    for (std::size_t i : {4, 11, 14, 15, 80}) EXPECT_TRUE(re2_scanner.covers(i)) << defs[i].pattern;
    // These hold even when Hyperscan is not available.
    for (std::size_t i : {4, 11, 80}) EXPECT_TRUE(hyperscan.covers(i)) << defs[i].pattern;
    // Only with Hyperscan present does the split show: it takes the anchored rules and leaves out
    // (?U) and \C.
    if (hyperscan_available()) {
        for (std::size_t i : {0, 1, 19}) EXPECT_TRUE(hyperscan.covers(i)) << defs[i].pattern;  // ^, $
        for (std::size_t i : {14, 15}) EXPECT_FALSE(hyperscan.covers(i)) << defs[i].pattern;  // (?U), \C
    }
}

// The fastest engine is Hyperscan only for patterns it takes whole that each need a literal of
// three characters or more.
TEST(RulesSearch, FastestEngineTakesHyperscanForPatternsWithLiterals) {
    if (!hyperscan_available()) GTEST_SKIP() << "no Hyperscan in this build or on this processor";
    struct Case {
        std::vector<CompiledRule> rules;
        bool hyperscan;
    };
    // Each set pairs the anchored rule 0, which only Hyperscan covers, with patterns whose
    // literals decide the engine. a(b|c)de gives a literal of three characters on either branch.
    const Case cases[] = {
        {make_rules({{"^GET /api"}, {R"(.*\s((?i)error|fatal|failed(?-i))\s.*)"}, {"(?i).*session.*"}}), true},
        {make_rules({{"^GET /api"}, {"(?i)timeout|refused"}, {"a(b|c)de"}}), true},
        {make_rules({{"^GET /api"}, {R"(\b[45]\d\d\b)"}}), false},             // classes only
        {make_rules({{"^GET /api"}, {"(?i).*get.*|[0-9a-f]{8}"}}), false},        // one branch without
        {make_rules({{"^GET /api"}, {"ab"}}), false},                            // too short
        {make_rules({{"^GET /api"}, {"(?U)a+bcd"}}), false},                     // refused
    };
    for (const auto& c : cases) {
        const CandidateScanner scanner(c.rules, ScanEngine::fastest);
        // Rule 0 is covered exactly when Hyperscan is used, so both checks share the expected
        // flag.
        EXPECT_EQ(scanner.uses_hyperscan(), c.hyperscan) << c.rules[1].pattern->pattern();
        EXPECT_EQ(scanner.covers(0), c.hyperscan) << "^ and $ only with Hyperscan";
    }
}

TEST(RulesSearch, ValidUtf8) {
    for (const char* good : {"", "plain", "\u00E9\u65E5\U0001F600", "0123456789abcdef\u00E9"}) EXPECT_TRUE(valid_utf8(good)) << good;
    // Bad inputs: a cut two-byte sequence, a lead byte before '(', an overlong encoding, a UTF-16
    // surrogate, a code point above U+10FFFF and a lone continuation byte. The longer ones put the
    // fault after a run of ASCII.
    for (const char* bad : {"\xC3", "abcdefgh\xC3(", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "0123456789\x80"})
        EXPECT_FALSE(valid_utf8(bad)) << testing::PrintToString(std::string(bad));
}

TEST(RulesSearch, FastSearchEqualsReferenceOnGeneratedText) {
    const auto defaults = get_default_highlighters();
    const std::vector<std::vector<CompiledRule>> rule_sets = {
        make_rules({{"(?i).*GET.*"}, {R"(.*\s((?i)error|fatal|failed(?-i))\s.*)"}, {R"(.*\s((?i)warn(?-i))\s.*)"}}),
        make_rules({{"DEBUG", true}, {"(?i)get"}, {R"(error\s)"}, {R"(\swarn)"}}),
        make_rules({{"a*"}, {"x*"}, {"GET"}}),
        make_rules({{"^a"}, {"a$"}, {R"(\Ab)"}, {R"(b\z)"}, {"(?m)^e"}, {"r$", true}}),
        make_rules({{R"("[^"]*")"}, {R"([^a-z]+)"}, {R"(\bword\b)"}, {R"(\s+)"}}),
        make_rules({{R"(\n)"}, {R"(error\nwarn)"}, {R"(\S+\s\S+)"}, {"é", true}}),
        make_rules({{"GET"}, {"GET"}, {"(ab"}, {nullptr}, {"."}}),
        make_rules({{"(?i)grüße"}, {"日本"}, {R"(\p{Han}+)"}, {R"(\C)"}}),
        make_rules({{"(?s).", true}, {"x"}}),
    };
    // A fixed seed makes every generated text, and so any failure, reproducible.
    std::mt19937 rng(42);
    for (int round = 0; round < 40; ++round) {
        // Each round generates between 50 and 249 lines.
        const std::string text = generated_text(rng, 50 + static_cast<int>(rng() % 200));
        for (std::size_t s = 0; s < rule_sets.size(); ++s) {
            for (bool full_rescan : {false, true}) {
                const SearchResult reference = search_reference(text, rule_sets[s], full_rescan);
                for (const auto engine : {ScanEngine::re2, ScanEngine::hyperscan}) {
                    // ASSERT stops at the first mismatch, since each message prints the whole
                    // text.
                    ASSERT_EQ(search(text, rule_sets[s], full_rescan, engine), reference)
                        << "rule set " << s << ", engine " << static_cast<int>(engine) << ", full_rescan "
                        << full_rescan << "\n" << text;
                }
                const SearchResult fast = search(text, rule_sets[s], full_rescan);
                ASSERT_EQ(fast, reference) << "rule set " << s << ", full_rescan " << full_rescan << "\n" << text;
                if (!full_rescan) {
                    // The overload that takes the text as an owned string is checked against the
                    // reference too.
                    ASSERT_EQ(search(std::string(text), rule_sets[s]), reference) << "rule set " << s;
                }
            }
        }
    }
}

// Tabs search on several worker threads at once and share the compiled scanners.
TEST(RulesSearch, ConcurrentSearchesAgree) {
    std::vector<std::vector<CompiledRule>> rule_sets;
    for (int i = 0; i < 12; ++i) {  // more sets than the scanner cache keeps
        const std::string word = "request " + std::to_string(i);
        // The third rule is an exclude in even sets and a highlight in odd ones, so the sets
        // differ in their exclude rules as well as in their words.
        rule_sets.push_back(make_rules({{"(?i)error"}, {word.c_str()}, {"DEBUG", i % 2 == 0}}));
    }
    std::mt19937 rng(7);
    const std::string text = generated_text(rng, 400);
    std::vector<SearchResult> expected;
    // Expected results come from the reference, computed on this thread before any worker starts.
    for (const auto& rules : rule_sets) expected.push_back(search_reference(text, rules, false));

    // Each thread counts mismatches only in its own slot, so no two threads write the same
    // element.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                // Thread t starts at set 5t and steps by one per round. The threads therefore hit
                // the same sets at overlapping times, and over 30 rounds each thread uses all 12
                // sets.
                const std::size_t s = static_cast<std::size_t>(t * 5 + round) % rule_sets.size();
                if (!(search(text, rule_sets[s], false) == expected[s])) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    // All threads are joined before the counts are read.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace corvane

/*
 * Tests the saved session: session_to_yaml and session_from_yaml round-trip tabs with their
 * sources, rules and view placement, and write_session and read_session put that text on disk.
 * Reading skips unknown keys and values it cannot use, but returns an Error naming a line for
 * broken YAML, a top-level list or more than one document. read_session treats a missing file as
 * an empty session and moves a broken file aside under a "session.yaml.broken-" name, so the
 * following read starts empty. The rule helper gives each rule a fresh id from new_rule_id.
 */
#include "model/session.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Rules default to the highlight type with a fixed colour; only name, pattern and type vary.
Highlighter rule(const char* name, const char* pattern, const char* type = "highlight") {
    Highlighter h;
    h.id = new_rule_id();
    h.name = name;
    h.regex = pattern;
    h.color = "rgba(255,0,0,0.5)";
    h.ruleType = type;
    return h;
}

TEST(Session, RoundTripsThroughYaml) {
    Highlighter search;
    search.id = search_rule_id();
    search.name = "Search";
    search.isSystem = true;
    search.color = "#ffff00";

    // The path holds a space, a colon and quotes, and a bookmark value beyond 32 bits, so quoting
    // and wide numbers must survive the round trip.
    SessionTab file{FileSource{"/var/log/app log: \"quoted\".log"},
                    {search, rule("Error", R"(.*\s((?i)error)\s.*)"), rule("Health", "GET /healthz", "exclude")},
                    {{{1, 12}, {9, 40000000000}}, false, "", true, 1, false, "GET \"/x\"", 1200}};
    // The chosen rule is named by its id text, so it can only be set once the rules exist.
    file.place.chosen_rule_id = file.rules[1].id_text();
    // A file name with bytes that are not UTF-8 must survive as given.
    SessionTab raw{FileSource{std::string("/tmp/\xff\xfe.log")}, {}, {}};
    SessionTab rotated{FileSource{"/var/log/syslog", true}, {}, {}};
    KubernetesSource pods{{"web", "worker-0"}, "kind-kind", "default", 600, true, {"istio-proxy"}};
    SessionTab pod{pods, {rule("Warn", "warn")}, {{}, true, "", false, 0, true, "", std::nullopt}};
    KubernetesSource stamped{{"api-7f9"}, "kind-kind", "default", 60};
    stamped.timestamps = true;
    stamped.previous = "app";
    SessionTab previous{stamped, {}, {}};
    SessionTab json{FileSource{"/var/log/app.json"}, {}, {}};
    json.place.colours = false;
    json.place.structured = true;
    // Keys with a space and a carriage return check the escaping of unusual strings inside lists.
    json.place.json_keys = {"ts", "level", "msg", "user id", "a\rb"};
    json.place.hidden_keys = {"user id"};

    // An empty session, one tab, and six tabs with a selected index and two window sizes.
    const Session cases[] = {
        {},
        {{file}, 0},
        {{file, raw, pod, rotated, previous, json}, 2, WindowSize{1400, 800, true}, WindowSize{1260, 640, false}},
    };
    for (const Session& s : cases) {
        const std::string yaml = session_to_yaml(s);
        SCOPED_TRACE(yaml);
        auto back = session_from_yaml(yaml);
        ASSERT_TRUE(std::holds_alternative<Session>(back));
        EXPECT_EQ(std::get<Session>(back), s);
        // Stable: the same session writes the same text.
        EXPECT_EQ(session_to_yaml(std::get<Session>(back)), yaml);
    }
}

TEST(Session, ReadsLenientlyAndRefusesWhatIsNoSession) {
    // Unknown keys, wrong types and tabs that cannot be understood are passed over.
    auto s = session_from_yaml(R"(version: 7
future: [1, 2]
selected: 5
tabs:
  - file: /a.log
    follow: maybe
    bookmarks: {1: 10, 12: 3, x: 4, 2: "no"}
    pane: {shown: true, source: 9}
    rules:
      - {type: exclude, pattern: x, id: not-an-id}
      - 17
  - pods: {context: c, names: []}
  - nothing: here
  - 42
)");
    ASSERT_TRUE(std::holds_alternative<Session>(s));
    const Session& session = std::get<Session>(s);
    // Only the file tab survives: the pods tab, the unknown mapping and the bare number are
    // dropped, and selected 5 becomes 0.
    ASSERT_EQ(session.tabs.size(), 1u);
    EXPECT_EQ(session.selected, 0u);
    const SessionTab& tab = session.tabs[0];
    EXPECT_EQ(tab.source, LogSource(FileSource{"/a.log"}));
    // "maybe" reads as false, only the bookmark 1: 10 is kept (12: 3 is dropped as well), and pane
    // source 9 reads as 2.
    EXPECT_FALSE(tab.place.follow);
    EXPECT_EQ(tab.place.bookmarks, (std::map<int, std::uint64_t>{{1, 10}}));
    EXPECT_EQ(tab.place.pane_source, 2);
    // The rule with an unreadable id is kept as an exclude rule, while the bare 17 is dropped.
    ASSERT_EQ(tab.rules.size(), 1u);
    EXPECT_TRUE(tab.rules[0].is_exclude());

    for (const char* broken : {"tabs: [", "- a\n- b\n", "a: 1\n---\nb: 2\n"}) {
        SCOPED_TRACE(broken);
        auto r = session_from_yaml(broken);
        ASSERT_TRUE(std::holds_alternative<Error>(r));
        EXPECT_NE(std::get<Error>(r).message.find("line "), std::string::npos);
    }
    // Empty text gives an empty session, not an error.
    EXPECT_EQ(std::get<Session>(session_from_yaml("")), Session{});
}

TEST(Session, FileIsWrittenWholeAndABrokenOneIsMovedAside) {
    const fs::path dir = fs::temp_directory_path() / ("corvane-session-" + std::to_string(::getpid()));
    // The directory is cleared first so files from an earlier run cannot change what is read.
    fs::remove_all(dir);
    const fs::path path = dir / "state" / "session.yaml";
    // Missing: an empty session.
    EXPECT_EQ(std::get<Session>(read_session(path)), Session{});

    Session s{{SessionTab{FileSource{"/x.log"}, {}, {}}}, 0};
    // The state directory does not exist yet; write_session creates it.
    ASSERT_EQ(write_session(path, s), std::nullopt);
    EXPECT_EQ(std::get<Session>(read_session(path)), s);

    // An unclosed list makes the file unreadable as YAML.
    std::ofstream(path) << "tabs: [\n";
    auto broken = read_session(path);
    ASSERT_TRUE(std::holds_alternative<Error>(broken));
    EXPECT_FALSE(fs::exists(path));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        aside += entry.path().filename().string().starts_with("session.yaml.broken-");
    EXPECT_EQ(aside, 1);
    // The next read starts from scratch.
    EXPECT_EQ(std::get<Session>(read_session(path)), Session{});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane

/*
 * Tests the reading of one log line as a JSON object. format_json_line returns the table text for
 * an object and nothing for any other line, and is_json_object must agree with it in every case.
 * The table text puts time, level and message first, each taken from a list of accepted names, and
 * then the remaining members as name=value in the order they were written. Further tests check
 * that a very large object is formatted whole and that mostly_json_objects decides whether a batch
 * of lines is mostly records.
 */
#include "rules/json_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// How records show, and what is not one.
TEST(JsonLine, FormatsRecordsAsATable) {
    // shown is nullopt when the line must not count as a JSON object at all.
    struct Case {
        std::string name;
        std::string line;
        std::optional<std::string> shown;
    };
    // Worked choices: in {"time":"a","ts":"b"} ts ranks above time, so "b" leads and time=a stays
    // a member; in x,time,y,ts, time is picked first and then ts replaces it, so time=t1 goes back
    // between x and y. Values that hold a space, '=' or a quote, or that are empty, are quoted.
    // Control characters and DEL stay escaped so the output is one line. Numbers keep their
    // written form. A line is refused unless it is exactly one strict JSON object, with optional
    // surrounding white space and byte order mark, nested less than 100 deep.
    const std::vector<Case> cases{
        {"common names first, the rest in order",
         R"({"user":42,"ts":"2024-05-01T12:00:00Z","msg":"login failed","level":"error","ip":"10.0.0.1"})",
         "2024-05-01T12:00:00Z error login failed user=42 ip=10.0.0.1"},
        {"other names", R"({"@timestamp":"t1","severity":"WARN","message":"disk low","free":0.5})", "t1 WARN disk low free=0.5"},
        {"time, lvl", R"({"time":1714564800,"lvl":"info","msg":"up"})", "1714564800 info up"},
        {"the first name of the list wins; the others stay as members", R"({"time":"a","ts":"b","msg":"m"})",
         "b m time=a"},
        {"a better name after a chosen one puts that one back in its place",
         R"({"x":1,"time":"t1","y":2,"ts":"t2","msg":"m"})", "t2 m x=1 time=t1 y=2"},
        {"a repeated name shows once chosen, then as a member", R"({"msg":"a","msg":"b"})", "a msg=b"},
        {"no time, level or message", R"({"a":1,"b":true,"c":null})", "a=1 b=true c=null"},
        {"empty object", "{}", ""},
        {"nested values compactly", R"({"msg":"req","http":{ "method" : "GET","path":"/x","codes":[200, 304]},"tags":[ ]})",
         R"(req http={"method":"GET","path":"/x","codes":[200,304]} tags=[])"},
        {"numbers as written", R"({"a":1.50,"b":-0,"c":1E+3,"d":[1.0e-2]})", "a=1.50 b=-0 c=1E+3 d=[1.0e-2]"},
        {"escapes decoded", R"({"msg":"caf\u00e9 \"quoted\" \u2713","path":"C:\\tmp"})",
         "caf\xC3\xA9 \"quoted\" \xE2\x9C\x93 path=C:\\tmp"},
        {"surrogate pairs, escapes in keys and nested strings", R"({"msg":"\ud83d\ude00","k\u00e9y":{"a\tb":"c\"d"}})",
         "\xF0\x9F\x98\x80 k\xC3\xA9y={\"a\\tb\":\"c\\\"d\"}"},
        {"control characters stay escaped: one line", R"({"msg":"line one\nline two\tend","trace":"a\nb"})",
         R"(line one\nline two\tend trace="a\nb")"},
        {"values with spaces, '=' or quotes, or empty, in quotes",
         R"({"msg":"x","q":"a b","e":"k=v","n":"","s":"say \"hi\""})", R"(x q="a b" e="k=v" n="" s="say \"hi\"")"},
        {"a space or '=' past the first sixteen bytes, DEL in a key and a value",
         "{\"msg\":\"x\",\"long\":\"aaaaaaaaaaaaaaaaaaaa b\",\"eq\":\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=\",\"d\x7fk\":\"v\x7f\"}",
         "x long=\"aaaaaaaaaaaaaaaaaaaa b\" eq=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=\" d\\u007fk=v\\u007f"},
        {"surrounding white space, a byte order mark", "\xEF\xBB\xBF  \t{\"msg\":\"x\"}  ", "x"},
        {"not JSON", "2024-05-01 INFO plain text", std::nullopt},
        {"a JSON array", R"([{"msg":"x"}])", std::nullopt},
        {"a JSON string", R"("msg")", std::nullopt},
        {"cut short", R"({"msg":"x")", std::nullopt},
        {"text after the object", R"({"msg":"x"} trailing)", std::nullopt},
        {"braces in a plain line", "{braces} in text {}", std::nullopt},
        {"two objects", R"({"a":1}{"b":2})", std::nullopt},
        {"a lone surrogate", R"({"msg":"\ud83d"})", std::nullopt},
        {"an unknown escape", R"({"msg":"\q"})", std::nullopt},
        {"a raw control character in a string", "{\"msg\":\"a\tb\"}", std::nullopt},
        {"invalid UTF-8 in a string", "{\"msg\":\"\xFF\"}", std::nullopt},
        {"leading zeros", R"({"a":01})", std::nullopt},
        {"a trailing comma", R"({"a":1,})", std::nullopt},
        {"a bare word", R"({"a":yes})", std::nullopt},
        {"nested too deep", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case name is attached to every failure reported in this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_json_line(c.line), c.shown);
        // The two functions must agree: a line is an object exactly when it produces table text.
        EXPECT_EQ(is_json_object(c.line), c.shown.has_value());
    }
}

// 20000 members and a 1 MiB string (1 << 20 = 1048576 bytes) check that no size limit cuts the
// output short; level and msg lead as "debug big", then k0=0 onward in order, and the blob stays
// unquoted because it holds only 'x'.
TEST(JsonLine, AHugeObjectIsFormattedWhole) {
    std::string line = R"({"level":"debug","msg":"big")";
    std::string expected = "debug big";
    for (int i = 0; i < 20000; ++i) {
        line += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        expected += " k" + std::to_string(i) + "=" + std::to_string(i);
    }
    line += ",\"blob\":\"" + std::string(1 << 20, 'x') + "\"}";
    expected += " blob=" + std::string(1 << 20, 'x');
    EXPECT_TRUE(is_json_object(line));
    EXPECT_EQ(format_json_line(line), expected);
}

// Three objects in four non-blank lines pass and two in four fail; blank and whitespace-only lines
// are dropped before counting, so {obj, "", "  ", obj} is two of two, and an input with no
// non-blank lines is false.
TEST(JsonLine, MostlyJsonNeedsThreeInFour) {
    const std::string_view obj = R"({"msg":"x"})";
    const std::string_view text = "plain line";
    EXPECT_TRUE(mostly_json_objects({obj, obj, obj, text}));
    EXPECT_TRUE(mostly_json_objects({obj, "", "  ", obj}));  // empty lines do not count
    EXPECT_FALSE(mostly_json_objects({obj, obj, text, text}));
    EXPECT_FALSE(mostly_json_objects({}));
    EXPECT_FALSE(mostly_json_objects({"", ""}));
}

}  // namespace
}  // namespace corvane

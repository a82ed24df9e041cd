/*
 * Tests how dropped items become file paths and which files open in a tab. path_from_uri accepts
 * only file URIs for the local host, decodes every percent escape and refuses cut-off escapes and
 * escaped slashes. has_text_mime_type and mime_type_for_extension judge by the last extension,
 * ignoring case, and dropped_text_files applies both across a list while keeping its order.
 * opens_in_a_tab further accepts numbered rotations, compressed extensions and files whose content
 * begins like a gzip file.
 */
#include "model/dropped_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

using namespace corvane;

TEST(DroppedFile, UriToPath) {
    struct Case { const char* uri; std::optional<std::string> path; };
    // "localhost" matches in any case and any other host is refused; a scheme other than file, or
    // a bare path, gives nullopt.
    const Case cases[] = {
        {"file:///tmp/my%20app.log", "/tmp/my app.log"},
        {"file:///var/log/syslog", "/var/log/syslog"},
        {"file://localhost/tmp/a.log", "/tmp/a.log"},
        {"file://LOCALHOST/tmp/a.log", "/tmp/a.log"},
        // Every escape is decoded, not only spaces.
        {"file:///tmp/caf%C3%A9%20%231%25.log", "/tmp/caf\xC3\xA9 #1%.log"},
        {"file:///tmp/raw%FF.log", "/tmp/raw\xFF.log"},  // names need not be UTF-8
        {"file://otherhost/tmp/a.log", std::nullopt},
        {"http://example.com/a.log", std::nullopt},
        {"sftp:///tmp/a.log", std::nullopt},
        {"/tmp/a.log", std::nullopt},
        {"file:///tmp/bad%2", std::nullopt},
        {"file:///tmp/%2Fetc.log", std::nullopt},  // an escaped slash is not a path separator
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(path_from_uri(c.uri), c.path) << c.uri;
}

TEST(DroppedFile, MimeTypeDecidesWhichNamesOpen) {
    struct Case { const char* path; bool opens; };
    const Case cases[] = {
        {"/tmp/a.log", true},  {"/tmp/a.txt", true},    {"/tmp/a.conf", true},
        {"/tmp/a.csv", true},  {"/tmp/a.md", true},     {"/tmp/a.xml", true},
        {"/tmp/a.yaml", true}, {"/tmp/a.yml", true},    {"/tmp/A.LOG", true},
        {"/tmp/a.Yaml", true}, {"/tmp/a.json", false},  {"/tmp/a.gz", false},
        {"/tmp/a.log.gz", false}, {"/tmp/README", false}, {"/tmp/.bashrc", false},
        {"/tmp/a.", false},    {"/tmp/a.unknownext", false}, {"/tmp/dir.log/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_text_mime_type(c.path), c.opens) << c.path;
    // json is a known extension whose type is not text, which is why a.json does not open.
    EXPECT_EQ(mime_type_for_extension("yml"), "text/x-yaml");
    EXPECT_EQ(mime_type_for_extension("CSV"), "text/csv");
    EXPECT_EQ(mime_type_for_extension("json"), "application/json");
    EXPECT_EQ(mime_type_for_extension("nope"), std::nullopt);
}

TEST(DroppedFile, ListKeepsOrderAndSkipsWhatDoesNotOpen) {
    // https URIs and names without a text type are dropped silently, and the remaining paths keep
    // their input order.
    EXPECT_EQ(dropped_text_files({"file:///tmp/one.log", "file:///tmp/data.json",
                                  "https://host/x.log", "file:///tmp/README",
                                  "file:///tmp/two%20words.txt"}),
              (std::vector<std::string>{"/tmp/one.log", "/tmp/two words.txt"}));
    EXPECT_TRUE(dropped_text_files({}).empty());
}

// Rotated and compressed logs open too: by name, or by their content under any name.
TEST(DroppedFile, RotatedAndCompressedLogsOpen) {
    const std::string dir = ::testing::TempDir();
    const std::string gzip_without_extension = dir + "/syslog.2";
    // These two files exist on disk because names without a known extension are decided by their
    // content; notes.7 holds plain text and is refused.
    std::ofstream(gzip_without_extension, std::ios::binary) << std::string("\x1f\x8b\x08\x00", 4);
    const std::string plain_without_extension = dir + "/notes.7";
    std::ofstream(plain_without_extension, std::ios::binary) << "plain\n";
    struct Case { std::string path; bool opens; };
    // A number after a text extension opens, as does a compressed extension in any case (ZST), but
    // not a suffix mixing letters (log.1a), a number after a non-text extension (json.1) or a zip
    // archive.
    const Case cases[] = {
        {"/tmp/app.log.1", true},    {"/tmp/app.log.12", true},  {"/tmp/app.log.2.gz", true},
        {"/tmp/syslog.3.bz2", true}, {"/tmp/journal.xz", true},  {"/tmp/app.ZST", true},
        {gzip_without_extension, true},
        {plain_without_extension, false}, {"/tmp/app.log.1a", false}, {"/tmp/app.json.1", false},
        {"/tmp/backup.zip", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opens_in_a_tab(c.path), c.opens) << c.path;
    std::remove(gzip_without_extension.c_str());
    std::remove(plain_without_extension.c_str());
}

// A file tab's text kept as an index of its file: lines let go and decoded again read the same,
// offsets agree with text held in memory, and a file changed under the tab gives empty lines.

#include "rules/compiled_rule.hpp"
#include "store/search_snapshot.hpp"
#include "store/span_text.hpp"
#include "store/text_store.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

// A file in memory holding `bytes`.
std::shared_ptr<const ReadOnlyFile> memory_file(const std::string& bytes) {
    const int fd = ::memfd_create("store-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return std::make_shared<const ReadOnlyFile>(fd);
}

// Where reads of about `size` bytes of whole lines end in `bytes`.
std::vector<std::size_t> read_ends(const std::string& bytes, std::size_t size) {
    std::vector<std::size_t> ends;
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t nl = bytes.find('\n', std::min(bytes.size() - 1, begin + size));
        begin = nl == std::string::npos ? bytes.size() : nl + 1;
        ends.push_back(begin);
    }
    return ends;
}

// `bytes` read as a file tab reads them: one delivery per piece (each ending at a line feed).
void read_into(TextStore& store, const std::shared_ptr<const ReadOnlyFile>& file, const std::string& bytes,
               const std::vector<std::size_t>& ends) {
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        store.adopt(decoded_lines(bytes.substr(begin, end - begin)), FileSpan{file, begin, end});
        begin = end;
    }
}

std::vector<std::string> stored_lines(const TextStore& store) {
    std::vector<std::string> out;
    for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l) out.emplace_back(store.line(l));
    return out;
}

// Lines of `width` bytes (line feed included), numbered in their text, some with a multi-byte
// character.
std::string numbered_lines(std::size_t count, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = std::to_string(i) + (i % 7 == 0 ? "é" : "");
        line.resize(width - 1, '.');
        out += line + '\n';
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> ends;  // where reads ended
};

std::vector<DecodeCase> decode_cases() {
    const std::string many = numbered_lines(60'000, 50);  // three chunks' worth
    return {
        {"CR LF, lone CR, empty lines, NUL and ESC", "a\r\nb\n\n\rc\x1b" "d\n\x00\ne\n", {5, 11, 16}},
        {"invalid and multi-byte UTF-8", "\xc3\xa9t\xc3\xa9\n\xff x\n\xe2\x82\nyes \xe2\x82\xac\n", {7, 19}},
        {"a paragraph separator ends a line", "one\xe2\x80\xa9two\nthree\n", {9, 15}},
        {"many reads over several chunks", many, read_ends(many, 400'000)},
    };
}

// The text of `c` as a tab keeps it in memory.
void read_in_memory(TextStore& store, const DecodeCase& c) {
    for (std::size_t begin = 0; std::size_t end : c.ends) {
        store.append(decoded_lines(c.bytes.substr(begin, end - begin)));
        begin = end;
    }
}

// Offsets and counts agree with the text in memory, whether the text is decoded or not.
void expect_same_offsets(TextStore& backed, const TextStore& in_memory, const char* name) {
    for (int pass = 0; pass < 2; ++pass) {
        backed.trim_cache(0);
        ASSERT_EQ(backed.char_count(), in_memory.char_count()) << name;
        for (std::uint64_t line = 0; line < in_memory.end_line(); line += 1 + line / 3) {
            const TextPos pos{line, 2};
            ASSERT_EQ(backed.char_offset(pos), in_memory.char_offset(pos)) << name << " line " << line;
            ASSERT_EQ(backed.chars_in_lines(line, line + 5), in_memory.chars_in_lines(line, line + 5)) << name;
            const std::uint64_t offset = in_memory.char_offset(pos);
            ASSERT_EQ(backed.pos_at_char(offset), in_memory.pos_at_char(offset)) << name;
        }
    }
}

TEST(FileBackedText, LinesDecodedAgainReadTheSame) {
    for (const DecodeCase& c : decode_cases()) {
        auto file = memory_file(c.bytes);
        TextStore in_memory;
        read_in_memory(in_memory, c);
        TextStore backed;
        read_into(backed, file, c.bytes, c.ends);
        EXPECT_EQ(backed.memory_bytes(), 0u) << c.name;
        const TextSnapshot snapshot = backed.snapshot();  // seals the last chunk too
        backed.trim_cache(0);
        EXPECT_EQ(backed.cached_bytes(), 0u) << c.name;
        EXPECT_EQ(stored_lines(backed), stored_lines(in_memory)) << c.name;
        EXPECT_EQ(snapshot.text(), in_memory.snapshot().text()) << c.name;
        // Counts of whole lines need no text, however many bytes their characters take.
        backed.trim_cache(0);
        for (std::uint64_t line = 0; line < in_memory.end_line(); line += 1 + line / 5) {
            ASSERT_EQ(backed.chars_in_lines(line, line + 3), in_memory.chars_in_lines(line, line + 3)) << c.name;
            ASSERT_EQ(backed.char_offset({line, 0}), in_memory.char_offset({line, 0})) << c.name;
        }
        EXPECT_EQ(backed.cached_bytes(), 0u) << c.name << ": decoded only to count characters";
        expect_same_offsets(backed, in_memory, c.name);
    }
}

// A stream's text, kept in the tab's temporary file as shown, packs its index of lines when its
// text goes: a long follow keeps a few bits a line. Unpacked again, it reads the same.
TEST(FileBackedText, TextOfATemporaryFilePacksItsIndexAndReadsTheSameAgain) {
    for (const DecodeCase& c : decode_cases()) {
        TextStore in_memory;
        read_in_memory(in_memory, c);
        const std::string shown = in_memory.snapshot().text();
        const int fd = ::memfd_create("store-test-spool", MFD_CLOEXEC);
        ASSERT_EQ(::write(fd, shown.data(), shown.size()), static_cast<ssize_t>(shown.size()));
        auto file = std::make_shared<const ReadOnlyFile>(fd, true);
        TextStore backed;
        // As the tab writes it: each read's text goes to the file, then into the store.
        std::uint64_t begin = 0;
        for (std::uint64_t line = 0; line < in_memory.end_line();) {
            const std::uint64_t end_line = std::min(in_memory.end_line(), line + 7'000);
            const std::string text = in_memory.snapshot(line, end_line).text();
            backed.append(text, FileSpan{file, begin, begin + text.size()});
            begin += text.size();
            line = end_line;
        }
        const TextSnapshot snapshot = backed.snapshot();
        const std::uint64_t unpacked = backed.index_bytes();
        backed.trim_cache(0);
        const std::uint64_t packed = backed.index_bytes();
        if (in_memory.line_count() > 10'000) {
            EXPECT_LT(packed * 4, unpacked) << c.name;
        }
        // Read off the main thread meanwhile, from the file: the same text, line by line too.
        EXPECT_EQ(snapshot.text(), shown) << c.name;
        EXPECT_EQ(backed.index_bytes(), packed) << c.name << ": another thread's read indexes its own copy";
        EXPECT_EQ(stored_lines(backed), stored_lines(in_memory)) << c.name;
        expect_same_offsets(backed, in_memory, c.name);
        // Offsets need no text: the index is unpacked, and packed again with the cache trimmed.
        backed.trim_cache(0);
        EXPECT_EQ(backed.chars_in_lines(1, in_memory.end_line()), in_memory.chars_in_lines(1, in_memory.end_line()));
        EXPECT_EQ(backed.cached_bytes(), 0u) << c.name;
        backed.trim_cache(0);
        EXPECT_EQ(backed.index_bytes(), packed) << c.name;
    }
}

TEST(FileBackedText, ReadingKeepsOnlyTheCacheAndNoLimitApplies) {
    const std::string bytes = numbered_lines(200'000, 40);  // 8 MB: eight chunks
    auto file = memory_file(bytes);
    TextStore store(1024 * 1024);  // a limit far below the text: it counts only text in memory
    read_into(store, file, bytes, read_ends(bytes, 500'000));
    EXPECT_EQ(store.first_line(), 0u);
    EXPECT_EQ(store.line_count(), 200'000u);
    // Reading the first lines again keeps their chunk: the least recently read go first.
    EXPECT_EQ(store.line(3).substr(0, 2), "3.");
    store.trim_cache(2 * TEXT_CHUNK_BYTES);
    EXPECT_LE(store.cached_bytes(), 2 * TEXT_CHUNK_BYTES);
    EXPECT_GT(store.cached_bytes(), 0u);
    store.trim_cache(store.cached_bytes() - 1);
    EXPECT_EQ(store.line(199'999).substr(0, 7), "199999.");
    EXPECT_EQ(store.line(3).substr(0, 2), "3.");

    // Text not read from a file still goes at the limit.
    store.append(numbered_lines(60'000, 40));
    EXPECT_GT(store.first_line(), 0u);
}

// The text's own colours stay beside its chunks when the text is let go; a tab that shows JSON
// records structured decodes them again the same way, while its temporary file's text (already
// as shown) is only decoded.
TEST(FileBackedText, ColoursStayAndStructuredLinesDecodeAgainTheSame) {
    const std::string bytes = "\x1b[31mred\x1b[0m plain\n{\"ts\":\"12:00\",\"level\":\"error\",\"msg\":\"boom\",\"id\":7}\n"
                              "\x1b[0m\nnot json \x1b[1mbold\n";
    auto format = std::make_shared<const LineFormat>(LineFormat{true, {"id"}});
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "temporary file" : "log file");
        DecodedLines decoded = decode_lines(std::string(bytes), format.get());
        const std::string shown = decoded_lines(std::string(bytes), format.get());
        const std::string in_file = temporary ? shown : bytes;
        const int fd = ::memfd_create("store-test", MFD_CLOEXEC);
        ASSERT_EQ(::write(fd, in_file.data(), in_file.size()), static_cast<ssize_t>(in_file.size()));
        auto file = std::make_shared<const ReadOnlyFile>(fd, temporary);
        TextStore store;
        store.set_line_format(format);
        const std::uint64_t first = store.adopt(std::string(shown), FileSpan{file, 0, in_file.size()});
        store.add_styles(decoded.styles, first);
        store.append("next\n");

        const std::vector<std::string> lines = stored_lines(store);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], std::string("12:00") + std::string(JSON_TIME_WIDTH - 5, ' ') + " error boom");
        std::vector<std::vector<StyleSpan>> styles;
        for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l) styles.push_back(store.line_styles(l));
        EXPECT_EQ(styles[0], (std::vector<StyleSpan>{{0, 3, TextStyle{Rgb{205, 0, 0}}}}));
        EXPECT_EQ(styles[1].size(), 1u);  // the level
        EXPECT_EQ(styles[2].size(), 1u);  // bold
        EXPECT_TRUE(styles[3].empty());

        store.trim_cache(0);
        EXPECT_EQ(store.cached_bytes(), 0u);
        EXPECT_EQ(stored_lines(store), lines);
        for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l)
            EXPECT_EQ(store.line_styles(l), styles[l - store.first_line()]);
    }
}

// Reading tells whether a log file's bytes held any escape; a chunk whose bytes held none has no
// colours to find and is not decoded again for them, unless its records are shown with their
// level's colour.
TEST(FileBackedText, ChunksWithoutEscapesAreNotDecodedAgainForColours) {
    const std::string plain = "{\"level\":\"error\",\"msg\":\"boom\"}\nplain\n";
    EXPECT_FALSE(decode_lines(std::string(plain), nullptr, false).escapes);
    EXPECT_TRUE(decode_lines("\x1b[31mred\x1b[0m\n", nullptr, false).escapes);

    // The file holds codes the span says it has not: only a decoding would find them.
    const std::string bytes = "\x1b[31mred\x1b[0m\n" + plain;
    auto file = memory_file(bytes);
    for (const bool structured : {false, true}) {
        SCOPED_TRACE(structured ? "structured" : "plain view");
        auto format = std::make_shared<const LineFormat>(LineFormat{structured});
        for (const bool escapes : {false, true}) {
            TextStore store;
            store.set_line_format(format);
            FileSpan span{file, 0, bytes.size()};
            span.escapes = escapes;
            store.adopt(decoded_lines(std::string(bytes), format.get()), span);
            EXPECT_EQ(store.line_styles(store.first_line()).empty(), !escapes && !structured);
            EXPECT_EQ(store.line_styles(store.first_line() + 1).empty(), !structured);  // the level
        }
    }
}

TEST(FileBackedText, AFileChangedUnderTheTabGivesEmptyLinesNotOthers) {
    const int fd = ::memfd_create("store-test", MFD_CLOEXEC);
    const std::string bytes = "first\nsecond\n";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    auto file = std::make_shared<const ReadOnlyFile>(fd);
    TextStore store;
    read_into(store, file, bytes, {bytes.size()});
    TextSnapshot snapshot = store.snapshot();

    // Rewritten with lines of other lengths, then cut short.
    ASSERT_EQ(::pwrite(fd, "fir\nt\n", 6, 0), 6);
    store.trim_cache(0);
    EXPECT_EQ(stored_lines(store), (std::vector<std::string>{"", ""}));
    ASSERT_EQ(::ftruncate(fd, 3), 0);
    store.trim_cache(0);
    EXPECT_EQ(stored_lines(store), (std::vector<std::string>{"", ""}));
    // A re-search finds nothing on such lines instead of matches on the wrong ones.
    Highlighter any;
    any.regex = ".";
    EXPECT_TRUE(search_snapshot(snapshot, {compile_rule(any)}).matches.empty());
}

}  // namespace
}  // namespace corvane

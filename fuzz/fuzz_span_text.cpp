// A file tab's text read again from its file: whatever the bytes, and however the reads cut them
// into deliveries of whole lines, the lines decoded again from the file (a stretch of several
// deliveries at once) are the lines the deliveries gave when they were read.

#include "store/span_text.hpp"
#include "store/text_store.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_span_text: %s\n", what);
    std::abort();
}

std::vector<std::string> lines_of(const corvane::TextStore& store) {
    std::vector<std::string> out;
    for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l) out.emplace_back(store.line(l));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte says where reads end: after every how-many-th line feed.
    const unsigned every = 1 + data[0] % 4;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Reads deliver whole lines only: what follows the last line feed is never read.
    bytes.resize(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);

    const int fd = ::memfd_create("fuzz_span_text", MFD_CLOEXEC);
    if (fd < 0) fail("no memory file");
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("short write");
    auto file = std::make_shared<const corvane::ReadOnlyFile>(fd);

    corvane::TextStore store;
    std::string delivered;  // the lines as the deliveries gave them
    std::size_t begin = 0;
    unsigned line_feeds = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' || ++line_feeds % every != 0) continue;
        std::string text = corvane::decoded_lines(bytes.substr(begin, i + 1 - begin));
        delivered += text;
        store.append(text, corvane::FileSpan{file, begin, i + 1});
        begin = i + 1;
    }
    if (begin < bytes.size()) {
        std::string text = corvane::decoded_lines(bytes.substr(begin));
        delivered += text;
        store.append(text, corvane::FileSpan{file, begin, bytes.size()});
    }
    if (corvane::decoded_lines(std::string(bytes)) != delivered) fail("the whole file decodes to other lines");

    const std::vector<std::string> before = lines_of(store);
    std::string joined;
    for (const auto& line : before) joined += line + '\n';
    if (joined != delivered) fail("the store holds other lines");
    // Everything let go (the last chunk only once sealed) and decoded again from the file.
    corvane::TextSnapshot snapshot = store.snapshot();
    store.trim_cache(0);
    if (store.cached_bytes() != 0) fail("text stayed in memory");
    if (lines_of(store) != before) fail("decoded again, the lines differ");
    if (snapshot.text() != delivered) fail("a snapshot's lines differ");
    return 0;
}

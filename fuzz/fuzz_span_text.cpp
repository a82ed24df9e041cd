// A file tab's text read again from its file: whatever the bytes, and however the reads cut them
// into deliveries of whole lines, the lines decoded again from the file (a stretch of several
// deliveries at once) are the lines the deliveries gave when they were read, in the plain and in
// the structured view; the text's own colours, kept beside the lines, lie within them and stay
// the same when the text is let go.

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

std::vector<std::vector<corvane::StyleSpan>> styles_of(const corvane::TextStore& store) {
    std::vector<std::vector<corvane::StyleSpan>> out;
    for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l) {
        out.push_back(store.line_styles(l));
        std::size_t at = 0;
        for (const auto& span : out.back()) {
            if (span.start < at || span.end <= span.start || span.end > store.line(l).size() || span.style.plain())
                fail("a style span out of order or beyond its line");
            at = span.end;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte says where reads end (after every how-many-th line feed) and whether JSON
    // records are shown structured.
    const unsigned every = 1 + data[0] % 4;
    const bool json = (data[0] & 0x10) != 0;
    auto format = json ? std::make_shared<const corvane::LineFormat>(corvane::LineFormat{true, {"id"}}) : nullptr;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Reads deliver whole lines only: what follows the last line feed is never read.
    bytes.resize(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);

    const int fd = ::memfd_create("fuzz_span_text", MFD_CLOEXEC);
    if (fd < 0) fail("no memory file");
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("short write");
    auto file = std::make_shared<const corvane::ReadOnlyFile>(fd);

    corvane::TextStore store;
    store.set_line_format(format);
    std::string delivered;  // the lines as the deliveries gave them
    // As the ingestion task delivers: the lines with their colours, empty lines dropped.
    auto deliver = [&](std::size_t from, std::size_t to) {
        corvane::DecodedLines decoded = corvane::decode_lines(bytes.substr(from, to - from), format.get());
        std::string text = corvane::decoded_lines(bytes.substr(from, to - from), format.get());
        std::vector<std::size_t> sizes;  // of the delivered lines
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t nl = text.find('\n', at);
            sizes.push_back(nl - at);
            at = nl + 1;
        }
        for (const auto& span : decoded.styles)
            if (span.line >= sizes.size() || span.end > sizes[span.line]) fail("a style span beyond its line");
        delivered += text;
        const std::uint64_t first = store.append(text, corvane::FileSpan{file, from, to});
        store.add_styles(decoded.styles, first);
    };
    std::size_t begin = 0;
    unsigned line_feeds = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' || ++line_feeds % every != 0) continue;
        deliver(begin, i + 1);
        begin = i + 1;
    }
    if (begin < bytes.size()) deliver(begin, bytes.size());
    if (corvane::decoded_lines(std::string(bytes), format.get()) != delivered)
        fail("the whole file decodes to other lines");

    const std::vector<std::string> before = lines_of(store);
    const auto styles_before = styles_of(store);
    std::string joined;
    for (const auto& line : before) joined += line + '\n';
    if (joined != delivered) fail("the store holds other lines");
    // Everything let go (the last chunk only once sealed) and decoded again from the file.
    corvane::TextSnapshot snapshot = store.snapshot();
    store.trim_cache(0);
    if (store.cached_bytes() != 0) fail("text stayed in memory");
    if (lines_of(store) != before) fail("decoded again, the lines differ");
    if (styles_of(store) != styles_before) fail("the colours changed with the text let go");
    if (snapshot.text() != delivered) fail("a snapshot's lines differ");
    return 0;
}

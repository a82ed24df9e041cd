// Decoding arbitrary bytes: the result is valid UTF-8 without NUL, CR or ESC, and equals the
// literal step-by-step decoding (escape sequences removed whole). Following the colour codes
// gives the same text, with style spans in order inside it.

#include "rules/decode_data.hpp"
#include "rules/sgr_styles.hpp"
#include "reference/decode_data_reference.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_decode: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto result = corvane::decode_data(bytes);
    if (!std::holds_alternative<std::string>(result)) fail("decoding failed");
    const std::string& text = std::get<std::string>(result);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) fail("output is not valid UTF-8");
    for (char c : text) {
        if (c == '\0' || c == '\r' || c == '\x1b') fail("NUL, CR or ESC left in the output");
    }
    if (text != corvane::decode_data_reference(bytes)) fail("differs from the step-by-step decoding");

    const corvane::StyledText styled = corvane::sgr_styles(bytes);
    if (styled.text != text) fail("the styled text differs from the decoded text");
    std::size_t at = 0;
    for (const auto& span : styled.spans) {
        if (span.start < at || span.start >= span.end || span.style.plain()) fail("style spans out of order or empty");
        at = span.end;
    }
    if (at > text.size()) fail("a style span beyond the text");
    return 0;
}

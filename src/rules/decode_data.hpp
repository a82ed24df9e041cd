#pragma once
// Bytes read from a log source -> clean UTF-8 text.

#include "runtime/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The SGR sequences (ESC [ parameters m) that decoding removed, in order: where the text after
// each starts in the decoded text, and its parameters (digits, ';' and ':'; NUL and invalid
// bytes left out), all kept in one string (a log full of codes has millions of them).
struct SgrMarks {
    struct Mark {
        std::size_t at = 0;
        std::uint32_t begin = 0;  // of its parameters
        std::uint32_t size = 0;
    };
    std::vector<Mark> marks;
    std::string parameters;
    bool empty() const { return marks.empty(); }
    std::string_view parameters_of(const Mark& mark) const {
        return std::string_view(parameters).substr(mark.begin, mark.size);
    }
};

// Drops invalid UTF-8 sequences (no replacement character), then, in this order: removes NUL,
// "\n\r" -> "\n", "\r\n" -> "\n", remaining "\r" -> "\n", removes escape sequences, U+2029
// (paragraph separator) -> "\n"; each step replaces all non-overlapping occurrences from the
// left. The last step keeps the lines the same for the searches and for the text view, which
// starts a new line at U+2029. Never fails; the error value exists for the interface only.
//
// An escape sequence is removed whole: CSI (ESC [, parameter and intermediate bytes 0x20-0x3F,
// a final byte 0x40-0x7E), control strings (ESC ] for OSC, and ESC P, X, ^, _) up to and with
// their BEL or ESC \, and other escapes (ESC, intermediates 0x20-0x2F, a final byte 0x30-0x7E).
// A sequence ends early at the first byte that cannot continue it, which stays; a line end
// (LF or U+2029) thus cuts any sequence, and a lone ESC just goes.
//
// Works in place on the buffer it is given: text that is already valid UTF-8 without NUL, CR,
// ESC or U+2029 costs one validation scan and comes back as the same string, without a copy; otherwise the
// text is compacted in one forward pass (the result is never longer than the input).
Result<std::string> decode_data(std::string&& bytes);

// The same on borrowed bytes: one copy, then as above.
Result<std::string> decode_data(std::string_view bytes);

// The same, noting every SGR sequence it removes in `marks` (in order). Text without ESC costs
// nothing more.
Result<std::string> decode_data(std::string&& bytes, SgrMarks& marks);

// The same, telling whether the bytes held any ESC: text without one has no colours to find.
Result<std::string> decode_data(std::string&& bytes, bool& escapes);

namespace detail {

// How decoding looks for the bytes that need work: eight-byte words, or 64-byte blocks through
// 16-byte or 32-byte vectors. Decoding picks the widest the processor has; the others are reached
// through plain_prefix only, so that tests can check each against the rest on any machine.
enum class Scan { Words, Sse2, Avx2 };

// Whether this build, on this processor, can use `scan`.
bool scan_available(Scan scan);

// Length of the front of `bytes` that decoding leaves as it is: well-formed UTF-8 without NUL, CR,
// ESC and U+2029. Uses `scan` where available, eight-byte words otherwise.
std::size_t plain_prefix(std::string_view bytes, Scan scan);

// One past the last byte of the escape sequence whose ESC is at `at` in raw `bytes`, as
// decoding removes it (NUL and invalid bytes inside are passed over, a CR or LF cuts it).
std::size_t escape_end(std::string_view bytes, std::size_t at);

}  // namespace detail

}  // namespace corvane

#pragma once
// The lines of a whole text where any of several patterns may match, found by Hyperscan in one
// pass (built only when the library is found; see CandidateScanner, which uses it).
//
// Patterns are compiled in prefilter mode: the database may report matches a pattern does not
// have, never fewer, so a line it names is only a candidate and the pattern itself decides. UTF-8
// mode, but \w, \d, \s, \b and the POSIX classes keep their ASCII meaning, as in the rules' own
// engine: a Unicode meaning would shrink \W, \D, \S and move \b, and so lose lines. ^ and $
// match at line feeds (multi-line mode), as they do on a line alone. Every match
// end is reported (no single-match flag: that would report one line per pattern for the whole
// text). The database can be shared by threads; each thread keeps its own scratch space.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hs_database;

namespace corvane {

class HyperscanPrefilter {
public:
    // Null when the processor lacks the instructions the library needs or no pattern compiles.
    // A pattern the library refuses is left out (accepts tells which).
    static std::shared_ptr<const HyperscanPrefilter> compile(const std::vector<std::string>& patterns);

    HyperscanPrefilter(const HyperscanPrefilter&) = delete;
    HyperscanPrefilter& operator=(const HyperscanPrefilter&) = delete;
    ~HyperscanPrefilter();

    bool accepts(std::size_t pattern) const { return pattern < accepted_.size() && accepted_[pattern]; }

    // Candidate lines in text order: the offset of each one's end (its line feed or the text's
    // end) and, `words` 64-bit words per line, which patterns may match on it.
    struct Lines {
        std::vector<std::size_t> ends;
        std::vector<std::uint64_t> bits;
        std::size_t words = 0;
        bool may_match(std::size_t line, std::size_t pattern) const {
            return (bits[line * words + pattern / 64] >> (pattern % 64)) & 1U;
        }
    };

    // Fills `out` for text. False, with `out` unspecified, when the text cannot be scanned (not
    // valid UTF-8, 4 GiB or more, out of memory): then any line may hold a match of any pattern.
    bool scan(std::string_view text, Lines& out) const;

private:
    HyperscanPrefilter() = default;
    hs_database* db_ = nullptr;
    std::vector<bool> accepted_;
};

// Whether text is well-formed UTF-8 as utf8::sequence_length judges it.
bool valid_utf8(std::string_view text);

}  // namespace corvane

#include "rules/hyperscan_prefilter.hpp"

#include "rules/utf8.hpp"

#include <cstring>

#if CORVANE_HAVE_HYPERSCAN

#include <hs.h>

#include <algorithm>
#include <climits>
#include <numeric>

namespace corvane {
namespace {

// Scratch space of this thread, grown to fit every database it scans with.
struct ThreadScratch {
    hs_scratch_t* scratch = nullptr;
    ThreadScratch() = default;
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    ~ThreadScratch() {
        if (scratch) hs_free_scratch(scratch);
    }
};

struct ScanState {
    const char* text = nullptr;
    std::size_t size = 0;
    HyperscanPrefilter::Lines* out = nullptr;
    std::size_t line_start = 1;  // the line of the last match; empty to begin with
    std::size_t line_end = 0;
    bool ordered = true;
};

// A match ending at `to` lies in the line that holds position `to` (a line's end, its line feed,
// counted in): a match inside a line ends after its first byte and at most at the line feed, and
// an empty match at a line's start ends at that start. A reported end just past a line feed
// belongs to no match inside a line; it only makes the next line a candidate, which is harmless.
int on_match(unsigned int id, unsigned long long /*from*/, unsigned long long to, unsigned int /*flags*/,
             void* context) {
    auto& s = *static_cast<ScanState*>(context);
    const auto at = static_cast<std::size_t>(to);
    auto& out = *s.out;
    if (at < s.line_start || at > s.line_end) {
        if (at < s.line_start && !out.ends.empty()) s.ordered = false;
        const void* nl = std::memchr(s.text + at, '\n', s.size - at);
        s.line_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s.text) : s.size;
        const void* prev = at == 0 ? nullptr : memrchr(s.text, '\n', at);
        s.line_start = prev ? static_cast<std::size_t>(static_cast<const char*>(prev) - s.text) + 1 : 0;
        out.ends.push_back(s.line_end);
        out.bits.resize(out.bits.size() + out.words, 0);
    }
    out.bits[out.bits.size() - out.words + id / 64] |= std::uint64_t{1} << (id % 64);
    return 0;
}

// Puts the lines in text order and joins the entries of a line, after a scan whose matches did
// not come in order of their ends.
void sort_lines(HyperscanPrefilter::Lines& lines) {
    std::vector<std::size_t> order(lines.ends.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return lines.ends[a] < lines.ends[b]; });
    HyperscanPrefilter::Lines sorted;
    sorted.words = lines.words;
    for (auto i : order) {
        if (sorted.ends.empty() || sorted.ends.back() != lines.ends[i]) {
            sorted.ends.push_back(lines.ends[i]);
            sorted.bits.resize(sorted.bits.size() + sorted.words, 0);
        }
        for (std::size_t w = 0; w < lines.words; ++w)
            sorted.bits[sorted.bits.size() - sorted.words + w] |= lines.bits[i * lines.words + w];
    }
    lines = std::move(sorted);
}

}  // namespace

std::shared_ptr<const HyperscanPrefilter> HyperscanPrefilter::compile(const std::vector<std::string>& patterns) {
    if (patterns.empty() || patterns.size() > UINT_MAX || hs_valid_platform() != HS_SUCCESS) return nullptr;
    std::shared_ptr<HyperscanPrefilter> result(new HyperscanPrefilter);
    result->accepted_.assign(patterns.size(), true);
    // The library names the first pattern it refuses; leave it out and try the others again.
    for (;;) {
        std::vector<const char*> expressions;
        std::vector<unsigned int> flags;
        std::vector<unsigned int> ids;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!result->accepted_[i]) continue;
            expressions.push_back(patterns[i].c_str());
            // Multi-line: ^ and $ match at line feeds, as they do on a line alone.
            flags.push_back(HS_FLAG_PREFILTER | HS_FLAG_UTF8 | HS_FLAG_MULTILINE);
            ids.push_back(static_cast<unsigned int>(i));
        }
        if (expressions.empty()) return nullptr;
        hs_compile_error_t* error = nullptr;
        hs_database_t* db = nullptr;
        if (hs_compile_multi(expressions.data(), flags.data(), ids.data(), static_cast<unsigned int>(expressions.size()),
                             HS_MODE_BLOCK, nullptr, &db, &error) == HS_SUCCESS) {
            result->db_ = db;
            return result;
        }
        const int refused = error ? error->expression : -1;
        if (error) hs_free_compile_error(error);
        if (refused < 0 || static_cast<std::size_t>(refused) >= ids.size()) return nullptr;
        result->accepted_[ids[static_cast<std::size_t>(refused)]] = false;
    }
}

HyperscanPrefilter::~HyperscanPrefilter() {
    if (db_) hs_free_database(db_);
}

bool HyperscanPrefilter::scan(std::string_view text, Lines& out) const {
    out.ends.clear();
    out.bits.clear();
    out.words = (accepted_.size() + 63) / 64;
    if (text.size() > UINT_MAX || !valid_utf8(text)) return false;
    thread_local ThreadScratch scratch;
    if (hs_alloc_scratch(db_, &scratch.scratch) != HS_SUCCESS) return false;
    ScanState state;
    state.text = text.data();
    state.size = text.size();
    state.out = &out;
    if (hs_scan(db_, text.data(), static_cast<unsigned int>(text.size()), 0, scratch.scratch, on_match, &state) !=
        HS_SUCCESS)
        return false;
    if (!state.ordered) sort_lines(out);
    return true;
}

}  // namespace corvane

#else  // no Hyperscan in this build: no database

namespace corvane {

std::shared_ptr<const HyperscanPrefilter> HyperscanPrefilter::compile(const std::vector<std::string>&) {
    return nullptr;
}

HyperscanPrefilter::~HyperscanPrefilter() = default;

bool HyperscanPrefilter::scan(std::string_view, Lines&) const { return false; }

}  // namespace corvane

#endif  // CORVANE_HAVE_HYPERSCAN

namespace corvane {

bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: log text is mostly ASCII.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const std::size_t len = utf8::sequence_length(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace corvane

#include "rules/candidate_scanner.hpp"

#include <re2/filtered_re2.h>
#include <re2/set.h>

#if CORVANE_HAVE_HYPERSCAN
#include <hs.h>
#endif

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace corvane {
namespace {

// Index of the ']' that closes the character class opened at p[open], or npos. Mirrors the
// engine's parser: a ']' right after "[" or "[^" is a literal, "\x" escapes x, and "[:" starts a
// named class only when a ":]" follows.
std::size_t class_end(std::string_view p, std::size_t open) {
    std::size_t j = open + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size()) {
        if (p[j] == '\\') {
            j += 2;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const std::size_t close = p.find(":]", j + 2);
            j = close == std::string_view::npos ? j + 1 : close + 2;
        } else if (p[j] == ']') {
            return j;
        } else {
            ++j;
        }
    }
    return std::string_view::npos;
}

// True when the pattern text may contain a text anchor or \Q quoting (^ and $ only when
// !line_anchors_ok). Errs on the side of yes.
bool has_anchor_or_quote(std::string_view p, bool line_anchors_ok) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && (p[i + 1] == 'A' || p[i + 1] == 'z' || p[i + 1] == 'Q')) return true;
            ++i;
        } else if ((c == '^' || c == '$') && !line_anchors_ok) {
            return true;
        } else if (c == '[') {
            i = class_end(p, i);
            if (i == std::string_view::npos) return true;
        }
    }
    return false;
}

// The pattern without a leading and a trailing ".*" (after its flag groups): they move where a
// match starts and ends, never whether a line holds one (a line has a match of ".*X.*" exactly
// when it has one of X), and a prefilter would report every position up to each such line's end.
std::string line_search_form(std::string_view p) {
    std::size_t head = 0;
    while (p.substr(head, 2) == "(?") {
        std::size_t j = head + 2;
        while (j < p.size() && (p[j] == 'i' || p[j] == 'm' || p[j] == 's' || p[j] == 'U' || p[j] == '-')) ++j;
        if (j == head + 2 || j >= p.size() || p[j] != ')') break;
        head = j + 1;
    }
    std::string_view rest = p.substr(head);
    if (rest.starts_with(".*")) {
        std::size_t cut = rest.starts_with(".*?") ? 3 : 2;
        if (cut < rest.size() && std::string_view("*+?{").find(rest[cut]) == std::string_view::npos)
            rest.remove_prefix(cut);
    }
    const std::size_t cut = rest.ends_with(".*?") ? 3 : rest.ends_with(".*") ? 2 : 0;
    if (cut > 0 && rest.size() > cut) {
        const std::size_t dot = rest.size() - cut;
        std::size_t backslashes = 0;
        while (backslashes < dot && rest[dot - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) rest.remove_suffix(cut);  // the dot is not escaped
    }
    return std::string(p.substr(0, head)) + std::string(rest);
}

// True when every match of the pattern contains one of a few literals of three characters or
// more (the engine's own analysis, as for its filtered sets).
bool has_required_literal(const std::string& pattern) {
    re2::FilteredRE2 filter(3);
    int id = 0;
    re2::RE2::Options options;
    options.set_log_errors(false);
    if (filter.Add(pattern, options, &id) != re2::RE2::NoError) return false;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    return !atoms.empty();
}

re2::RE2::Options scanner_options() {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    options.set_never_nl(true);
    options.set_never_capture(true);  // positions of groups are never needed here
    options.set_max_mem(64 << 20);  // as for a single rule; beyond it the rules are matched line by line
    return options;
}

// Null when the patterns do not compile together (for instance when the whole exceeds the
// engine's memory budget); the rules are then matched line by line.
std::shared_ptr<const CandidateScanner::Compiled> compile_scanner(const std::vector<std::string>& patterns,
                                                                  ScanEngine engine);

// Compiled scanners by their engine and patterns, so that a tab's rule set is compiled once and
// not for every chunk. Small and shared by all tabs (most tabs run the same default rules).
class ScannerCache {
public:
    std::shared_ptr<const CandidateScanner::Compiled> get(const std::vector<std::string>& patterns,
                                                          ScanEngine engine) {
        {
            const std::lock_guard lock(mutex_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const auto& e) { return e.engine == engine && e.patterns == patterns; });
            if (it != entries_.end()) {
                std::rotate(entries_.begin(), it, it + 1);  // most recently used first
                return entries_.front().compiled;
            }
        }
        auto compiled = compile_scanner(patterns, engine);
        const std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), {engine, patterns, compiled});
        if (entries_.size() > capacity) entries_.pop_back();
        return compiled;
    }

private:
    struct Entry {
        ScanEngine engine;
        std::vector<std::string> patterns;
        std::shared_ptr<const CandidateScanner::Compiled> compiled;
    };
    static constexpr std::size_t capacity = 8;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

ScannerCache& scanner_cache() {
    static ScannerCache cache;
    return cache;
}

}  // namespace

struct CandidateScanner::Compiled {
    Compiled() : set(scanner_options(), re2::RE2::UNANCHORED) {}
    std::unique_ptr<re2::RE2> alternation;  // null with Hyperscan
    re2::RE2::Set set;
    std::shared_ptr<const HyperscanPrefilter> prefilter;
};

namespace {

std::shared_ptr<const CandidateScanner::Compiled> compile_scanner(const std::vector<std::string>& patterns,
                                                                  ScanEngine engine) {
    auto compiled = std::make_shared<CandidateScanner::Compiled>();
    if (engine != ScanEngine::re2) {
        if (engine == ScanEngine::fastest && !std::all_of(patterns.begin(), patterns.end(), has_required_literal))
            return nullptr;
        std::vector<std::string> line_forms;
        for (const auto& p : patterns) line_forms.push_back(line_search_form(p));
        compiled->prefilter = HyperscanPrefilter::compile(line_forms);
        if (engine == ScanEngine::fastest && compiled->prefilter)
            for (std::size_t i = 0; i < patterns.size(); ++i)
                if (!compiled->prefilter->accepts(i)) return nullptr;
        return compiled->prefilter ? compiled : nullptr;
    }
    std::string alternation;
    for (const auto& p : patterns) {
        if (!alternation.empty()) alternation += '|';
        alternation += "(?:" + p + ")";
        if (compiled->set.Add(p, nullptr) < 0) return nullptr;
    }
    // Anchored at the search start, a lazy any-byte prefix (\C crosses line feeds even here)
    // reaches the leftmost match, and the engine reports its end without the backward pass an
    // unanchored search needs to find where a match starts. The end is as good as the start:
    // both lie in the same line.
    compiled->alternation = std::make_unique<re2::RE2>("\\C*?(?:" + alternation + ")", scanner_options());
    if (!compiled->alternation->ok() || !compiled->set.Compile()) return nullptr;
    return compiled;
}

}  // namespace

bool scannable_pattern(const re2::RE2& pattern, bool line_anchors_ok) {
    const auto& o = pattern.options();
    if (!pattern.ok() || o.encoding() != re2::RE2::Options::EncodingUTF8 || o.posix_syntax() || o.literal() ||
        !o.case_sensitive())
        return false;
    if (has_anchor_or_quote(pattern.pattern(), line_anchors_ok)) return false;
    // A pattern that matches the empty text may match anywhere, so every line would be a candidate.
    return !pattern.Match(re2::StringPiece(), 0, 0, re2::RE2::UNANCHORED, nullptr, 0);
}

bool hyperscan_available() {
#if CORVANE_HAVE_HYPERSCAN
    return hs_valid_platform() == HS_SUCCESS;
#else
    return false;
#endif
}

CandidateScanner::CandidateScanner(const std::vector<CompiledRule>& rules, ScanEngine engine)
    : covered_(rules.size(), false) {
    // Hyperscan first, where there is one and the patterns suit it (see ScanEngine): it also takes
    // ^ and $, at line feeds. Else RE2, with the patterns RE2's scan can take.
    const bool hyperscan = engine != ScanEngine::re2 && hyperscan_available();
    for (const bool with_hyperscan : {true, false}) {
        if (with_hyperscan && !hyperscan) continue;
        std::vector<std::string> patterns;
        covered_.assign(rules.size(), false);
        rule_of_set_index_.clear();
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (!rules[i].pattern || !scannable_pattern(*rules[i].pattern, with_hyperscan)) continue;
            patterns.push_back(rules[i].pattern->pattern());
            rule_of_set_index_.push_back(i);
            covered_[i] = true;
        }
        compiled_ = patterns.empty() ? nullptr : scanner_cache().get(patterns, with_hyperscan ? engine : ScanEngine::re2);
        if (compiled_ && compiled_->prefilter) {
            prefilter_ = compiled_->prefilter.get();
            for (std::size_t j = 0; j < rule_of_set_index_.size(); ++j)
                if (!prefilter_->accepts(j)) covered_[rule_of_set_index_[j]] = false;
            return;
        }
        if (compiled_ && !with_hyperscan) {
            scanner_ = compiled_->alternation.get();
            return;
        }
    }
    covered_.assign(rules.size(), false);
    rule_of_set_index_.clear();
    compiled_ = nullptr;
}

bool CandidateScanner::matching_rules(std::string_view line, std::vector<bool>& matching) const {
    if (!compiled_) return false;
    if (prefilter_) {
        if (scan_failed_) return false;
        const std::size_t end = static_cast<std::size_t>(line.data() - scanned_.data()) + line.size();
        if (cursor_ >= lines_.ends.size() || lines_.ends[cursor_] != end) return true;  // not a candidate
        for (std::size_t j = 0; j < rule_of_set_index_.size(); ++j)
            if (prefilter_->accepts(j) && lines_.may_match(cursor_, j)) matching[rule_of_set_index_[j]] = true;
        return true;
    }
    thread_local std::vector<int> hits;
    hits.clear();
    re2::RE2::Set::ErrorInfo error{};
    if (!compiled_->set.Match(re2::StringPiece(line.data(), line.size()), &hits, &error))
        return error.kind == re2::RE2::Set::kNoError;
    for (int hit : hits) matching[rule_of_set_index_[static_cast<std::size_t>(hit)]] = true;
    return true;
}

std::size_t CandidateScanner::next_candidate(std::string_view text, std::size_t from) const {
    if (prefilter_) return next_hyperscan_candidate(text, from);
    if (!scanner_ || from > text.size()) return std::string_view::npos;
    re2::StringPiece m;
    if (!scanner_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), re2::RE2::ANCHOR_START, &m, 1))
        return std::string_view::npos;
    return static_cast<std::size_t>(m.data() - text.data()) + m.size();
}

// The first call scans the text from `from` to its end; later calls for the same text only walk
// the lines that scan found.
std::size_t CandidateScanner::next_hyperscan_candidate(std::string_view text, std::size_t from) const {
    if (from > text.size()) return std::string_view::npos;
    if (text.data() != scanned_.data() || text.size() != scanned_.size() || from < scanned_from_) {
        scanned_ = text;
        scanned_from_ = from;
        cursor_ = 0;
        scan_failed_ = !prefilter_->scan(text.substr(from), lines_);
        if (!scan_failed_)
            for (auto& end : lines_.ends) end += from;
    }
    if (scan_failed_) return from;  // every line a candidate, every rule possible
    while (cursor_ < lines_.ends.size() && lines_.ends[cursor_] < from) ++cursor_;
    return cursor_ < lines_.ends.size() ? lines_.ends[cursor_] : std::string_view::npos;
}

}  // namespace corvane

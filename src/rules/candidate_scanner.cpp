#include "rules/candidate_scanner.hpp"

#include <re2/set.h>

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

// True when the pattern text may contain a text anchor or \Q quoting. Errs on the side of yes.
bool has_anchor_or_quote(std::string_view p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && (p[i + 1] == 'A' || p[i + 1] == 'z' || p[i + 1] == 'Q')) return true;
            ++i;
        } else if (c == '^' || c == '$') {
            return true;
        } else if (c == '[') {
            i = class_end(p, i);
            if (i == std::string_view::npos) return true;
        }
    }
    return false;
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
std::shared_ptr<const CandidateScanner::Compiled> compile_scanner(const std::vector<std::string>& patterns);

// Compiled scanners by their patterns, so that a tab's rule set is compiled once and not for every
// chunk. Small and shared by all tabs (most tabs run the same default rules).
class ScannerCache {
public:
    std::shared_ptr<const CandidateScanner::Compiled> get(const std::vector<std::string>& patterns) {
        {
            const std::lock_guard lock(mutex_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const auto& e) { return e.first == patterns; });
            if (it != entries_.end()) {
                std::rotate(entries_.begin(), it, it + 1);  // most recently used first
                return entries_.front().second;
            }
        }
        auto compiled = compile_scanner(patterns);
        const std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), {patterns, compiled});
        if (entries_.size() > capacity) entries_.pop_back();
        return compiled;
    }

private:
    static constexpr std::size_t capacity = 8;
    std::mutex mutex_;
    std::vector<std::pair<std::vector<std::string>, std::shared_ptr<const CandidateScanner::Compiled>>> entries_;
};

ScannerCache& scanner_cache() {
    static ScannerCache cache;
    return cache;
}

}  // namespace

struct CandidateScanner::Compiled {
    Compiled() : set(scanner_options(), re2::RE2::UNANCHORED) {}
    std::unique_ptr<re2::RE2> alternation;
    re2::RE2::Set set;
};

namespace {

std::shared_ptr<const CandidateScanner::Compiled> compile_scanner(const std::vector<std::string>& patterns) {
    auto compiled = std::make_shared<CandidateScanner::Compiled>();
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

bool scannable_pattern(const re2::RE2& pattern) {
    const auto& o = pattern.options();
    if (!pattern.ok() || o.encoding() != re2::RE2::Options::EncodingUTF8 || o.posix_syntax() || o.literal() ||
        !o.case_sensitive())
        return false;
    if (has_anchor_or_quote(pattern.pattern())) return false;
    // A pattern that matches the empty text may match anywhere, so every line would be a candidate.
    return !pattern.Match(re2::StringPiece(), 0, 0, re2::RE2::UNANCHORED, nullptr, 0);
}

CandidateScanner::CandidateScanner(const std::vector<CompiledRule>& rules) : covered_(rules.size(), false) {
    std::vector<std::string> patterns;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].pattern || !scannable_pattern(*rules[i].pattern)) continue;
        patterns.push_back(rules[i].pattern->pattern());
        rule_of_set_index_.push_back(i);
        covered_[i] = true;
    }
    if (!patterns.empty()) compiled_ = scanner_cache().get(patterns);
    if (compiled_) {
        scanner_ = compiled_->alternation.get();
    } else {
        covered_.assign(rules.size(), false);
        rule_of_set_index_.clear();
    }
}

bool CandidateScanner::matching_rules(std::string_view line, std::vector<bool>& matching) const {
    if (!compiled_) return false;
    thread_local std::vector<int> hits;
    hits.clear();
    re2::RE2::Set::ErrorInfo error{};
    if (!compiled_->set.Match(re2::StringPiece(line.data(), line.size()), &hits, &error))
        return error.kind == re2::RE2::Set::kNoError;
    for (int hit : hits) matching[rule_of_set_index_[static_cast<std::size_t>(hit)]] = true;
    return true;
}

std::size_t CandidateScanner::next_candidate(std::string_view text, std::size_t from) const {
    if (!scanner_ || from > text.size()) return std::string_view::npos;
    re2::StringPiece m;
    if (!scanner_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), re2::RE2::ANCHOR_START, &m, 1))
        return std::string_view::npos;
    return static_cast<std::size_t>(m.data() - text.data()) + m.size();
}

}  // namespace corvane

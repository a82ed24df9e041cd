#include "rules/candidate_scanner.hpp"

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
    options.set_max_mem(256 << 20);
    return options;
}

// Compiled scanners by pattern text, so that a tab's rule set is compiled once and not for every
// chunk. Small and shared by all tabs (most tabs run the same default rules).
class ScannerCache {
public:
    std::shared_ptr<const re2::RE2> get(const std::string& pattern) {
        {
            const std::lock_guard lock(mutex_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const auto& e) { return e.first == pattern; });
            if (it != entries_.end()) {
                std::rotate(entries_.begin(), it, it + 1);  // most recently used first
                return entries_.front().second;
            }
        }
        auto compiled = std::make_shared<const re2::RE2>(pattern, scanner_options());
        if (!compiled->ok()) compiled = nullptr;
        const std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), {pattern, compiled});
        if (entries_.size() > capacity) entries_.pop_back();
        return compiled;
    }

private:
    static constexpr std::size_t capacity = 16;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const re2::RE2>>> entries_;
};

ScannerCache& scanner_cache() {
    static ScannerCache cache;
    return cache;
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
    std::string combined;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].pattern || !scannable_pattern(*rules[i].pattern)) continue;
        if (!combined.empty()) combined += '|';
        combined += "(?:";
        combined += rules[i].pattern->pattern();
        combined += ')';
        covered_[i] = true;
    }
    if (!combined.empty()) scanner_ = scanner_cache().get(combined);
    if (!scanner_) covered_.assign(rules.size(), false);
}

std::size_t CandidateScanner::next_candidate(std::string_view text, std::size_t from) const {
    if (!scanner_ || from > text.size()) return std::string_view::npos;
    re2::StringPiece m;
    if (!scanner_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), re2::RE2::UNANCHORED, &m, 1))
        return std::string_view::npos;
    return static_cast<std::size_t>(m.data() - text.data());
}

}  // namespace corvane

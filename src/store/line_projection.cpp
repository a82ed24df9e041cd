/*
 * Maps the rows a view shows to store lines through runs: each run starts a stretch of consecutive
 * store lines at a row and a character count, and it lasts until the next run's row or end_row_.
 * extend builds runs from the filter. sync follows the store as it drops lines at the front, gains
 * lines at either end or is cleared. rebuild redoes the runs after a filter change, keeping the
 * numbering and noting where the text changed. Row numbers start at the store's first line and
 * stay the same when lines leave the front.
 */
#include "store/line_projection.hpp"

#include <algorithm>
#include <iterator>

namespace corvane {

namespace {

// Where character counts start: lines that come in at the front count down from it.
constexpr std::uint64_t CHARS_BASE = std::uint64_t{1} << 60;

}  // namespace

// end_chr_ starts at CHARS_BASE, so runs added at the front later can take smaller counts without
// going below zero.
LineProjection::LineProjection(const TextStore& store) : store_(store), end_chr_(CHARS_BASE) { rebuild(); }

void LineProjection::set_filter(LineFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    rebuild();
}

std::uint64_t LineProjection::first_line() const { return runs_.empty() ? end_row_ : runs_.front().row; }

std::uint64_t LineProjection::chars_dropped() const { return runs_.empty() ? end_chr_ : runs_.front().chr; }

void LineProjection::reset() {
    runs_.clear();
    end_row_ = store_.first_line();
    end_chr_ = CHARS_BASE;
    covered_from_ = covered_ = store_.first_line();
}

void LineProjection::sync() {
    // The store counts its clears; a count that differs means its text was replaced, so all runs
    // and any pending change offset go.
    if (store_.clears() != store_clears_) {
        store_clears_ = store_.clears();
        ++clears_;
        changed_from_.reset();
        reset();
    }
    // Order matters: drop_front clamps covered_from_ and covered_ to the store's first line, so
    // the extensions below add only lines not yet covered.
    drop_front();
    if (store_.empty()) return;
    if (store_.first_line() < covered_from_) extend_front(store_.first_line(), covered_from_);
    if (covered_ < store_.end_line()) {
        extend(runs_, end_row_, end_chr_, covered_, store_.end_line());
        covered_ = store_.end_line();
    }
}

void LineProjection::rebuild() {
    std::vector<Run> old(runs_.begin(), runs_.end());
    const std::uint64_t old_end_row = end_row_;
    const std::uint64_t old_end_chr = end_chr_;
    const bool had_lines = !empty();
    // Lines shown before keep their first row and character count, so the rows stay numbered as
    // before the filter changed.
    const std::uint64_t row = had_lines ? first_line() : store_.first_line();
    const std::uint64_t chr = had_lines ? chars_dropped() : end_chr_;
    runs_.clear();
    end_row_ = row;
    end_chr_ = chr;
    covered_from_ = covered_ = store_.first_line();
    store_clears_ = store_.clears();
    if (!store_.empty()) {
        extend(runs_, end_row_, end_chr_, store_.first_line(), store_.end_line());
        covered_ = store_.end_line();
    }
    // With nothing before, nothing now, or a first run at another store line, the whole text
    // counts as new, and clears_ is raised instead of noting a change offset.
    if (!had_lines || empty() || runs_.front().line != old.front().line) {
        // Nothing to keep: the text starts anew.
        ++clears_;
        changed_from_.reset();
        return;
    }
    // The text stays the same up to the first run that differs: only what follows changed.
    std::uint64_t same_to = std::min(old_end_chr, end_chr_);
    // Walks old and new runs side by side until they part: where one list runs out, where a run
    // starts elsewhere, or where a run ends at another row. For example, an old run of rows 0 to
    // 10 against a new one of rows 0 to 8 gives the smaller end count.
    for (std::size_t i = 0; i < old.size() || i < runs_.size(); ++i) {
        if (i >= old.size() || i >= runs_.size()) {
            same_to = i < runs_.size() ? runs_[i].chr : old[i].chr;
            break;
        }
        const Run& a = old[i];
        const Run& b = runs_[i];
        const std::uint64_t a_end = i + 1 < old.size() ? old[i + 1].row : old_end_row;
        if (a.line != b.line || a.row != b.row || a.chr != b.chr) {
            same_to = std::min(a.chr, b.chr);
            break;
        }
        if (a_end != run_end_row(i)) {
            same_to = std::min(i + 1 < old.size() ? old[i + 1].chr : old_end_chr, run_end_chr(i));
            break;
        }
    }
    // A change is noted only when same_to falls short of either end; it is kept relative to the
    // first character, and a pending change merges to the earlier offset.
    if (same_to < old_end_chr || same_to < end_chr_) {
        const std::uint64_t offset = same_to - chars_dropped();
        changed_from_ = changed_from_ ? std::min(*changed_from_, offset) : offset;
    }
}

std::optional<std::uint64_t> LineProjection::take_changed_from() { return std::exchange(changed_from_, std::nullopt); }

void LineProjection::drop_front() {
    const std::uint64_t kept = store_.first_line();
    if (covered_ < kept) covered_ = kept;
    if (covered_from_ < kept) covered_from_ = kept;
    // Runs wholly before the store's first line go; a run that straddles it is cut to start there,
    // keeping its rows' numbers and its end character count.
    while (!runs_.empty()) {
        Run& run = runs_.front();
        const std::uint64_t lines = run_end_row(0) - run.row;
        if (run.line >= kept) break;
        if (run.line + lines <= kept) {
            runs_.pop_front();
            continue;
        }
        // The lines gone cannot be counted any more: what stays of the run is.
        const std::uint64_t gone = kept - run.line;
        run.chr = run_end_chr(0) - store_.chars_in_lines(kept, run.line + lines);
        run.line = kept;
        run.row += gone;
        break;
    }
}

void LineProjection::extend_front(std::uint64_t from, std::uint64_t to) {
    // All of [from, to) lie before the covered lines; covered_from_ moves even when every one of
    // them is hidden.
    covered_from_ = from;
    // Numbered from 0 first, then placed before the first line once their size is known.
    std::deque<Run> front;
    std::uint64_t rows = 0, chars = 0;
    extend(front, rows, chars, from, to);
    if (front.empty()) return;
    const std::uint64_t first_row = first_line();
    const std::uint64_t first_chr = chars_dropped();
    // Shifted so that they end where the current first row and count begin: three rows built as 0
    // to 2 become 97 to 99 when the first row is 100.
    for (Run& run : front) {
        run.row += first_row - rows;
        run.chr += first_chr - chars;
    }
    // The last of them may go on into the first run.
    const Run& last = front.back();
    // When the last new run's store lines lead straight into the first run's, the first run takes
    // the new run's line, row and count and so covers both.
    if (!runs_.empty() && last.line + (first_row - last.row) == runs_.front().line) {
        runs_.front() = last;
        front.pop_back();
    }
    runs_.insert(runs_.begin(), front.begin(), front.end());
}

void LineProjection::add_line_run(std::deque<Run>& runs, std::uint64_t& end_row, std::uint64_t& end_chr,
                                  std::uint64_t first, std::uint64_t last) const {
    if (first >= last) return;
    const std::uint64_t chars = store_.chars_in_lines(first, last);
    // Joins the run before when its store lines continue that run's; otherwise a new run starts at
    // the current end row and count.
    const bool joins = !runs.empty() && runs.back().line + (end_row - runs.back().row) == first;
    if (!joins) runs.push_back(Run{first, end_row, end_chr});
    end_row += last - first;
    end_chr += chars;
}

void LineProjection::extend(std::deque<Run>& runs, std::uint64_t& end_row, std::uint64_t& end_chr,
                            std::uint64_t from, std::uint64_t to) const {
    from = std::max(from, store_.first_line());
    to = std::min(to, store_.end_line());
    if (from >= to) return;
    std::vector<std::uint64_t> hidden = filter_.hide.empty() ? std::vector<std::uint64_t>{}
                                                              : store_.lines_matched(filter_.hide, from, to);
    // Keeps its place in the ascending hidden list between calls, so lines must be asked about in
    // ascending order, as add_lines does.
    auto is_hidden = [&, h = hidden.cbegin()](std::uint64_t line) mutable {
        h = std::lower_bound(h, hidden.cend(), line);
        return h != hidden.cend() && *h == line;
    };
    auto add = [&](std::uint64_t first, std::uint64_t last) { add_line_run(runs, end_row, end_chr, first, last); };
    // Consecutive lines go in as one run.
    auto add_lines = [&](const auto& lines) {
        // Groups the lines into ranges of consecutive store lines; the first add gets the empty
        // range [0, 0), which adds nothing.
        std::uint64_t run_start = 0, run_end = 0;
        for (std::uint64_t line : lines) {
            if (is_hidden(line)) continue;
            if (line != run_end) {
                add(run_start, run_end);
                run_start = line;
            }
            run_end = line + 1;
        }
        add(run_start, run_end);
    };
    switch (filter_.show) {
        case LineFilter::Show::All: {
            // Every line in [from, to) except the hidden ones, added as the gaps between them.
            std::uint64_t at = from;
            for (std::uint64_t line : hidden) {
                add(at, line);
                at = line + 1;
            }
            add(at, to);
            break;
        }
        case LineFilter::Show::Matches:
            add_lines(store_.lines_matched(filter_.rules, from, to));
            break;
        case LineFilter::Show::Bookmarks: {
            std::vector<std::uint64_t> lines(filter_.bookmarks.lower_bound(from), filter_.bookmarks.lower_bound(to));
            add_lines(lines);
            break;
        }
    }
}

std::vector<LineRange> LineProjection::store_ranges() const {
    std::vector<LineRange> ranges;
    ranges.reserve(run_count());
    for (std::size_t i = 0; i < runs_.size(); ++i)
        ranges.push_back({runs_[i].line, runs_[i].line + (run_end_row(i) - runs_[i].row)});
    return ranges;
}

// row must not be before the first run's row; store_line and char_offset ensure this through
// has_line and clamp.
std::size_t LineProjection::run_index(std::uint64_t row) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), row,
                               [](std::uint64_t r, const Run& run) { return r < run.row; });
    return static_cast<std::size_t>(it - runs_.begin()) - 1;
}

StoreLine LineProjection::store_line(std::uint64_t row) const {
    if (!has_line(row)) return StoreLine{store_.end_line()};
    const Run& run = runs_[run_index(row)];
    return StoreLine{run.line + (row - run.row)};
}

// A hidden store line maps to the next shown row, whose store line differs, so it gives nullopt.
std::optional<std::uint64_t> LineProjection::row_of(StoreLine line) const {
    const std::uint64_t row = row_at_or_after(line);
    if (row >= end_row_ || store_line(row) != line) return std::nullopt;
    return row;
}

std::uint64_t LineProjection::row_at_or_after(StoreLine line) const {
    auto begin = runs_.begin();
    auto it = std::upper_bound(begin, runs_.end(), line.value, [](std::uint64_t l, const Run& run) { return l < run.line; });
    if (it == begin) return first_line();
    const auto i = static_cast<std::size_t>(it - runs_.begin()) - 1;
    const Run& run = runs_[i];
    const std::uint64_t end = run_end_row(i);
    return std::min(end, run.row + (line.value - run.line));
}

std::string_view LineProjection::line(std::uint64_t row) const {
    if (!has_line(row)) return {};
    return store_.line(store_line(row).value);
}

std::vector<LineSpan> LineProjection::line_spans(std::uint64_t row) const {
    if (!has_line(row)) return {};
    return store_.line_spans(store_line(row).value);
}

std::vector<StyleSpan> LineProjection::line_styles(std::uint64_t row) const {
    if (!has_line(row)) return {};
    return store_.line_styles(store_line(row).value);
}

// The span runs from the first row's store line through the last row's, hidden lines between them
// included, as rules_in_lines also asks.
LineRange LineProjection::store_span(std::uint64_t first, std::uint64_t last) const {
    first = std::max(first, first_line());
    last = std::min(last, end_line());
    if (first >= last) return {};
    return {store_line(first).value, store_line(last - 1).value + 1};
}

std::vector<RuleKey> LineProjection::rules_in_lines(std::uint64_t first, std::uint64_t last) const {
    const LineRange span = store_span(first, last);
    if (span.first >= span.end) return {};
    return store_.rules_in_lines(span.first, span.end);
}

// Positions before the first row go to its start, those past the last row to the end of the last
// line, and bytes are clamped by the store.
TextPos LineProjection::clamp(TextPos pos) const {
    if (empty()) return {end_row_, 0};
    if (pos.line < first_line()) return {first_line(), 0};
    if (pos.line >= end_row_) return {end_row_ - 1, line(end_row_ - 1).size()};
    const StoreLine at = store_line(pos.line);
    return {pos.line, store_.clamp({at.value, pos.byte}).byte};
}

std::uint64_t LineProjection::char_offset(TextPos pos) const {
    if (empty()) return 0;
    pos = clamp(pos);
    // Adds the run's count relative to the first character, the characters of the run's lines
    // before this one, and this line's characters before the byte: 100, two lines of 40, and 5
    // give 185.
    const Run& run = runs_[run_index(pos.line)];
    const std::uint64_t line = run.line + (pos.line - run.row);
    const std::uint64_t in_run = store_.chars_in_lines(run.line, line);
    const std::uint64_t in_line = store_.char_offset({line, pos.byte}) - store_.char_offset({line, 0});
    return run.chr - chars_dropped() + in_run + in_line;
}

TextPos LineProjection::pos_at_char(std::uint64_t offset) const {
    if (empty()) return {end_row_, 0};
    if (offset >= char_count()) return clamp({end_row_, 0});
    const std::uint64_t abs = chars_dropped() + offset;
    // The last run whose count is at or below the offset; since its lines are consecutive in the
    // store, the store places the position and the row advances by the same number of lines.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), abs, [](std::uint64_t c, const Run& run) { return c < run.chr; });
    const Run& run = *std::prev(it);
    const TextPos at = store_.pos_at_char(store_.char_offset({run.line, 0}) + (abs - run.chr));
    return {run.row + (at.line - run.line), at.byte};
}

std::string LineProjection::text(TextPos from, TextPos to) const {
    std::string out;
    if (empty()) return out;
    from = clamp(from);
    to = clamp(to);
    if (to <= from) return out;
    // Shown rows are joined with a line feed, so hidden lines between them never appear; an empty
    // or reversed range gives an empty string.
    for (std::uint64_t row = from.line; row <= to.line; ++row) {
        std::string_view text = line(row);
        std::size_t start = row == from.line ? static_cast<std::size_t>(from.byte) : 0;
        std::size_t end = row == to.line ? static_cast<std::size_t>(to.byte) : text.size();
        out.append(text.substr(start, end - start));
        if (row != to.line) out.push_back('\n');
    }
    return out;
}

}  // namespace corvane

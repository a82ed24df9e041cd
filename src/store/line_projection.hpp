#pragma once
// Some of a tab's lines, in order, as a text of their own: the lines that no exclude rule hides
// (what the tab shows), or only those a rule matched, or the bookmarked ones (the matches pane).
// It keeps runs of consecutive store lines, never their text: a few bytes per run.
//
// Its lines have numbers of their own (view lines), counted on from the store's first line when
// it is built, so that over a store with nothing left out they equal the store's numbers. A
// store line and a view line are different things: the conversions take and give StoreLine.
// Positions (TextPos) and character offsets are in view lines, as the widgets draw them.

#include "store/line_range.hpp"
#include "store/text_store.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A line number of the store, as opposed to a view line of a projection.
struct StoreLine {
    std::uint64_t value = 0;
    auto operator<=>(const StoreLine&) const = default;
};

// Which store lines a projection shows.
struct LineFilter {
    enum class Show { All, Matches, Bookmarks };
    Show show = Show::All;
    // Show::Matches: the lines any of these rules matched.
    std::vector<RuleKey> rules;
    // Lines any of these rules matched are left out, whatever `show` says.
    std::vector<RuleKey> hide;
    // Show::Bookmarks: these store lines.
    std::set<std::uint64_t> bookmarks;
    bool operator==(const LineFilter&) const = default;
};

class LineProjection {
public:
    // `store` must outlive the projection.
    explicit LineProjection(const TextStore& store);

    // What to show; builds the projection anew when it changes.
    void set_filter(LineFilter filter);
    const LineFilter& filter() const { return filter_; }
    // Follows the store: lines dropped from its front go, new lines at either end are taken in as
    // the filter says (with the matches recorded for them by then), a cleared store empties it.
    // Lines taken in at the front get view lines below the first one: the others keep theirs.
    void sync();
    // Builds it anew over the whole store: matches changed on lines already taken in.
    void rebuild();

    // View lines: [first_line(), end_line()).
    std::uint64_t first_line() const;
    std::uint64_t end_line() const { return end_row_; }
    std::uint64_t line_count() const { return end_line() - first_line(); }
    bool empty() const { return line_count() == 0; }
    bool has_line(std::uint64_t row) const { return row >= first_line() && row < end_line(); }
    // The store line shown as view line `row` (which must be kept).
    StoreLine store_line(std::uint64_t row) const;
    // The view line of a store line; nullopt when it is not shown.
    std::optional<std::uint64_t> row_of(StoreLine line) const;
    // The view line of the first shown store line at or after `line` (end_line() when none).
    std::uint64_t row_at_or_after(StoreLine line) const;
    // The store lines it shows, as runs of consecutive lines in order.
    std::vector<LineRange> store_ranges() const;
    // The number of runs of consecutive store lines (its size, for tests and benchmarks).
    std::size_t run_count() const { return runs_.size(); }

    // What the store has for view line `row`.
    std::string_view line(std::uint64_t row) const;
    std::vector<LineSpan> line_spans(std::uint64_t row) const;
    std::vector<StyleSpan> line_styles(std::uint64_t row) const;
    // The store lines from the first of view lines [first, last) to the last of them, those it
    // leaves out included; empty when none is kept.
    LineRange store_span(std::uint64_t first, std::uint64_t last) const;
    // The rules that matched in view lines [first, last) and the store lines between them.
    std::vector<RuleKey> rules_in_lines(std::uint64_t first, std::uint64_t last) const;
    std::uint64_t max_line_bytes() const { return store_.max_line_bytes(); }
    // The widest line number it shows, for the gutter (while the store's numbers are not known:
    // its line count).
    std::uint64_t last_number() const {
        return store_.line_number(store_.end_line()).value_or(store_.line_count());
    }

    // Characters kept, a line feed after each line included.
    std::uint64_t char_count() const { return end_chr_ - chars_dropped(); }
    // Where its characters start, counted since it was last emptied from a base: grows as lines
    // are dropped from the front, shrinks as lines come in at the front.
    std::uint64_t chars_dropped() const;
    // How often it was emptied or built anew.
    std::uint64_t clears() const { return clears_; }
    // The lowest character offset (counted as chars_dropped() does) whose text changed other
    // than by appending since the last call, if any: a rebuild that kept the start the same.
    std::optional<std::uint64_t> take_changed_from();

    std::uint64_t char_offset(TextPos pos) const;
    TextPos pos_at_char(std::uint64_t offset) const;
    std::string text(TextPos from, TextPos to) const;
    TextPos clamp(TextPos pos) const;

    const TextStore& store() const { return store_; }

private:
    struct Run {
        std::uint64_t line = 0;  // its first store line
        std::uint64_t row = 0;   // its first view line
        std::uint64_t chr = 0;   // its first character, counted since the last clear
    };

    // Takes in store lines [from, to) as the filter says, at the end of `runs`.
    void extend(std::deque<Run>& runs, std::uint64_t& end_row, std::uint64_t& end_chr, std::uint64_t from,
                std::uint64_t to) const;
    void add_line_run(std::deque<Run>& runs, std::uint64_t& end_row, std::uint64_t& end_chr, std::uint64_t first,
                      std::uint64_t last) const;
    // Takes in store lines [from, to) before its first line.
    void extend_front(std::uint64_t from, std::uint64_t to);
    void drop_front();
    void reset();
    std::size_t run_index(std::uint64_t row) const;
    std::uint64_t run_end_row(std::size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].row : end_row_; }
    std::uint64_t run_end_chr(std::size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].chr : end_chr_; }

    const TextStore& store_;
    LineFilter filter_;
    std::deque<Run> runs_;
    std::uint64_t end_row_ = 0;
    std::uint64_t end_chr_ = 0;
    // Store lines in [covered_from_, covered_) were looked at.
    std::uint64_t covered_from_ = 0;
    std::uint64_t covered_ = 0;
    std::uint64_t store_clears_ = 0;
    std::uint64_t clears_ = 0;
    std::optional<std::uint64_t> changed_from_;
};

}  // namespace corvane

#include "view/result_feed.hpp"

#include "view/log_text_view.hpp"
#include "view/main_loop_priorities.hpp"
#include "view/match_navigation.hpp"
#include "view/result_slices.hpp"

#include <glibmm/main.h>

#include <utility>

namespace corvane {

namespace {

// Appending 1 MB to the store and indexing its lines takes about a millisecond.
constexpr std::size_t SLICE_BYTES = 1024 * 1024;
// Recording a match in the store takes well under 0.1 µs: a re-search that
// colours many lines is applied 100,000 matches per main-loop iteration.
constexpr std::size_t SLICE_MATCHES = 100'000;

}  // namespace

ResultFeed::ResultFeed(LogTextView& text, MatchNavigation& navigation, IngestionLink& link)
    : text_(text), navigation_(navigation), link_(link) {}

ResultFeed::~ResultFeed() = default;

void ResultFeed::send_rules(RulesUpdate update, bool research) {
    if (research) {
        navigation_.clear_result_selection_data();
        update.generation = link_.next_generation();
        // Shared chunks: nothing is copied here, later lines go into new chunks.
        update.text = text_.store().snapshot();
    } else {
        update.generation = link_.generation();
    }
    link_.send(std::move(update));
}

void ResultFeed::search_again(std::uint64_t from, std::uint64_t to) {
    RulesUpdate update;
    // The same generation, so that results of the rules the text shows stay current; after a
    // clear a new one, so that the answer is not taken for one about the text that went.
    update.generation = link_.generation() >= rescans_from_ ? link_.generation() : link_.next_generation();
    update.text = text_.store().snapshot(from, to);
    if (update.text->empty()) return;
    link_.send(std::move(update));
}

void ResultFeed::forget_requests() {
    rescans_from_ = link_.generation() + 1;
}

bool ResultFeed::is_current(const SearchResult& result) const {
    return link_.is_current(result) && !(result.full_rescan && result.generation < rescans_from_);
}

void ResultFeed::append_data(SearchResult result) {
    bool current = is_current(result);
    if (!current && result.full_rescan) {  // superseded, or for a text cleared since
        link_.data_taken();
        return;
    }

    // Text that goes in front is never sliced: its slices would have to go in last first.
    bool large_text = !result.full_rescan && !result.earlier && result.text.size() > SLICE_BYTES;
    bool many_matches = result.full_rescan && match_count(result) > SLICE_MATCHES;
    if (current && (large_text || many_matches)) {
        // Large chunks go in slice by slice, one slice per main-loop iteration, so that no
        // iteration spends long on them. The task hears that it was taken in once the last
        // slice is in.
        auto slices =
            large_text ? split_into_slices(std::move(result), SLICE_BYTES) : split_rescan(result, SLICE_MATCHES);
        for (auto& slice : slices) pending_.push_back(std::move(slice));
        ++untaken_;
        if (!feeding_.connected())
            feeding_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &ResultFeed::insert_next_slice),
                                                   FEED_PRIORITY);
        return;
    }

    flush_pending();
    link_.data_taken();
    if (!current) {
        // Computed with rules the text no longer shows: its lines go in uncoloured and are
        // searched again with the current rules.
        const std::uint64_t first = text_.store().first_line();
        const std::uint64_t end = text_.store().end_line();
        const bool earlier = result.earlier;
        show(result, false);
        if (earlier)
            search_again(text_.store().first_line(), first);
        else
            search_again(end, text_.store().end_line());
        return;
    }
    show(result, true);
}

void ResultFeed::show(SearchResult& result, bool tagged) {
    if (result.earlier) {
        const std::optional<std::uint64_t> first = text_.prepend(std::move(result.text), tagged, result.source);
        if (first) text_.add_styles(result.styles, *first);
        if (first && tagged) text_.tag_matches(result, *first);
        return;
    }
    std::uint64_t first_line = text_.append(std::move(result.text), tagged, result.source);
    if (!result.styles.empty()) text_.add_styles(result.styles, first_line);
    if (!tagged) return;
    // The lines of a re-search address the text from its first line.
    if (result.full_rescan) first_line = result.first_line;
    text_.tag_matches(result, first_line);
}

void ResultFeed::all_slices_taken() {
    link_.data_taken(untaken_);
    untaken_ = 0;
}

bool ResultFeed::insert_next_slice() {
    if (pending_.empty()) return false;
    SearchResult slice = std::move(pending_.front());
    pending_.pop_front();
    show(slice, true);
    if (pending_.empty()) all_slices_taken();
    return !pending_.empty();
}

void ResultFeed::flush_pending() {
    while (insert_next_slice()) {
    }
    feeding_.reset();
}

void ResultFeed::drop_pending() {
    pending_.clear();
    feeding_.reset();
    all_slices_taken();
}

void ResultFeed::clear_text() {
    drop_pending();
    forget_requests();
    text_.clear_text();
    navigation_.clear_result_selection_data();
}

void ResultFeed::clear() {
    drop_pending();
    forget_requests();
    navigation_.forget();
    text_.clear_text();
}

}  // namespace corvane

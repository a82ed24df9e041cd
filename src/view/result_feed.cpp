#include "view/result_feed.hpp"

#include "view/log_text_view.hpp"
#include "view/main_loop_priorities.hpp"
#include "view/match_navigation.hpp"
#include "view/result_slices.hpp"

#include <glibmm/main.h>

#include <utility>

namespace corvane {

namespace {

// Inserting and tagging 64 KiB takes a few milliseconds.
constexpr std::size_t SLICE_BYTES = 64 * 1024;
// Copying the text for a re-search takes about 10 ms per MB.
constexpr int GATHER_CHARS = 1'000'000;
// Applying a tag takes about 7 µs (more while the text is being laid out): a full re-search
// that colours many lines of a large text is applied 2000 matches per main-loop iteration.
constexpr std::size_t SLICE_MATCHES = 2000;

}  // namespace

ResultFeed::ResultFeed(LogTextView& text, MatchNavigation& navigation, IngestionLink& link)
    : text_(text), navigation_(navigation), link_(link) {}

ResultFeed::~ResultFeed() = default;

void ResultFeed::send_rules(RulesUpdate update, bool research) {
    if (research) {
        navigation_.clear_result_selection_data();
        update.generation = link_.next_generation();
        start_research(std::move(update));
    } else {
        update.generation = link_.generation();
        link_.send(std::move(update));
    }
}

void ResultFeed::request_research() {
    // Text that came while a re-search is being copied is copied with it.
    if (research_) return;
    navigation_.clear_result_selection_data();
    RulesUpdate update;
    update.generation = link_.next_generation();
    start_research(std::move(update));
}

void ResultFeed::start_research(RulesUpdate update) {
    cancel_research();
    research_ = std::move(update);
    gathered_.clear();
    gathered_chars_ = 0;
    if (gather_next_slice())  // a small text is sent at once
        gathering_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &ResultFeed::gather_next_slice),
                                                 FEED_PRIORITY);
}

bool ResultFeed::gather_next_slice() {
    LogTextView::Lines lines = text_.copy_lines(gathered_chars_, GATHER_CHARS);
    gathered_ += lines.text;
    gathered_chars_ = lines.end;
    if (!lines.last) return true;

    RulesUpdate update = std::move(*research_);
    research_.reset();
    update.text = std::move(gathered_);
    gathered_ = std::string();
    link_.send(std::move(update));
    return false;
}

void ResultFeed::cancel_research() {
    gathering_.reset();
    if (!research_) return;
    RulesUpdate update = std::move(*research_);
    research_.reset();
    gathered_ = std::string();
    link_.send(std::move(update));
}

bool ResultFeed::append_data(SearchResult result) {
    bool current = link_.is_current(result);
    if (!current && result.full_rescan) {  // superseded by a later re-search
        link_.data_taken();
        return false;
    }

    bool large_text = !result.full_rescan && result.text.size() > SLICE_BYTES;
    bool many_matches = result.full_rescan && match_count(result) > SLICE_MATCHES;
    if (current && (large_text || many_matches)) {
        // Large chunks go in slice by slice, one slice per main-loop iteration, so that no
        // iteration spends long inserting and tagging; so do the matches of a re-search that
        // colours much of the text. The task hears that it was taken in once the last slice
        // is in.
        auto slices = large_text ? split_into_slices(result, SLICE_BYTES)
                                 : split_rescan(result, SLICE_MATCHES);
        for (auto& slice : slices) pending_.push_back(std::move(slice));
        ++untaken_;
        if (!feeding_.connected())
            feeding_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &ResultFeed::insert_next_slice),
                                                   FEED_PRIORITY);
        return false;
    }

    flush_pending();
    link_.data_taken();
    if (!current) {
        // Computed with rules the text no longer shows: its matches would be wrong or missing.
        show(result, false);
        request_research();
        return true;
    }
    show(result, true);
    return false;
}

void ResultFeed::show(const SearchResult& result, bool tagged) {
    std::uint32_t first_line = text_.append(result.text);
    if (!tagged) return;
    // The lines of a re-search address the whole text.
    if (result.full_rescan) first_line = 0;
    text_.tag_matches(result, first_line);
    navigation_.add_matches(result, first_line);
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
    cancel_research();
    drop_pending();
    text_.clear_text();
    navigation_.clear_result_selection_data();
}

void ResultFeed::clear() {
    cancel_research();
    drop_pending();
    navigation_.forget();
    text_.clear_text();
}

}  // namespace corvane

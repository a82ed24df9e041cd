#pragma once
// What flows between a tab's text and its ingestion task: the task's results go into the text
// (in slices over several main-loop iterations when they are large) and into the match table,
// and the tab's rule changes go to the task, with a snapshot of the text when its matches must
// be found again. A result computed with rules the text no longer shows has its lines searched
// again.

#include "ingest/ingestion_link.hpp"
#include "model/rules_update.hpp"
#include "rules/search_result.hpp"
#include "view/scoped_connection.hpp"

#include <cstdint>
#include <deque>

namespace corvane {

class LogTextView;
class MatchNavigation;

class ResultFeed {
public:
    // All three must outlive the feed.
    ResultFeed(LogTextView& text, MatchNavigation& navigation, IngestionLink& link);
    ~ResultFeed();
    ResultFeed(const ResultFeed&) = delete;
    ResultFeed& operator=(const ResultFeed&) = delete;

    // Appends the text of a Data message and colours and records its matches. The lines of a
    // result computed with older rules go in uncoloured and are sent to be searched again with
    // the current rules. Large texts, and re-searches with many matches, go in in slices over
    // the next main-loop iterations.
    void append_data(SearchResult result);
    // True when the result's matches count: computed with the rules the text shows, for the
    // text it shows.
    bool is_current(const SearchResult& result) const;
    // Inserts every slice still waiting. Any message that reads or changes the text is handled
    // after this.
    void flush_pending();
    bool has_pending() const { return !pending_.empty(); }

    // Sends a rule change to the task. With `research` the matches found so far go and the
    // update carries the whole text, under a new generation.
    void send_rules(RulesUpdate update, bool research);

    // Empties the text and forgets the matches (the task's file was truncated).
    void clear_text();
    // Empties the text, the match table and the selection; bookmarks stay.
    void clear();

private:
    // Sends lines [from, to) to be searched again with the rules the task has now.
    void search_again(std::uint64_t from, std::uint64_t to);
    // The text is going away: answers to re-searches asked for it must not land on the next text.
    void forget_requests();
    // Appends the result's text (taking it), then with `tagged` colours and records its matches.
    void show(SearchResult& result, bool tagged);
    bool insert_next_slice();
    void drop_pending();
    void all_slices_taken();

    LogTextView& text_;
    MatchNavigation& navigation_;
    IngestionLink& link_;
    // Slices of appended text not inserted yet, and the idle that inserts them.
    std::deque<SearchResult> pending_;
    ScopedConnection feeding_;
    std::uint32_t untaken_ = 0;  // Data whose slices are still waiting
    // Re-search answers of older generations address a text that was cleared since.
    std::uint64_t rescans_from_ = 0;
};

}  // namespace corvane

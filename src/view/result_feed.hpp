#pragma once
// What flows between a tab's text and its ingestion task: the task's results go into the text
// (in slices over several main-loop iterations when they are large) and into the match table,
// and the tab's rule changes go to the task, with the whole text when its matches must be found
// again. A result computed with rules the text no longer shows asks for such a re-search.

#include "ingest/ingestion_link.hpp"
#include "model/rules_update.hpp"
#include "rules/search_result.hpp"
#include "view/scoped_connection.hpp"


#include <cstdint>
#include <deque>
#include <optional>
#include <string>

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

    // Appends the text of a Data message and colours and records its matches. A result computed
    // with older rules only appends its text and asks for a fresh search of the whole text;
    // returns true then, and the tab's counters must start again from 0.
    // Large texts, and re-searches with many matches, go in in slices over the next main-loop
    // iterations.
    bool append_data(SearchResult result);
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
    // Clears the matches and sends the whole text to be searched again with the current rules.
    void request_research();
    // Sends `update` with the whole text, which is copied a slice per main-loop iteration:
    // a copy of a big text in one go would stall the window. Text appended meanwhile is part of
    // what is copied.
    void start_research(RulesUpdate update);
    bool gather_next_slice();
    // Sends the update being gathered without its text (the text went away or a newer
    // re-search replaces it); its rule changes must still reach the task.
    void cancel_research();
    // Appends the result's text, then with `tagged` colours and records its matches.
    void show(const SearchResult& result, bool tagged);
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
    // The re-search whose text is being copied, the text so far, and up to which character.
    std::optional<RulesUpdate> research_;
    std::string gathered_;
    int gathered_chars_ = 0;
    ScopedConnection gathering_;
};

}  // namespace corvane

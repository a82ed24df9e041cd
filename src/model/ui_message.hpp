#pragma once
// The complete catalogue of messages handled by the dispatcher on the main thread.
// Variant alternatives are listed in tag order.

#include "model/log_source.hpp"
#include "model/session.hpp"
#include "model/source_status.hpp"
#include "rules/search_result.hpp"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

using TabId = boost::uuids::uuid;
TabId new_tab_id();

// --- messages of one tab's text view and ingestion task
namespace text_view_msg {
struct Data { SearchResult result; };
struct ClearText {};
struct CursorMoved {};
struct SetBookmark { std::uint16_t key = 0; };
struct GotoBookmark { std::uint16_t key = 0; };
// The text starts inside a big file: its last `shown` of `size` bytes are read, the lines before
// are still to come; shown == size once the text reaches back to the file's start.
struct Window { std::uint64_t shown = 0; std::uint64_t size = 0; };
// The source holds this many bytes the tab has not shown yet; 0: it has caught up.
struct Behind { std::uint64_t bytes = 0; };
// Reading the source fails with the system's text.
struct ReadFailed { std::string error; };
// Reading the source succeeds again after a ReadFailed.
struct ReadRecovered {};
// The source's streams and their problems changed (pod tabs).
struct Status { SourceStatus status; };
// The text of a stream could not be kept in the tab's temporary file (the system's text: a full
// disk) and stays in memory; an empty error: it is kept on disk again.
struct KeptInMemory { std::string error; };
}  // namespace text_view_msg
using TextViewMessage = std::variant<text_view_msg::Data, text_view_msg::ClearText,
                                     text_view_msg::CursorMoved, text_view_msg::SetBookmark,
                                     text_view_msg::GotoBookmark, text_view_msg::Window,
                                     text_view_msg::Behind, text_view_msg::ReadFailed,
                                     text_view_msg::ReadRecovered, text_view_msg::Status,
                                     text_view_msg::KeptInMemory>;

// --- messages of one tab's search bar and toolbar
namespace view_msg {
struct SearchTextChanged { std::string text; };
struct Search {};
struct ClearSearch {};
struct ShowRules {};
struct FollowTail { bool on = false; };
struct NextMatch {};
struct PrevMatch {};
struct SelectRule { std::string rule_id; };
struct Clear {};
// Drop what the tab has not shown yet and start over from the file's last window.
struct JumpToEnd {};
// Show or hide the pane of matching lines under the text.
struct ShowMatches { bool on = false; };
// What the pane lists: 0 the rule chosen in the toolbar, 1 every highlight rule, 2 bookmarks.
struct PaneSource { int kind = 0; };
// Show the pane's caret line in the text (a double click or Enter in the pane).
struct PaneJump {};
// Save the lines the pane lists to a file.
struct SavePaneLines {};
// The search text is a pattern (on) or text looked for as it is (off).
struct SearchRegexChanged { bool on = true; };
// Ask the user for a file and save the tab's text in it.
struct SaveAs {};
// The user has read the notice in the tab's message bar.
struct DismissNotice {};
// Show the file's rotated set in the tab (open), or stop offering it.
struct RotatedSet { bool open = false; };
// A pod tab shows the server's time before each line, or not (the tab is opened again so).
struct ShowTimestamps { bool on = false; };
// Opens a tab with the log of the container's previous instance.
struct OpenPreviousLog { std::string pod; std::string container; };
// Draw the text's own colours (SGR codes, a record's level), or not.
struct ShowColours { bool on = true; };
// Show JSON-object lines structured, or as they are (the tab is opened again so).
struct StructuredView { bool on = false; };
// The members the structured view leaves out, by key (the tab is opened again so).
struct JsonFields { std::vector<std::string> hidden; };
}  // namespace view_msg
using ViewMessage = std::variant<view_msg::SearchTextChanged, view_msg::Search,
                                 view_msg::ClearSearch, view_msg::ShowRules, view_msg::FollowTail,
                                 view_msg::NextMatch, view_msg::PrevMatch, view_msg::SelectRule,
                                 view_msg::Clear, view_msg::JumpToEnd,
                                 view_msg::ShowMatches, view_msg::PaneSource, view_msg::PaneJump,
                                 view_msg::SearchRegexChanged, view_msg::SaveAs,
                                 view_msg::SavePaneLines, view_msg::DismissNotice,
                                 view_msg::RotatedSet, view_msg::ShowTimestamps, view_msg::OpenPreviousLog,
                                 view_msg::ShowColours, view_msg::StructuredView, view_msg::JsonFields>;

namespace tab_msg {
struct ApplyRules {};
struct ViewMsg { ViewMessage msg; };
struct TextViewMsg { TextViewMessage msg; };
}  // namespace tab_msg
using TabMessage = std::variant<tab_msg::ApplyRules, tab_msg::ViewMsg, tab_msg::TextViewMsg>;

// --- pod selector dialog
namespace pod_selector_msg {
struct Show {};
struct IncludeReplicas { bool on = false; };
struct SeparateTabs { bool on = false; };
struct Timestamps { bool on = false; };
struct SinceUnit { std::string unit_id; };
struct SinceValue { std::uint32_t value = 10; };
struct ContextSelected { std::string context; };
struct NamespaceSelected { std::string ns; };
struct FilterChanged { std::string text; };  // the pod list's filter entry
struct Confirm {};
struct Close {};
}  // namespace pod_selector_msg
using PodSelectorMessage =
    std::variant<pod_selector_msg::Show, pod_selector_msg::IncludeReplicas,
                 pod_selector_msg::SeparateTabs, pod_selector_msg::Timestamps, pod_selector_msg::SinceUnit,
                 pod_selector_msg::SinceValue, pod_selector_msg::ContextSelected,
                 pod_selector_msg::NamespaceSelected, pod_selector_msg::FilterChanged,
                 pod_selector_msg::Confirm,
                 pod_selector_msg::Close>;

// --- top level
namespace ui_msg {
struct CloseTab { TabId id; };
// With `select_if_open`, a file already open in a tab selects that tab instead.
struct CreateTab { TabSpec tab; bool select_if_open = false; };
// Opens the tabs of the last session, in order, and selects the one that was shown.
struct RestoreSession { Session session; };
struct NextTab {};
struct PrevTab {};
struct CloseCurrentTab {};
struct TabMsg { TabId id; TabMessage msg; };
struct PodSelectorMsg { PodSelectorMessage msg; };
struct Quit {};
// SaveAs for the tab shown.
struct SaveCurrentTab {};
}  // namespace ui_msg
using UiMessage = std::variant<ui_msg::CloseTab, ui_msg::CreateTab, ui_msg::NextTab,
                               ui_msg::PrevTab, ui_msg::CloseCurrentTab, ui_msg::TabMsg,
                               ui_msg::PodSelectorMsg, ui_msg::Quit, ui_msg::SaveCurrentTab,
                               ui_msg::RestoreSession>;

}  // namespace corvane

#pragma once
// The dispatcher: handles every UiMessage on the main thread, one at a time, and owns the
// tab registry (which LogView is which tab) and the pod selector.

#include "ingest/ingestion_link.hpp"
#include "model/ui_channel.hpp"
#include "model/ui_message.hpp"
#include "view/log_reader_factory.hpp"

#include <boost/container_hash/hash.hpp>
#include <glibmm/refptr.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace Gtk {
class AccelGroup;
class Notebook;
class Widget;
}  // namespace Gtk

namespace corvane {

class LogView;
class PodSelector;
class RuleLibrary;

class Dispatcher {
public:
    // `notebook` shows the tabs and must outlive the dispatcher; `sender` is copied into every
    // new tab; the tabs install their accelerators in `accel_group`, get their readers from
    // `open_reader` (the program's readers unless a test says otherwise) and their ingestion
    // tasks from `start_task`. PodSelectorMsg goes to `pod_selector`; without one those messages
    // are dropped. File tabs start with the defaults of `rule_library` (which outlives the
    // dispatcher), or with the built-in rules without one.
    Dispatcher(Gtk::Notebook& notebook, UiSender sender, Glib::RefPtr<Gtk::AccelGroup> accel_group,
               TaskStarter start_task, ReaderFactory open_reader = {},
               std::unique_ptr<PodSelector> pod_selector = nullptr, RuleLibrary* rule_library = nullptr);
    // Detaches and releases the tabs still open.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void handle(UiMessage msg);

    // The open tabs in their order, and which is shown.
    Session session() const;
    // Runs once when Quit comes, while the tabs are still there (the program saves its session).
    void on_quit(std::function<void()> f) { on_quit_ = std::move(f); }

    // For tests and diagnostics.
    std::size_t tab_count() const { return tabs_.size(); }
    PodSelector* pod_selector() const { return pod_selector_.get(); }
    LogView* find_tab(const TabId& id) const;
    // The id of the tab whose page is `page`, if it is one of ours.
    std::optional<TabId> tab_of_page(const Gtk::Widget* page) const;

private:
    void operator()(ui_msg::CloseTab msg);
    void operator()(ui_msg::CreateTab msg);
    void operator()(ui_msg::NextTab);
    void operator()(ui_msg::PrevTab);
    void operator()(ui_msg::CloseCurrentTab);
    void operator()(ui_msg::TabMsg msg);
    void operator()(ui_msg::PodSelectorMsg msg);
    void operator()(ui_msg::Quit);
    void operator()(ui_msg::SaveCurrentTab);
    void operator()(ui_msg::RestoreSession msg);
    void detach_all();
    // Puts a new tab for `tab` at `position` (the end when negative) and shows it.
    void add_tab(const TabSpec& tab, int position = -1);
    // Opens a pod tab again, with or without the server's time stamps, in the same place.
    void show_timestamps(const TabId& id, bool on);
    // Opens the tab again with JSON-object lines shown structured or not, or with other members
    // hidden.
    void show_structured(const TabId& id, const std::optional<bool>& on,
                         const std::optional<std::vector<std::string>>& hidden);
    // Opens (or shows, when one is open) the tab of a container's previous instance, of the
    // cluster and namespace of the pod tab `id`.
    void open_previous_log(const TabId& id, const view_msg::OpenPreviousLog& msg);
    // The id of the tab shown, if there is one.
    std::optional<TabId> current_tab() const;

    Gtk::Notebook& notebook_;
    UiSender sender_;
    Glib::RefPtr<Gtk::AccelGroup> accel_group_;
    TaskStarter start_task_;
    ReaderFactory open_reader_;
    std::unique_ptr<PodSelector> pod_selector_;
    RuleLibrary* rule_library_;
    std::unordered_map<TabId, std::unique_ptr<LogView>, boost::hash<TabId>> tabs_;
    std::function<void()> on_quit_;
};

}  // namespace corvane

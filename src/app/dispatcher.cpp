#include "app/dispatcher.hpp"

#include "app/open_log_reader.hpp"
#include "app/tab_label.hpp"
#include "model/log_source.hpp"
#include "pod_selector/pod_selector.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "view/log_view.hpp"
#include "view/source_description.hpp"

#include <gio/gio.h>
#include <gtkmm/accelgroup.h>
#include <glibmm/convert.h>
#include <gtkmm/notebook.h>
#include <gtkmm/recentmanager.h>

#include <boost/uuid/uuid_io.hpp>

#include <filesystem>
#include <string_view>

namespace corvane {
namespace {

// GTK's accessible notebook tab answers a state query from assistive technologies while its page
// is being removed, by looking the page up in the notebook it has just left. That prints
// "gtk_notebook_get_tab_label: assertion 'list != NULL' failed" for every closed tab whenever an
// accessibility client listens (always in the end-to-end tests), and nothing the program does
// before or after the removal avoids it. So exactly that message is dropped while a page is
// removed; every other message passes, as fatal as it was.
constexpr const char* TAB_LABEL_LOOKUP_MESSAGE =
    "gtk_notebook_get_tab_label: assertion 'list != NULL' failed";

struct RemovalLogFilter {
    GLogLevelFlags always_fatal;
    GLogFunc previous;
};

void filter_removal_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    auto* filter = static_cast<RemovalLogFilter*>(data);
    if (message != nullptr && std::string_view(message) == TAB_LABEL_LOOKUP_MESSAGE) return;
    filter->previous(domain, level, message, nullptr);
    if (level & filter->always_fatal & G_LOG_LEVEL_MASK) G_BREAKPOINT();
}

void detach_page(GtkNotebook* notebook, GtkWidget* page) {
    // The fatal mask goes down for the removal, so that the dropped message does not abort a
    // run with G_DEBUG=fatal-criticals; the filter itself stops on every other fatal message.
    RemovalLogFilter filter{g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK)), nullptr};
    filter.previous = g_log_set_default_handler(filter_removal_log, &filter);
    gtk_notebook_detach_tab(notebook, page);
    g_log_set_default_handler(filter.previous, nullptr);
    g_log_set_always_fatal(filter.always_fatal);
}

}  // namespace

Dispatcher::Dispatcher(Gtk::Notebook& notebook, UiSender sender,
                       Glib::RefPtr<Gtk::AccelGroup> accel_group, TaskStarter start_task,
                       ReaderFactory open_reader, std::unique_ptr<PodSelector> pod_selector,
                       RuleLibrary* rule_library)
    : notebook_(notebook),
      sender_(std::move(sender)),
      accel_group_(std::move(accel_group)),
      start_task_(std::move(start_task)),
      open_reader_(open_reader ? std::move(open_reader) : ReaderFactory(open_log_reader)),
      pod_selector_(std::move(pod_selector)),
      rule_library_(rule_library) {
    // More tabs than fit scroll: they never widen the window.
    notebook_.set_scrollable(true);
}

Dispatcher::~Dispatcher() { detach_all(); }

void Dispatcher::handle(UiMessage msg) {
    std::visit([this](auto&& m) { (*this)(std::move(m)); }, std::move(msg));
}

LogView* Dispatcher::find_tab(const TabId& id) const {
    auto it = tabs_.find(id);
    return it == tabs_.end() ? nullptr : it->second.get();
}

std::optional<TabId> Dispatcher::tab_of_page(const Gtk::Widget* page) const {
    if (!page) return std::nullopt;
    for (const auto& [id, view] : tabs_)
        if (&view->root() == page) return id;
    return std::nullopt;
}

Session Dispatcher::session() const {
    Session session;
    for (int page = 0; page < notebook_.get_n_pages(); ++page) {
        auto id = tab_of_page(notebook_.get_nth_page(page));
        if (!id) continue;
        if (page == notebook_.get_current_page()) session.selected = session.tabs.size();
        session.tabs.push_back(tabs_.at(*id)->session_tab());
    }
    return session;
}

void Dispatcher::operator()(ui_msg::RestoreSession msg) {
    for (SessionTab& tab : msg.session.tabs)
        (*this)(ui_msg::CreateTab{TabSpec{std::move(tab.rules), std::move(tab.source), std::move(tab.place)}});
    if (msg.session.selected < msg.session.tabs.size())
        notebook_.set_current_page(notebook_.get_n_pages() - static_cast<int>(msg.session.tabs.size()) +
                                   static_cast<int>(msg.session.selected));
}

void Dispatcher::operator()(ui_msg::CreateTab msg) {
    if (msg.select_if_open)
        for (int page = 0; page < notebook_.get_n_pages(); ++page) {
            auto id = tab_of_page(notebook_.get_nth_page(page));
            if (id && same_lines(tabs_.at(*id)->source(), msg.tab.source)) {
                notebook_.set_current_page(page);
                return;
            }
        }
    add_tab(msg.tab);
}

void Dispatcher::add_tab(const TabSpec& tab, int position) {
    TabId id = new_tab_id();
    std::string title = tab_title(tab.source);
    LogView::Options options;
    options.open_reader = open_reader_;
    options.start_task = start_task_;
    options.rule_library = rule_library_;
    auto view = std::make_unique<LogView>(tab, make_tab_callback(sender_, id), accel_group_, options);
    Gtk::Box* label = make_tab_label(title, source_description(tab.source), [sender = sender_, id] {
        send_msg(sender, ui_msg::CloseTab{id});
    });
    int page = notebook_.insert_page(view->root(), *label, position);
    if (page < 0) fatal("Could not append the tab's page to the notebook");
    // A file that opened goes on the desktop's list of recent files.
    if (const auto* file = std::get_if<FileSource>(&tab.source)) {
        std::error_code ec;
        const auto path = std::filesystem::absolute(file->path, ec);
        if (!ec && std::filesystem::is_regular_file(path, ec)) {
            try {
                Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(path.string()));
            } catch (const Glib::ConvertError&) {
            }
        }
    }
    tabs_.emplace(id, std::move(view));
    notebook_.show_all();
    notebook_.set_current_page(page);
    logging::get(log_target::PROGRAM)->debug("Opened tab {} '{}'", boost::uuids::to_string(id), title);
}

void Dispatcher::operator()(ui_msg::CloseTab msg) {
    auto it = tabs_.find(msg.id);
    if (it == tabs_.end()) return;
    it->second->close();
    detach_page(notebook_.gobj(), it->second->root().gobj());
    // Erase before the LogView goes, so nothing reached from its destructor finds it still
    // registered.
    std::unique_ptr<LogView> view = std::move(it->second);
    tabs_.erase(it);
}

void Dispatcher::operator()(ui_msg::NextTab) { notebook_.next_page(); }

void Dispatcher::operator()(ui_msg::PrevTab) { notebook_.prev_page(); }

std::optional<TabId> Dispatcher::current_tab() const {
    // Without pages the current page is -1, which makes the notebook take its last page: none.
    return tab_of_page(notebook_.get_nth_page(notebook_.get_current_page()));
}

void Dispatcher::operator()(ui_msg::CloseCurrentTab) {
    if (auto id = current_tab()) (*this)(ui_msg::CloseTab{*id});
}

void Dispatcher::operator()(ui_msg::SaveCurrentTab) {
    if (auto id = current_tab()) (*this)(ui_msg::TabMsg{*id, tab_msg::ViewMsg{view_msg::SaveAs{}}});
}

void Dispatcher::show_timestamps(const TabId& id, bool on) {
    LogView* view = find_tab(id);
    const auto* pods = view ? std::get_if<KubernetesSource>(&view->source()) : nullptr;
    if (!pods || pods->timestamps == on) return;
    // The text is read again with the other choice; the tab keeps its rules and what the user
    // set in it, but not its line numbers (bookmarks, scroll place): the lines are new.
    SessionTab kept = view->session_tab();
    std::get<KubernetesSource>(kept.source).timestamps = on;
    kept.place.bookmarks.clear();
    kept.place.top_line.reset();
    int page = notebook_.page_num(view->root());
    (*this)(ui_msg::CloseTab{id});
    add_tab(TabSpec{std::move(kept.rules), std::move(kept.source), std::move(kept.place)}, page);
}

void Dispatcher::show_structured(const TabId& id, const std::optional<bool>& on,
                                 const std::optional<std::vector<std::string>>& hidden) {
    LogView* view = find_tab(id);
    if (!view) return;
    // The text is read again, shown the other way; each line stays one line, so bookmarks and
    // the place in the text stay.
    SessionTab kept = view->session_tab();
    if (on) kept.place.structured = *on;
    if (hidden) kept.place.hidden_keys = *hidden;
    if (kept.place.structured == view->structured() && (!hidden || !view->structured())) return;
    int page = notebook_.page_num(view->root());
    (*this)(ui_msg::CloseTab{id});
    add_tab(TabSpec{std::move(kept.rules), std::move(kept.source), std::move(kept.place)}, page);
}

void Dispatcher::open_previous_log(const TabId& id, const view_msg::OpenPreviousLog& msg) {
    LogView* view = find_tab(id);
    const auto* pods = view ? std::get_if<KubernetesSource>(&view->source()) : nullptr;
    if (!pods) return;
    KubernetesSource source{{msg.pod}, pods->context, pods->namespace_, 0};
    source.previous = msg.container;
    source.timestamps = pods->timestamps;
    (*this)(ui_msg::CreateTab{TabSpec{std::nullopt, std::move(source)}, true});
}

void Dispatcher::operator()(ui_msg::TabMsg msg) {
    // What a pod tab asks of the tab registry itself.
    if (const auto* view_msg = std::get_if<tab_msg::ViewMsg>(&msg.msg)) {
        if (const auto* stamps = std::get_if<view_msg::ShowTimestamps>(&view_msg->msg))
            return show_timestamps(msg.id, stamps->on);
        if (const auto* previous = std::get_if<view_msg::OpenPreviousLog>(&view_msg->msg))
            return open_previous_log(msg.id, *previous);
        // Declining the offer of the structured view is the tab's own business.
        if (const auto* structured = std::get_if<view_msg::StructuredView>(&view_msg->msg); structured && structured->on)
            return show_structured(msg.id, true, std::nullopt);
        if (const auto* structured = std::get_if<view_msg::StructuredView>(&view_msg->msg);
            structured && find_tab(msg.id) && find_tab(msg.id)->structured())
            return show_structured(msg.id, false, std::nullopt);
        if (const auto* fields = std::get_if<view_msg::JsonFields>(&view_msg->msg))
            return show_structured(msg.id, std::nullopt, fields->hidden);
    }
    // Messages of a tab closed meanwhile (its ingestion task's last chunks) are dropped.
    if (LogView* view = find_tab(msg.id)) view->handle(std::move(msg.msg));
}

void Dispatcher::operator()(ui_msg::PodSelectorMsg msg) {
    if (pod_selector_)
        pod_selector_->handle(std::move(msg.msg));
    else
        logging::get(log_target::PROGRAM)->debug("No pod selector; message dropped");
}

void Dispatcher::operator()(ui_msg::Quit) {
    // Once: the application's own shutdown sends Quit again after the tabs went.
    if (auto quit = std::exchange(on_quit_, nullptr)) quit();
    // The tasks of the released tabs are not told to stop: they end with the runtime.
    detach_all();
    GApplication* app = g_application_get_default();
    if (!app) fatal("no default Application!");
    g_application_quit(app);
}

void Dispatcher::detach_all() {
    auto tabs = std::move(tabs_);
    tabs_.clear();
    for (auto& [id, view] : tabs) detach_page(notebook_.gobj(), view->root().gobj());
    tabs.clear();
}

}  // namespace corvane

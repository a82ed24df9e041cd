#include "view/log_view.hpp"

namespace corvane {

LogView::LogView(const TabSpec&, TabCallback callback, Glib::RefPtr<Gtk::AccelGroup>)
    : callback_(std::move(callback)) {}

LogView::~LogView() = default;

Gtk::Widget& LogView::root() { return root_; }

void LogView::close() {}

void LogView::handle(TabMessage) {}

}  // namespace corvane

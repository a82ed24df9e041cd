#include "app/drop_target.hpp"

#include "model/dropped_file.hpp"

#include <gtkmm/selectiondata.h>
#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr guint URI_LIST_INFO = 129;

}  // namespace

void make_drop_target(Gtk::Widget& widget, UiSender sender) {
    GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), GTK_TARGET_OTHER_APP, URI_LIST_INFO};
    // File managers offer copy, move and link, never the bare default action, so copy must be
    // accepted or no drop gets through. Move is left out on purpose: the source would delete
    // the file after a successful drop.
    gtk_drag_dest_set(widget.gobj(), GTK_DEST_DEFAULT_ALL, &entry, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_DEFAULT | GDK_ACTION_COPY));
    widget.signal_drag_data_received().connect(
        [sender = std::move(sender)](const Glib::RefPtr<Gdk::DragContext>&, int, int,
                                     const Gtk::SelectionData& data, guint, guint) {
            std::vector<std::string> uris;
            for (const auto& uri : data.get_uris()) uris.emplace_back(uri);
            for (auto& path : dropped_text_files(uris))
                send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{std::move(path)}}});
        });
}

}  // namespace corvane

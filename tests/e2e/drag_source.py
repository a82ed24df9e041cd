"""A small window that offers files as a drag source (text/uri-list), as a file manager does.

    drag_source.py X Y URI...

Shows the window at (X, Y), prints "ready" once it is mapped, and hands the URIs to whatever
drop target the pointer drags it to. Ends when its window is closed or it is killed.
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TITLE = "Drag source"


def main():
    x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window(title=TITLE)
    window.set_default_size(120, 120)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                        [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.idle_add(mapped) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

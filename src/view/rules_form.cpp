/*
 * Builds a form's rules section: a heading styled by its own CSS provider, then the editor in a
 * scrolled window, both appended to `parent` and shown. A style sheet that fails to load, by a
 * false return or by a Glib::Error, ends the program through fatal.
 */
#include "view/rules_form.hpp"

#include "runtime/fatal.hpp"

#include <gtkmm/cssprovider.h>

namespace corvane {
namespace {

constexpr const char* HEADING_CSS =
    "#rules { font-size: 20px; padding-top: 10px; padding-bottom: 10px; }";

}  // namespace

RulesForm pack_rules_form(Gtk::Box& parent, HighlighterListView& editor) {
    auto* heading = Gtk::manage(new Gtk::Label("Rules"));
    heading->set_halign(Gtk::ALIGN_START);
    // This name is what the "#rules" selector in HEADING_CSS matches, so the two must change
    // together.
    heading->set_name("rules");
    auto css = Gtk::CssProvider::create();
    try {
        if (!css->load_from_data(HEADING_CSS)) fatal("Could not load css from bytes");
    } catch (const Glib::Error&) {
        fatal("Could not load css from bytes");
    }
    heading->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
    scroller->property_expand() = true;
    scroller->add(editor.widget());

    parent.pack_start(*heading, Gtk::PACK_SHRINK);
    parent.pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    heading->show();
    scroller->show_all();
    return RulesForm{*heading, *scroller};
}

}  // namespace corvane

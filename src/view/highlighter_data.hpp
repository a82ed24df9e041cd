#pragma once
// HighlighterData: the GObject form of a rule in the rule list editor. The type is defined with
// the GObject C API so that it is registered under exactly the name "HighlighterData"; the class
// below is its glibmm wrapper, registered with glibmm so that Glib::wrap, Gio::ListStore and
// Gtk::ListBox::bind_list_store can hand its instances to C++ code.
//
// Properties (all strings except isSystem, a boolean; every one readable and writable):
//   id, name, regex, color, isSystem, ruleType.
// Values live in a per-instance map; reading a property that was never set prints
// "Failed to get property" on standard error and yields the type's empty value.

#include "rules/highlighter.hpp"

#include <glib-object.h>
#include <glibmm/object.h>
#include <glibmm/refptr.h>

#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* HIGHLIGHTER_DATA_TYPE_NAME = "HighlighterData";

namespace highlighter_prop {
inline constexpr const char* ID = "id";
inline constexpr const char* NAME = "name";
inline constexpr const char* REGEX = "regex";
inline constexpr const char* COLOR = "color";
inline constexpr const char* IS_SYSTEM = "isSystem";
inline constexpr const char* RULE_TYPE = "ruleType";
}  // namespace highlighter_prop

// The registered type; registers it (and its glibmm wrapper) on first use. Stops the program if
// another type already took the name.
GType highlighter_data_get_type();

class HighlighterData : public Glib::Object {
public:
    using BaseObjectType = GObject;

    // The GType that Gio::ListStore<HighlighterData> uses as its item type.
    static GType get_base_type() { return highlighter_data_get_type(); }

    // A new object with all six properties set from `rule`: absent name and pattern become empty
    // strings, an absent colour stays NULL. Stops the program if the object cannot be made.
    static Glib::RefPtr<HighlighterData> create(const Highlighter& rule);

    // The properties, read and written through the property system like the row's bindings do.
    // A NULL string reads as nullopt.
    std::optional<std::string> id() const;
    std::optional<std::string> name() const;
    std::optional<std::string> regex() const;
    std::optional<std::string> color() const;
    bool is_system() const;
    std::optional<std::string> rule_type() const;
    void set_regex(const std::string& pattern);

protected:
    explicit HighlighterData(GObject* castitem) : Glib::Object(castitem) {}

private:
    std::optional<std::string> string_property(const char* name) const;

    friend Glib::ObjectBase* wrap_highlighter_data(GObject* object);
};

}  // namespace corvane

/*
 * Registers the HighlighterData GObject type by hand and gives each instance a DataModel that
 * holds all of its property values. Property reads and writes go through that model by property
 * name, and a write notifies only when the model reports a change. highlighter_data_get_type also
 * registers the glibmm wrapper factory, so Glib::wrap builds a HighlighterData; create sets all
 * six properties at construction, and the accessors read them back through g_object_get.
 */
#include "view/highlighter_data.hpp"

#include "runtime/fatal.hpp"
#include "runtime/glib_ptr.hpp"
#include "view/data_model.hpp"

#include <glibmm/init.h>
#include <glibmm/wrap.h>

#include <array>

namespace corvane {
namespace {

// GObject must be the first member, because instance_of and the type system cast between this
// struct and GObject*.
struct HighlighterDataInstance {
    GObject parent_instance;
    DataModel* values;
};

struct HighlighterDataClass {
    GObjectClass parent_class;
};

// PROP_0 keeps id 0 unused, since GObject property ids start at 1; the rest follow the install
// order below.
enum PropertyId : guint { PROP_0, PROP_ID, PROP_NAME, PROP_REGEX, PROP_COLOR, PROP_IS_SYSTEM, PROP_RULE_TYPE };

// The parent class, saved in data_class_init so that data_finalize can chain up to it.
GObjectClass* data_parent = nullptr;

HighlighterDataInstance* instance_of(GObject* object) {
    return reinterpret_cast<HighlighterDataInstance*>(object);
}

void set_property(GObject* object, guint, const GValue* value, GParamSpec* pspec) {
    // Notify only on real changes, so that two-way bindings settle after one round.
    if (instance_of(object)->values->set(pspec, value)) g_object_notify_by_pspec(object, pspec);
}

// On a never-set property, `value` keeps the empty value GObject initialised it with (NULL string,
// FALSE).
void get_property(GObject* object, guint, GValue* value, GParamSpec* pspec) {
    if (!instance_of(object)->values->get(pspec, value)) g_printerr("Failed to get property\n");
}

void data_finalize(GObject* object) {
    auto* self = instance_of(object);
    delete self->values;
    self->values = nullptr;
    data_parent->finalize(object);
}

void data_class_init(gpointer klass, gpointer) {
    auto* object_class = G_OBJECT_CLASS(klass);
    data_parent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = data_finalize;

    constexpr auto flags =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_EXPLICIT_NOTIFY | G_PARAM_STATIC_STRINGS);
    // Installed in this order: id, name, regex, color, isSystem, ruleType.
    std::array properties{
        g_param_spec_string(highlighter_prop::ID, "Id", "Id", nullptr, flags),
        g_param_spec_string(highlighter_prop::NAME, "Name", "Name", nullptr, flags),
        g_param_spec_string(highlighter_prop::REGEX, "Regex", "Regex", nullptr, flags),
        g_param_spec_string(highlighter_prop::COLOR, "Color", "Color", nullptr, flags),
        g_param_spec_boolean(highlighter_prop::IS_SYSTEM, "System", "System", FALSE, flags),
        g_param_spec_string(highlighter_prop::RULE_TYPE, "Type", "Type", nullptr, flags),
    };
    // Ids are given in array order from 1, so the array must stay in PropertyId order: the fifth
    // entry, isSystem, gets 5, which is PROP_IS_SYSTEM.
    guint id = PROP_ID;
    for (GParamSpec* property : properties) g_object_class_install_property(object_class, id++, property);
}

// Runs before g_object_new applies the construction properties, so set_property always finds a
// model.
void data_instance_init(GTypeInstance* instance, gpointer) {
    reinterpret_cast<HighlighterDataInstance*>(instance)->values = new DataModel;
}

}  // namespace

Glib::ObjectBase* wrap_highlighter_data(GObject* object) { return new HighlighterData(object); }

GType highlighter_data_get_type() {
    static gsize type_id = 0;
    // Only the first caller registers; concurrent callers wait for g_once_init_leave, and later
    // ones just read type_id.
    if (g_once_init_enter(&type_id)) {
        if (g_type_from_name(HIGHLIGHTER_DATA_TYPE_NAME) != 0)
            fatal("Type HighlighterData is already registered");
        const GTypeInfo info{
            sizeof(HighlighterDataClass), nullptr, nullptr, data_class_init, nullptr, nullptr,
            sizeof(HighlighterDataInstance), 0, data_instance_init, nullptr,
        };
        GType type = g_type_register_static(G_TYPE_OBJECT, HIGHLIGHTER_DATA_TYPE_NAME, &info,
                                            GTypeFlags(0));
        if (type == 0) fatal("Could not register type HighlighterData");
        // Without a registered wrapper, Glib::wrap would give a plain Glib::Object that no
        // Gio::ListStore<HighlighterData> or list box binding can cast back.
        Glib::init();
        Glib::wrap_register(type, &wrap_highlighter_data);
        g_once_init_leave(&type_id, type);
    }
    return type_id;
}

Glib::RefPtr<HighlighterData> HighlighterData::create(const Highlighter& rule) {
    // Kept in a local so its c_str stays valid through g_object_new.
    const std::string id = rule.id_text();
    const char* color = rule.color ? rule.color->c_str() : nullptr;
    // The name and value list ends with nullptr; each pair reaches set_property during
    // construction.
    auto* object = static_cast<GObject*>(
        g_object_new(highlighter_data_get_type(),
                     highlighter_prop::ID, id.c_str(),
                     highlighter_prop::NAME, rule.name ? rule.name->c_str() : "",
                     highlighter_prop::REGEX, rule.regex ? rule.regex->c_str() : "",
                     highlighter_prop::COLOR, color,
                     highlighter_prop::IS_SYSTEM, gboolean(rule.isSystem),
                     highlighter_prop::RULE_TYPE, rule.ruleType.c_str(),
                     nullptr));
    if (!object) fatal("Failed to create row data");
    // Takes over the new object's reference.
    auto item = Glib::RefPtr<HighlighterData>::cast_dynamic(Glib::wrap(object, false));
    if (!item) fatal("Created row data is of wrong type");
    return item;
}

std::optional<std::string> HighlighterData::string_property(const char* name) const {
    // g_object_get hands back a newly allocated copy of the string, or NULL, which owner takes
    // over.
    gchar* text = nullptr;
    g_object_get(const_cast<GObject*>(gobj()), name, &text, nullptr);
    GCharPtr owner(text);
    if (!owner) return std::nullopt;
    return std::string(owner.get());
}

std::optional<std::string> HighlighterData::id() const { return string_property(highlighter_prop::ID); }
std::optional<std::string> HighlighterData::name() const { return string_property(highlighter_prop::NAME); }
std::optional<std::string> HighlighterData::regex() const { return string_property(highlighter_prop::REGEX); }
std::optional<std::string> HighlighterData::color() const { return string_property(highlighter_prop::COLOR); }

std::optional<std::string> HighlighterData::rule_type() const {
    return string_property(highlighter_prop::RULE_TYPE);
}

bool HighlighterData::is_system() const {
    gboolean value = FALSE;
    g_object_get(const_cast<GObject*>(gobj()), highlighter_prop::IS_SYSTEM, &value, nullptr);
    return value != FALSE;
}

void HighlighterData::set_regex(const std::string& pattern) {
    // Goes through the property system, so set_property notifies bindings only when the pattern
    // differs.
    g_object_set(gobj(), highlighter_prop::REGEX, pattern.c_str(), nullptr);
}

}  // namespace corvane

#include "view/highlighter_data.hpp"

#include "runtime/fatal.hpp"
#include "view/data_model.hpp"

#include <glibmm/init.h>
#include <glibmm/wrap.h>

#include <array>

namespace corvane {
namespace {

struct HighlighterDataInstance {
    GObject parent_instance;
    DataModel* values;
};

struct HighlighterDataClass {
    GObjectClass parent_class;
};

enum PropertyId : guint { PROP_0, PROP_ID, PROP_NAME, PROP_REGEX, PROP_COLOR, PROP_IS_SYSTEM, PROP_RULE_TYPE };

GObjectClass* parent_class = nullptr;

HighlighterDataInstance* instance_of(GObject* object) {
    return reinterpret_cast<HighlighterDataInstance*>(object);
}

void set_property(GObject* object, guint, const GValue* value, GParamSpec* pspec) {
    // Notify only on real changes, so that two-way bindings settle after one round.
    if (instance_of(object)->values->set(pspec, value)) g_object_notify_by_pspec(object, pspec);
}

void get_property(GObject* object, guint, GValue* value, GParamSpec* pspec) {
    if (!instance_of(object)->values->get(pspec, value)) g_printerr("Failed to get property\n");
}

void finalize(GObject* object) {
    auto* self = instance_of(object);
    delete self->values;
    self->values = nullptr;
    parent_class->finalize(object);
}

void class_init(gpointer klass, gpointer) {
    auto* object_class = G_OBJECT_CLASS(klass);
    parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;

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
    guint id = PROP_ID;
    for (GParamSpec* property : properties) g_object_class_install_property(object_class, id++, property);
}

void instance_init(GTypeInstance* instance, gpointer) {
    reinterpret_cast<HighlighterDataInstance*>(instance)->values = new DataModel;
}

}  // namespace

Glib::ObjectBase* wrap_highlighter_data(GObject* object) { return new HighlighterData(object); }

GType highlighter_data_get_type() {
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        if (g_type_from_name(HIGHLIGHTER_DATA_TYPE_NAME) != 0)
            fatal("Type HighlighterData is already registered");
        const GTypeInfo info{
            sizeof(HighlighterDataClass), nullptr, nullptr, class_init, nullptr, nullptr,
            sizeof(HighlighterDataInstance), 0, instance_init, nullptr,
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
    const std::string id = rule.id_text();
    std::array<const char*, 6> names{highlighter_prop::ID,    highlighter_prop::NAME,
                                     highlighter_prop::REGEX, highlighter_prop::COLOR,
                                     highlighter_prop::IS_SYSTEM, highlighter_prop::RULE_TYPE};
    std::array<GValue, 6> values{};
    for (std::size_t i = 0; i < 4; ++i) g_value_init(&values[i], G_TYPE_STRING);
    g_value_init(&values[4], G_TYPE_BOOLEAN);
    g_value_init(&values[5], G_TYPE_STRING);
    g_value_set_string(&values[0], id.c_str());
    g_value_set_string(&values[1], rule.name ? rule.name->c_str() : "");
    g_value_set_string(&values[2], rule.regex ? rule.regex->c_str() : "");
    g_value_set_string(&values[3], rule.color ? rule.color->c_str() : nullptr);
    g_value_set_boolean(&values[4], rule.isSystem);
    g_value_set_string(&values[5], rule.ruleType.c_str());

    GObject* object = g_object_new_with_properties(highlighter_data_get_type(), names.size(),
                                                   names.data(), values.data());
    for (GValue& value : values) g_value_unset(&value);
    if (!object) fatal("Failed to create row data");
    // Takes over the new object's reference.
    auto item = Glib::RefPtr<HighlighterData>::cast_dynamic(Glib::wrap(object, false));
    if (!item) fatal("Created row data is of wrong type");
    return item;
}

}  // namespace corvane

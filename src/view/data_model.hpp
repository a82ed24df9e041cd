#pragma once
// Property storage of a GObject instance: one value per property name, copied in when a
// property is set and copied out when it is read, so callers never share memory with it.

#include <glib-object.h>
#include <glibmm/value.h>

#include <map>
#include <string>

namespace corvane {

class DataModel {
public:
    // Stores a copy of `value` under the property's name. Returns true when the stored value
    // changed, so that the owner notifies only on real changes.
    bool set(const GParamSpec* pspec, const GValue* value);
    // Copies the stored value into `value` (initialised to the property's type). Returns false,
    // leaving `value` untouched, when the property was never set.
    bool get(const GParamSpec* pspec, GValue* value) const;

private:
    std::map<std::string, Glib::ValueBase, std::less<>> values_;
};

}  // namespace corvane

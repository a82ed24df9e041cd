/*
 * Stores each property as an owned Glib::ValueBase keyed by its name, comparing on set and copying
 * out on get.
 */
#include "view/data_model.hpp"

namespace corvane {

bool DataModel::set(const GParamSpec* pspec, const GValue* value) {
    auto* param = const_cast<GParamSpec*>(pspec);
    auto it = values_.find(pspec->name);
    if (it != values_.end()) {
        const GValue* old = it->second.gobj();
        // Values of differing types count as a change without being compared.
        if (G_VALUE_TYPE(old) == G_VALUE_TYPE(value) && g_param_values_cmp(param, old, value) == 0)
            return false;
        // Erased first because emplace would keep the existing key's value.
        values_.erase(it);
    }
    Glib::ValueBase copy;
    copy.init(value);
    values_.emplace(pspec->name, std::move(copy));
    return true;
}

bool DataModel::get(const GParamSpec* pspec, GValue* value) const {
    auto it = values_.find(pspec->name);
    if (it == values_.end()) return false;
    g_value_copy(it->second.gobj(), value);
    return true;
}

}  // namespace corvane

#pragma once
// Owning handles for memory and objects that GLib hands out: strings and arrays to g_free,
// byte buffers and object references to drop. Usable without GTK; GObjectPtr needs gobject-2.0
// only where it is used.

#include <glib-object.h>

#include <memory>
#include <string>

namespace corvane {

namespace detail {
template <auto Free>
struct GLibDeleter {
    template <typename T>
    void operator()(T* p) const noexcept { Free(p); }
};
}  // namespace detail

// Memory from the g_malloc family: strings, arrays of ids, ...
template <typename T>
using GFreePtr = std::unique_ptr<T, detail::GLibDeleter<g_free>>;
using GCharPtr = GFreePtr<gchar>;

using GBytesPtr = std::unique_ptr<GBytes, detail::GLibDeleter<g_bytes_unref>>;

// One reference to an object of any GObject class.
template <typename T = GObject>
using GObjectPtr = std::unique_ptr<T, detail::GLibDeleter<g_object_unref>>;

// Copies a string GLib handed over and frees it; NULL gives the empty string.
inline std::string take_string(gchar* text) {
    GCharPtr owner(text);
    return owner ? std::string(owner.get()) : std::string();
}

}  // namespace corvane

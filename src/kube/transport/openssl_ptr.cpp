/*
 * Turns the oldest queued OpenSSL error into text and empties the queue; with none queued, returns
 * the fallback.
 */
#include "kube/transport/openssl_ptr.hpp"

#include <openssl/err.h>

namespace corvane::kube {

std::string take_openssl_error(const std::string& fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

}  // namespace corvane::kube

/*
 * Overwrites a secret string's bytes with OPENSSL_cleanse, then empties the string.
 */
#include "kube/config/wipe.hpp"

#include <openssl/crypto.h>

namespace corvane::kube {

void cleanse(std::string& secret) noexcept {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace corvane::kube

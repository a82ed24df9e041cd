#pragma once
// The TLS material of a cluster context: the authority it trusts, the client certificate and key
// it presents (given inline or by file name), and the TLS context built from them.

#include "kube/config/kube_config.hpp"
#include "kube/transport/openssl_ptr.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::kube {

// The first PEM certificate of a text.
std::optional<X509Ptr> parse_pem_certificate(std::string_view pem);
// A PEM private key of any type; one protected by a passphrase is refused (never prompted for).
std::optional<EvpPkeyPtr> parse_pem_private_key(std::string_view pem);

// The user entry's client certificate and key (inline base64 data or a file); absent when the
// entry gives neither.
Result<std::optional<X509Ptr>> client_certificate(const AuthInfo& user);
Result<std::optional<EvpPkeyPtr>> client_key(const AuthInfo& user);

// The TLS context for a context's cluster: the system's roots and the cluster's authority
// trusted, the server's certificate checked unless `verify_peer` is false, and the user's client
// certificate and key presented when the entry gives them.
Result<SslCtxPtr> make_tls_context(const KubeContext& context, bool verify_peer);

// TLS contexts built so far by this process (the benchmark counts them).
std::uint64_t tls_contexts_built();

}  // namespace corvane::kube

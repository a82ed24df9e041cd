#pragma once
// What a cluster request carries to prove who makes it: an Authorization header, and a client
// certificate a credential plugin gave (the configuration's own certificate is part of the TLS
// setup instead). Produced by the credential sources, sent by the HTTP client.

#include "kube/config/wipe.hpp"

#include <memory>
#include <string>

namespace corvane::kube {

// A client certificate and key given per request (a credential plugin's), as PEM text.
struct ClientIdentity {
    std::string certificate_pem;
    std::string key_pem;

    ClientIdentity(std::string certificate, std::string key)
        : certificate_pem(std::move(certificate)), key_pem(std::move(key)) {}
    ~ClientIdentity() { cleanse(key_pem); }
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;
};

// The credentials of one request. Connections are pooled per identity.
struct RequestAuth {
    std::string authorization;  // the Authorization header value; empty: none
    std::shared_ptr<const ClientIdentity> identity;
};

}  // namespace corvane::kube

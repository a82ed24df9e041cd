#pragma once
// Owning handles for the OpenSSL objects of the TLS setup, and the text of OpenSSL's errors.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace corvane::kube {

namespace detail {
template <auto Free>
struct OpenSslDeleter {
    template <typename T>
    void operator()(T* p) const noexcept { Free(p); }
};
}  // namespace detail

using X509Ptr = std::unique_ptr<X509, detail::OpenSslDeleter<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, detail::OpenSslDeleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, detail::OpenSslDeleter<BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, detail::OpenSslDeleter<PKCS12_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, detail::OpenSslDeleter<SSL_CTX_free>>;

// The text of the oldest error queued on this thread (or `fallback` when none), and clears
// the queue so that it cannot leak into a later, unrelated check.
std::string take_openssl_error(const std::string& fallback);

}  // namespace corvane::kube

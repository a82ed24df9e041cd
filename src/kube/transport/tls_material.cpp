/*
 * Builds a client TLS context for a cluster context. make_tls_context trusts the system roots plus
 * the cluster's authority when one is given. It then reads the user's certificate and key, and
 * only when both are present hands them to install_identity. That helper seals them into a PKCS#12
 * archive under a random passphrase, serialises it to DER, reads it back and installs the result;
 * the passphrase and DER text are wiped when it returns. OpenSSL objects are held by owning
 * handles, and the error queue is cleared or consumed after failing calls.
 */
#include "kube/transport/tls_material.hpp"

#include "kube/config/wipe.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <atomic>

namespace corvane::kube {

namespace {

// Atomic, so contexts built on different threads are counted without a data race.
std::atomic<std::uint64_t> contexts_built{0};

// Refuses to ask for a passphrase: OpenSSL's default would prompt on the terminal.
int no_passphrase(char*, int, int, void*) { return -1; }

// A fresh random passphrase in UUID form for the in-memory archive; it is never stored
// anywhere but in this process's memory and is wiped after use.
std::optional<std::string> random_passphrase() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return std::nullopt;
    // Sets the version nibble of byte 6 to 4 and the top two bits of byte 8 to binary 10, the
    // layout of a random UUID.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    std::string out;
    out.reserve(36);
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits: 32 digits and 4
        // dashes, the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0f]);
    }
    // Wipes the random bytes, so only the returned text holds the passphrase.
    OPENSSL_cleanse(b, sizeof b);
    return out;
}

// Seals key and certificate into a PKCS#12 archive, serialises it to DER and loads it back
// into the TLS context as the identity to present.
std::optional<Error> install_identity(SSL_CTX* ctx, EVP_PKEY* key, X509* cert) {
    auto passphrase = random_passphrase();
    if (!passphrase) return Error{take_openssl_error("Could not create a passphrase")};
    // Its destructor wipes the passphrase on every return below, on success and on failure alike.
    struct Wipe {
        std::string& s;
        ~Wipe() { cleanse(s); }
    } wipe_passphrase{*passphrase};

    char friendly_name[] = "admin";
    // No extra certificates are added. The zero algorithm ids select OpenSSL's defaults, and the
    // two 2048s are the key and MAC iteration counts.
    Pkcs12Ptr sealed(PKCS12_create(passphrase->c_str(), friendly_name, key, cert, nullptr, 0, 0, 2048, 2048, 0));
    if (!sealed) return Error{take_openssl_error("Could not create the PKCS #12 archive")};

    // The first call, with a null output, only measures the length. The second writes into der,
    // advances out, and must write exactly that many bytes.
    int size = i2d_PKCS12(sealed.get(), nullptr);
    std::string der(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (size <= 0 || i2d_PKCS12(sealed.get(), &out) != size) {
        ERR_clear_error();
        return Error{"Could not convert pkcs to der cert"};
    }
    struct WipeDer {
        std::string& s;
        ~WipeDer() { cleanse(s); }
    } wipe_der{der};

    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs12Ptr opened(d2i_PKCS12(nullptr, &in, static_cast<long>(der.size())));
    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    STACK_OF(X509)* extra = nullptr;
    // PKCS12_parse hands back a new key, certificate and chain that this code owns. They are
    // wrapped at once so that every later return frees them.
    if (!opened || !PKCS12_parse(opened.get(), passphrase->c_str(), &raw_key, &raw_cert, &extra))
        return Error{take_openssl_error("Could not read the PKCS #12 archive")};
    EvpPkeyPtr identity_key(raw_key);
    X509Ptr identity_cert(raw_cert);
    // The extra chain is not used and is freed right away.
    sk_X509_pop_free(extra, X509_free);
    // The context takes its own references, so the local handles can free theirs.
    // SSL_CTX_check_private_key fails when the key does not belong to the certificate.
    if (!identity_key || !identity_cert || SSL_CTX_use_certificate(ctx, identity_cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, identity_key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return Error{take_openssl_error("Could not use the client certificate and key")};
    return std::nullopt;
}

}  // namespace

std::optional<X509Ptr> parse_pem_certificate(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Clears the queue after both success and failure, so a failed parse leaves nothing behind for
    // a later take_openssl_error.
    ERR_clear_error();
    if (!cert) return std::nullopt;
    return cert;
}

std::optional<EvpPkeyPtr> parse_pem_private_key(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // no_passphrase makes an encrypted key fail to load instead of prompting for its passphrase.
    EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr) : nullptr);
    ERR_clear_error();
    if (!key) return std::nullopt;
    return key;
}

Result<std::optional<X509Ptr>> client_certificate(const AuthInfo& user) {
    auto text = get_from_b64data_or_file(user.client_certificate_data, user.client_certificate_file);
    if (auto* err = std::get_if<Error>(&text)) return *err;
    auto& pem = std::get<std::optional<std::string>>(text);
    // When the entry gives neither inline data nor a file, there is no certificate, and that is
    // not an error.
    if (!pem) return std::optional<X509Ptr>();
    auto cert = parse_pem_certificate(*pem);
    if (!cert) return Error{"Invalid kubeconfig - client cert is not PEM-encoded"};
    return std::optional<X509Ptr>(std::move(*cert));
}

Result<std::optional<EvpPkeyPtr>> client_key(const AuthInfo& user) {
    auto text = get_from_b64data_or_file(user.client_key_data, user.client_key_file);
    if (auto* err = std::get_if<Error>(&text)) return *err;
    auto& pem = std::get<std::optional<std::string>>(text);
    if (!pem) return std::optional<EvpPkeyPtr>();
    auto key = parse_pem_private_key(*pem);
    // The key's PEM text is wiped before either return.
    cleanse(*pem);
    if (!key) return Error{"Invalid kubeconfig - client key is not PEM-encoded"};
    return std::optional<EvpPkeyPtr>(std::move(*key));
}

Result<SslCtxPtr> make_tls_context(const KubeContext& context, bool verify_peer) {
    SslCtxPtr tls(SSL_CTX_new(TLS_client_method()));
    if (!tls) return Error{take_openssl_error("Could not create the TLS context")};
    ++contexts_built;
    // Trust the system's roots, plus the cluster's authority when one is configured.
    SSL_CTX_set_default_verify_paths(tls.get());
    ERR_clear_error();  // a missing system bundle is not fatal when the cluster names its authority
    // With verify_peer false the server's certificate goes unchecked, although the authority below
    // is still loaded.
    SSL_CTX_set_verify(tls.get(), verify_peer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    const Cluster& cluster = context.cluster;
    auto ca_text = get_from_b64data_or_file(cluster.certificate_authority_data, cluster.certificate_authority_file);
    if (auto* err = std::get_if<Error>(&ca_text)) return *err;
    // The cluster's authority joins the same store as the system roots, so either one can vouch
    // for the server.
    if (auto& pem = std::get<std::optional<std::string>>(ca_text)) {
        auto ca = parse_pem_certificate(*pem);
        if (!ca) return Error{"Invalid kubeconfig - ca cert is not PEM-encoded"};
        if (X509_STORE_add_cert(SSL_CTX_get_cert_store(tls.get()), ca->get()) != 1)
            return Error{take_openssl_error("Could not add the certificate authority")};
    }

    auto cert = client_certificate(context.user);
    if (auto* err = std::get_if<Error>(&cert)) return *err;
    auto key = client_key(context.user);
    if (auto* err = std::get_if<Error>(&key)) return *err;
    auto& cert_value = std::get<std::optional<X509Ptr>>(cert);
    auto& key_value = std::get<std::optional<EvpPkeyPtr>>(key);
    // A certificate without a key, or a key without a certificate, is dropped, and no client
    // identity is presented.
    if (cert_value && key_value) {
        if (auto err = install_identity(tls.get(), key_value->get(), cert_value->get())) return *err;
    }
    return tls;
}

std::uint64_t tls_contexts_built() { return contexts_built.load(); }

}  // namespace corvane::kube

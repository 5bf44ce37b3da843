#include "net/TlsTrust.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "net/TlsFailure.h"

namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

struct CertificatesFree {
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};

// Made on first use and never changed by us afterwards; OpenSSL locks the store where its own lookups
// add to it during verification, so contexts on any thread may share it.
X509_STORE* systemAuthorities() {
    static const std::unique_ptr<X509_STORE, StoreFree> store = [] {
        std::unique_ptr<X509_STORE, StoreFree> made(X509_STORE_new());
        if (made)
            X509_STORE_set_default_paths(made.get());
        ERR_clear_error();
        return made;
    }();
    return store.get();
}

} // namespace

boost::system::error_code trustAuthorities(SSL_CTX* context, const std::string& caFile) {
    X509_STORE* const system = systemAuthorities();
    if (!system)
        return TlsFailure::certificateRejected;
    if (caFile.empty()) {
        SSL_CTX_set1_cert_store(context, system);
        return {};
    }
    // A store of the context's own: the system's certificates (shared, not read again) and the file's.
    X509_STORE* const own = SSL_CTX_get_cert_store(context);
    const std::unique_ptr<STACK_OF(X509), CertificatesFree> certificates(X509_STORE_get1_all_certs(system));
    for (int i = 0; certificates && i < sk_X509_num(certificates.get()); ++i)
        X509_STORE_add_cert(own, sk_X509_value(certificates.get(), i));
    const bool loaded = X509_STORE_load_file(own, caFile.c_str()) == 1;
    // Leave no OpenSSL error behind for the handshake to find later.
    ERR_clear_error();
    if (!loaded)
        return TlsFailure::caFileUnreadable;
    return {};
}

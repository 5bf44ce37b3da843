/*
 * Makes a certificate authority in memory with OpenSSL and signs TLS server certificates with it,
 * handing results out as PEM text. The constructor creates the authority's key and self-signed
 * certificate, which later calls only read. Each issued certificate gets its own new key, the
 * authority's name as issuer and a set of extensions, and is signed last because the signature
 * covers everything before it. OpenSSL objects sit in owning pointers, so a failed check can throw
 * at any step without leaking them.
 */
#include "ThrowawayAuthority.h"

#include <atomic>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("throwaway authority: ") + what);
}

Key newKey() {
    // (EVP_EC_gen spelled out: the macro casts in the old style.)
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The value is in OpenSSL's configuration syntax. The context supplies the certificates that
// values such as "hash" and "keyid" are computed from; a self-signed certificate passes itself as
// issuer too.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it at the
    // end.
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// A certificate for subject's key with the given common name, not yet signed.
Certificate newCertificate(EVP_PKEY* subjectKey, const std::string& commonName,
                           std::chrono::seconds validFrom, std::chrono::seconds validUntil) {
    // Shared by all authorities in the process, so certificates under the same issuer name don't
    // repeat a serial number within one run.
    static std::atomic<long> serial{1};
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // Both limits are offsets in seconds from now, so negative ones lie in the past: -3600 is an
    // hour ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(validFrom.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(validUntil.count()));
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* bytes = reinterpret_cast<const unsigned char*>(commonName.c_str());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, bytes, -1, -1, 0) == 1, "subject");
    return certificate;
}

template <class Write> std::string pem(Write write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, static_cast<void*>(&data)); // BIO_get_mem_data
    // The bytes belong to the BIO, so they are copied out before it is freed on return.
    return std::string(data, static_cast<std::size_t>(size));
}

bool isAddress(const std::string& name) {
    // Digits and dots alone count as IPv4, and a colon marks IPv6, since host names have none.
    return name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
}

} // namespace

struct ThrowawayAuthority::Keys {
    Key key;
    Certificate certificate;
};

ThrowawayAuthority::ThrowawayAuthority() : keys_(std::make_unique<Keys>()) {
    keys_->key = newKey();
    // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it, until
    // 30 days ahead.
    keys_->certificate = newCertificate(keys_->key.get(), "Throwaway test authority", std::chrono::hours(-1),
                                        std::chrono::hours(24 * 30));
    X509* certificate = keys_->certificate.get();
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before issue() runs: "keyid:always" there copies this identifier and fails
    // without it.
    addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    check(X509_sign(certificate, keys_->key.get(), EVP_sha256()) > 0, "signing the authority");
}

// Defaulted here, where Keys is a complete type and can be deleted.
ThrowawayAuthority::~ThrowawayAuthority() = default;

std::string ThrowawayAuthority::certificatePem() const {
    return pem([this](BIO* bio) { return PEM_write_bio_X509(bio, keys_->certificate.get()); });
}

// Throws on an empty list. The first name also becomes the common name; validity is relative to
// the time of the call.
ThrowawayAuthority::Issued ThrowawayAuthority::issue(const std::vector<std::string>& names,
                                                     std::chrono::seconds validFrom,
                                                     std::chrono::seconds validUntil) const {
    check(!names.empty(), "a certificate needs a name");
    const Key key = newKey();
    const Certificate certificate = newCertificate(key.get(), names.front(), validFrom, validUntil);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(keys_->certificate.get()));
    std::string alternativeNames;
    // Appended piece by piece: GCC 12's -Wrestrict misfires on a chain of + at -O3.
    for (const auto& name : names) {
        if (!alternativeNames.empty())
            alternativeNames += ',';
        alternativeNames += isAddress(name) ? "IP:" : "DNS:";
        alternativeNames += name;
    }
    addExtension(certificate.get(), keys_->certificate.get(), NID_subject_alt_name, alternativeNames);
    addExtension(certificate.get(), keys_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), keys_->certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), keys_->certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), keys_->certificate.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) > 0, "signing a certificate");

    Issued issued;
    issued.certificatePem = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    issued.privateKeyPem = pem([&](BIO* bio) {
        // No cipher is given, so the key is written unencrypted and loads without a passphrase.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return issued;
}

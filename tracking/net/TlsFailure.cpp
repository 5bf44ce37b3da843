#include "net/TlsFailure.h"

#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

// Boost's category base keeps a public non-virtual destructor; categories live as statics and are never
// deleted through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class TlsFailureCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "site TLS"; }

    std::string message(int value) const override {
        switch (static_cast<TlsFailure>(value)) {
        case TlsFailure::untrustedCertificate:
            return "The site's certificate is not issued by a trusted authority";
        case TlsFailure::nameMismatch:
            return "The site's certificate is issued for another host name";
        case TlsFailure::expiredCertificate:
            return "The site's certificate has expired";
        case TlsFailure::certificateNotYetValid:
            return "The site's certificate is not valid yet";
        case TlsFailure::certificateRejected:
            return "The site's certificate could not be verified";
        case TlsFailure::protocolRefused:
            return "The site offers no TLS version or cipher in common with the program (TLS 1.2 or newer)";
        case TlsFailure::handshakeTimeout:
            return "The site did not complete the TLS handshake in time";
        case TlsFailure::caFileUnreadable:
            return "The certificate authority file named by CAFile cannot be read";
        }
        return "TLS failure";
    }
};
#pragma GCC diagnostic pop

} // namespace

const boost::system::error_category& tlsFailureCategory() {
    static const TlsFailureCategory category;
    return category;
}

boost::system::error_code make_error_code(TlsFailure failure) {
    return {static_cast<int>(failure), tlsFailureCategory()};
}

boost::system::error_code describeHandshakeFailure(const boost::system::error_code& handshakeError,
                                                   long verifyResult) {
    if (handshakeError == boost::beast::error::timeout)
        return TlsFailure::handshakeTimeout;
    switch (verifyResult) {
    case X509_V_OK:
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsFailure::nameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsFailure::expiredCertificate;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsFailure::certificateNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TlsFailure::untrustedCertificate;
    default:
        return TlsFailure::certificateRejected;
    }
    if (handshakeError.category() == boost::asio::error::get_ssl_category()) {
        switch (ERR_GET_REASON(static_cast<unsigned long>(handshakeError.value()))) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
            return TlsFailure::protocolRefused;
        default:
            break;
        }
    }
    return handshakeError;
}

#pragma once

#include <system_error>

#include <boost/system/error_code.hpp>

// Why a TLS connection to the site could not be used, in words a user can act on. The failure note
// shows the message of these codes.
enum class TlsFailure {
    untrustedCertificate = 1,
    nameMismatch,
    expiredCertificate,
    certificateNotYetValid,
    certificateRejected, // any other reason the chain did not verify
    protocolRefused,     // no TLS version or cipher in common
    handshakeTimeout,
    caFileUnreadable,
};

const boost::system::error_category& tlsFailureCategory();

boost::system::error_code make_error_code(TlsFailure failure);

// The failure for a handshake that ended in error: the verification result of the peer's chain when
// there is one, otherwise the handshake's own error, mapped where it says something the user can act on.
boost::system::error_code describeHandshakeFailure(const boost::system::error_code& handshakeError,
                                                   long verifyResult);

template <> struct boost::system::is_error_code_enum<TlsFailure> : std::true_type {};

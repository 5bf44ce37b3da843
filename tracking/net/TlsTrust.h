#pragma once

#include <string>

#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

// Gives a TLS client context the authorities it trusts: the system's, and those of caFile (PEM) when it
// is not empty. The system's are read once per process and shared by every context, since reading them
// costs tens of milliseconds of CPU, far more than the rest of a job.
boost::system::error_code trustAuthorities(SSL_CTX* context, const std::string& caFile);

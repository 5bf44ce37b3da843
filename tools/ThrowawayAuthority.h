#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A certificate authority made in memory for loopback TLS: a fresh key pair and a self-signed
// certificate at construction, gone with the object. It issues server certificates for given names.
class ThrowawayAuthority {
public:
    struct Issued {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    ThrowawayAuthority(); // throws std::runtime_error when OpenSSL fails
    ~ThrowawayAuthority();
    ThrowawayAuthority(const ThrowawayAuthority&) = delete;
    ThrowawayAuthority& operator=(const ThrowawayAuthority&) = delete;

    std::string certificatePem() const;

    // A server certificate for names (DNS names, or IP addresses written as such), valid from now plus
    // validFrom to now plus validUntil (negative values lie in the past).
    Issued issue(const std::vector<std::string>& names, std::chrono::seconds validFrom,
                 std::chrono::seconds validUntil) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

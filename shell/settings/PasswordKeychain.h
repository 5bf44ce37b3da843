#pragma once

#include <functional>

#include <QString>

// The system's store of passwords, kept behind two calls so that the window never depends on a
// particular keychain and tests can put a stand-in in its place. Both calls return at once; the answer
// comes later, on the window thread, never from inside the call.
class TPasswordKeychain {
public:
    enum class Outcome {
        Found,       // read: the password is there; written: it is kept
        NotFound,    // read: nothing is kept for this host and login
        Unavailable, // no keychain service answered, or it refused
    };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        QString password;
    };
    using Done = std::function<void(const Answer&)>;

    virtual ~TPasswordKeychain() = default;

    virtual void ReadPassword(const QString& host, const QString& login, Done done) = 0;
    virtual void WritePassword(const QString& host, const QString& login, const QString& password,
                               Done done) = 0;
};

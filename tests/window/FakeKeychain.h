#pragma once

#include <map>

#include <QString>

#include "PasswordKeychain.h"

// A keychain in memory that answers on the next turn of the event loop, as a real one does; or, made
// absent, answers that no keychain service is there.
class FakeKeychain : public TPasswordKeychain {
public:
    explicit FakeKeychain(bool present = true) : Present(present) {}

    void ReadPassword(const QString& host, const QString& login, Done done) override;
    void WritePassword(const QString& host, const QString& login, const QString& password,
                       Done done) override;

    // host and login -> password
    std::map<std::pair<QString, QString>, QString> Kept;
    int Reads = 0;

private:
    bool Present;
};

#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QString>

#include "settings/PasswordKeychain.h"

// A keychain in memory that answers on the next turn of the event loop, as a real one does; or, made
// absent, answers that no keychain service is there.
class FakeKeychain : public TPasswordKeychain {
public:
    explicit FakeKeychain(bool present = true) : Present(present) {}

    void ReadPassword(const QString& host, const QString& login, Done done) override;
    void WritePassword(const QString& host, const QString& login, const QString& password,
                       Done done) override;

    // Keeps the reads' answers back until AnswerReads, as a keychain that is slow to unlock.
    void HoldReads() { Holding = true; }
    void AnswerReads();

    // host and login -> password
    std::map<std::pair<QString, QString>, QString> Kept;
    int Reads = 0;

private:
    bool Present;
    bool Holding = false;
    std::vector<std::function<void()>> HeldAnswers;
};

/*
 * Reads and writes passwords through QtKeychain jobs, one job for each call, and turns the job's
 * error into one of three outcomes. A call returns after starting its job; the result reaches the
 * caller's callback when the job finishes.
 */
#include "settings/SystemKeychain.h"

#include <utility>

#include <qt6keychain/keychain.h>

namespace {

// Login "desk" on host "site" gives "desk@site". Reading and writing share this form, and changing
// it would leave stored passwords unfound.
QString keyOf(const QString& host, const QString& login) {
    return login + QLatin1Char('@') + host;
}

// Errors such as a denied access or a missing backend fall to Unavailable, apart from a keychain
// that works but has no such entry.
TPasswordKeychain::Outcome outcomeOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return TPasswordKeychain::Outcome::Found;
    case QKeychain::EntryNotFound:
        return TPasswordKeychain::Outcome::NotFound;
    default:
        return TPasswordKeychain::Outcome::Unavailable;
    }
}

class SystemKeychain final : public TPasswordKeychain {
public:
    explicit SystemKeychain(QString service) : Service(std::move(service)) {}

    void ReadPassword(const QString& host, const QString& login, Done done) override {
        auto* job = new QKeychain::ReadPasswordJob(Service);
        job->setKey(keyOf(host, login));
        Run(job, [job, done = std::move(done)] {
            Answer answer{outcomeOf(job->error()), {}};
            // For the other outcomes the password stays empty.
            if (answer.outcome == Outcome::Found)
                answer.password = job->textData();
            done(answer);
        });
    }

    void WritePassword(const QString& host, const QString& login, const QString& password,
                       Done done) override {
        auto* job = new QKeychain::WritePasswordJob(Service);
        job->setKey(keyOf(host, login));
        job->setTextData(password);
        // The answer to a write carries the outcome alone, not the password.
        Run(job, [job, done = std::move(done)] { done(Answer{outcomeOf(job->error()), {}}); });
    }

private:
    // The job deletes itself after its answer; the answer needs nothing of this object, which may be
    // gone by then. Never a plain-text store in place of the keychain: the caller decides that.
    template <typename Finished> static void Run(QKeychain::Job* job, Finished finished) {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        // The job is its own context, so the connection and the callback it holds go away with it.
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [finished = std::move(finished)] { finished(); });
        job->start();
    }

    const QString Service;
};

} // namespace

std::shared_ptr<TPasswordKeychain> makeSystemKeychain(const QString& service) {
    return std::make_shared<SystemKeychain>(service);
}

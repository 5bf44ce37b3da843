#include "FakeKeychain.h"

#include <utility>

#include <QTimer>

void FakeKeychain::ReadPassword(const QString& host, const QString& login, Done done) {
    ++Reads;
    Answer answer;
    if (Present) {
        const auto kept = Kept.find({host, login});
        answer = kept == Kept.end() ? Answer{Outcome::NotFound, {}} : Answer{Outcome::Found, kept->second};
    }
    if (Holding) {
        HeldAnswers.emplace_back([done = std::move(done), answer] { done(answer); });
        return;
    }
    QTimer::singleShot(0, [done = std::move(done), answer] { done(answer); });
}

void FakeKeychain::AnswerReads() {
    Holding = false;
    std::vector<std::function<void()>> answers;
    answers.swap(HeldAnswers);
    for (auto& answer : answers)
        answer();
}

void FakeKeychain::WritePassword(const QString& host, const QString& login, const QString& password,
                                 Done done) {
    Answer answer;
    if (Present) {
        Kept[{host, login}] = password;
        answer.outcome = Outcome::Found;
    }
    QTimer::singleShot(0, [done = std::move(done), answer] { done(answer); });
}

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "settings/SiteSettings.h"

// What the system's keychain said about the password kept for the settings' host and login.
struct KeychainPassword {
    enum class State {
        NotUsed,  // no keychain, or it has not answered for this host and login
        Pending,  // asked, no answer yet
        Answered, // answered; password is empty when it holds none
    };
    State state = State::NotUsed;
    std::u16string password;
};

// The inputs a job logs in with, or the reason it must not try.
struct JobCredentials {
    std::u16string Host;
    std::u16string Login;
    std::u16string Password;
    std::u16string CAFile; // authorities trusted for an https site beside the system's
    std::optional<std::chrono::seconds> RequestTimeout; // the setting, when it holds one
    // Empty when the job may log in; otherwise the error text of the note with which the job ends at
    // once, without sending anything.
    std::u16string refusal;
    // The refusal's only cause is a keychain that has not answered yet: the job may wait for it.
    bool keychainPending = false;
};

// Decides at a job's start where the password comes from: the settings file's Password when it has
// one, else the keychain's. Refuses without a usable host, without a password, and when the file's
// password could not be used, so that no login ever goes out with an empty password. settingsFile
// names the file in the notes.
JobCredentials credentialsForJob(const SiteSettings& settings, const KeychainPassword& keychain,
                                 std::u16string_view settingsFile);

// The same for the operator's tracking service ([Api]): the file's Password, else the keychain's for the
// service's host and login. Refuses without a usable host or a login, without a password, and when the
// file's password could not be used. Host is the [Api] Host as written.
JobCredentials credentialsForApi(const SiteSettings& settings, const KeychainPassword& keychain,
                                 std::u16string_view settingsFile);

#pragma once

#include <memory>

#include <QString>

#include "settings/PasswordKeychain.h"

// The desktop's keychain (the Secret Service, the Credential Manager, the macOS Keychain) through
// QtKeychain; passwords are kept under service, keyed by the site's host and the login.
std::shared_ptr<TPasswordKeychain> makeSystemKeychain(const QString& service);

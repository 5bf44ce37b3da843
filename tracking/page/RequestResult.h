#pragma once

#include <string>

// What one request to the tracking site yields: its answer text on success, its error text otherwise.
struct RequestResult {
    bool ok = false;
    std::u16string text;
};

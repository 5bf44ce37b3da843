#pragma once

#include <stdexcept>

namespace store {

// The store's storage failed (a full disk, a file taken away, a server gone): the call's changes are
// undone. what() says why, in UTF-8.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database was set up by a newer program than this one: what it holds may work otherwise than this
// program knows, so it is left alone.
class NewerSchemaFailure : public StoreFailure {
public:
    using StoreFailure::StoreFailure;
};

} // namespace store

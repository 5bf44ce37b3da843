#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/ItemStore.h"

namespace store {

// How opening the store went, for the window to tell the user once.
struct StoreOpening {
    enum class State {
        opened,        // the file as it was, or a new one
        movedAside,    // the file was damaged: it now lies at movedTo, and a new one took its place
        newerVersion,  // a newer program wrote the file: it is left untouched, and this run keeps its
                       // records in memory
        notWritable,   // the file cannot be created or written: this run keeps its records in memory
        newerReadOnly, // a newer program set up the shared database: it is left untouched, and this run
                       // reads it and records nothing (each write fails with StoreFailure)
    };

    State state = State::opened;
    std::filesystem::path file;    // the database file asked for
    std::u16string database;       // the shared database: its name, user and server, never a password
    std::filesystem::path movedTo; // where the damaged file now lies, when it was moved aside
    std::u16string detail;         // what was wrong, in the words of the system or of the database

    // Nothing recorded in this run outlives it.
    bool inMemory() const { return state == State::newerVersion || state == State::notWritable; }
};

// A store just opened, and how it went.
struct OpenedStore {
    std::unique_ptr<ItemStore> store;
    StoreOpening opening;
};

} // namespace store

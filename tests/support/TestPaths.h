#pragma once

// Where this build tree keeps what the tests read or start. CMake writes the values into a source of
// each tree, so that no test's own source holds a path of the machine: a clone in another folder then
// compiles the same sources to the same objects, which the compile cache serves again.
namespace TestPaths {

// The third-party cases kept in the repository.
extern const char* const DataFolder;
// scripts/with-postgres, for the tests whose database server stops and starts.
extern const char* const WithPostgres;
// The program and a copy of its version data; empty in a tree without the window.
extern const char* const TrackerProgram;
extern const char* const VersionCarrier;

} // namespace TestPaths

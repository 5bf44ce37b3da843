/*
 * Reads and writes a text file with one identifier and its two times per line. Both directions
 * apply isWord(), so what is written can be read back.
 */
#include "SimulatorState.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/AtomicFile.h"

namespace {

bool isWord(const std::string& identifier) {
    return !identifier.empty() && identifier.size() <= 64 &&
           std::all_of(identifier.begin(), identifier.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

} // namespace

// A file that cannot be opened yields no lines and so an empty state. Of lines with the same
// identifier the first counts, as emplace() keeps an existing entry.
SimulatorState readSimulatorState(const std::string& path) {
    SimulatorState state;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string identifier;
        FirstSeenAt seen;
        std::string rest;
        // The attempt to read a fourth field must fail, or the line has too much on it.
        if (fields >> identifier >> seen.system >> seen.wall && !(fields >> rest) && isWord(identifier)) {
            state.emplace(identifier, seen);
        }
    }
    return state;
}

bool writeSimulatorState(const std::string& path, const SimulatorState& state) {
    std::string bytes;
    for (const auto& [identifier, seen] : state) {
        if (isWord(identifier)) {
            bytes += identifier + ' ' + std::to_string(seen.system) + ' ' + std::to_string(seen.wall) + '\n';
        }
    }
    using std::filesystem::perms;
    // The helper's result is true on failure, hence the negation.
    return !replaceFileAtomically(path, bytes, perms::owner_read | perms::owner_write, false);
}

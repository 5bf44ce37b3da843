#pragma once

#include <cstdint>
#include <map>
#include <string>

// When the simulator first saw each identifier, kept in a file so that a restarted simulator (a second
// demo) carries its items on where they stood: the system clock's seconds (to place the sighting on the
// new run's steady clock) and the site's local wall seconds (its operations' dates).
struct FirstSeenAt {
    std::int64_t system = 0;
    std::int64_t wall = 0;
};
using SimulatorState = std::map<std::string, FirstSeenAt>;

// The state in the file; empty when there is no file. A line that is not "identifier system wall" is
// skipped, so a damaged file loses its damaged lines only.
SimulatorState readSimulatorState(const std::string& path);
// Replaces the file atomically (a reader sees the old state or the new one); false when it cannot be
// written. Identifiers of anything but letters and digits are left out, as no line could hold them.
bool writeSimulatorState(const std::string& path, const SimulatorState& state);

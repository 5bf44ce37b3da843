#pragma once

#include <cstddef>
#include <cstdint>

// The steps that bring a store's tables from one version to the next, as both SQL stores keep them.
namespace store {

// Step i brings version i to version i + 1. New steps go at the end; a step that has shipped never
// changes.
template <typename Connection> using SchemaStep = void (*)(Connection&);

// The version that the steps bring a store to.
template <typename Connection, std::size_t count>
constexpr std::int64_t lastVersion(const SchemaStep<Connection> (&)[count]) {
    return static_cast<std::int64_t>(count);
}

// Brings version from to the last through run(step, the version the step reaches), step by step: the
// dialect says what goes around a step.
template <typename Connection, std::size_t count, typename Run>
void runSchemaSteps(const SchemaStep<Connection> (&steps)[count], std::int64_t from, Run run) {
    for (std::int64_t version = from; version < lastVersion(steps); ++version) {
        run(steps[static_cast<std::size_t>(version)], version + 1);
    }
}

} // namespace store

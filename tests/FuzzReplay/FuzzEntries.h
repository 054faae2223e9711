#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::test {

// One fuzz target's entry point, compiled into the replay under the target's name.
struct FuzzEntry {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target of tests/fuzz; defined in a unit the build generates.
std::span<const FuzzEntry> fuzzEntries();

} // namespace corvane::test

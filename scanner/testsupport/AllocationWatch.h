// The largest single heap allocation made while some work runs, seen through the address sanitizer's
// allocation hooks: a reader that allocates by a cap instead of by its input shows here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace scanner_test {

// The size of the largest allocation made by any thread while work ran; nothing in a build without the
// address sanitizer.
std::optional<uint64_t> LargestAllocation(const std::function<void()>& work);

}  // namespace scanner_test

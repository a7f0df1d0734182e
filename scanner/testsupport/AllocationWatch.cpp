/*
 * Measures the largest single heap allocation made while a callback runs, using allocation hooks
 * that exist only in address-sanitizer builds. A global flag gates the hook, and an atomic maximum
 * records the biggest size seen.
 */
#include "AllocationWatch.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_ALLOCATION_HOOKS 1
// The sanitizer runtime's hook interface (its header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace scanner_test {

#ifdef QZ_ALLOCATION_HOOKS
namespace {

std::atomic<bool> g_watching{false};
std::atomic<uint64_t> g_largest{0};

void OnAllocation(const volatile void*, size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    uint64_t largest = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop stops once size no longer exceeds it; size 64
    // over largest 32 stores 64.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
}

// The free hook does nothing; only allocation sizes matter.
void OnFree(const volatile void*) {}

}  // namespace

std::optional<uint64_t> LargestAllocation(const std::function<void()>& work)
{
    // The function-local static installs the hooks once; a zero result yields nullopt on every
    // call.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnFree) != 0;
    if (!installed)
        return std::nullopt;
    g_largest = 0;
    // The reset comes before watching starts, so allocations from earlier runs are not counted.
    g_watching = true;
    work();
    g_watching = false;
    return g_largest.load();
}
#else
// Without the sanitizer, the work still runs.
std::optional<uint64_t> LargestAllocation(const std::function<void()>& work)
{
    work();
    return std::nullopt;
}
#endif

}  // namespace scanner_test

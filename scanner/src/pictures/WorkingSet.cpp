/*
 * Collects the parent's present pages of private writable memory as runs, then replays them with
 * madvise in a worker. Reads each private read-write mapping listed in /proc/self/maps, fetches
 * that mapping's entries from /proc/self/pagemap, and keeps each stretch of consecutive present
 * pages as a start and a length.
 */
#include "WorkingSet.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A page that is swapped out or was never touched has this bit clear, so it is left out of the
// set.
constexpr uint64_t kPresent = uint64_t(1) << 63;  // of a page's entry in /proc/self/pagemap

} // namespace

CWorkingSet CWorkingSet::OfThisProcess()
{
    CWorkingSet set;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    size_t bytes = 0;
    std::vector<uint64_t> entries;
    uintptr_t start = 0;
    uintptr_t end = 0;
    char permissions[5] = {};
    char line[512];
    // The loop stops at the end of maps or once kMaxBytes is reached, and a run may pass that
    // limit by up to its own length. If either proc file failed to open, the set is empty.
    while (maps && pagemap >= 0 && bytes < kMaxBytes && std::fgets(line, sizeof line, maps)) {
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, permissions) != 3
            || std::strcmp(permissions, "rw-p") != 0 || end - start > kMaxMappingBytes)
            continue;
        // Each page has one 8-byte entry, found at its page number times 8. A 0x4000-byte mapping
        // with 4096-byte pages reads 4 entries from byte start/4096*8. A short read skips the
        // mapping.
        entries.assign((end - start) / page, 0);
        const auto wanted = ssize_t(entries.size() * sizeof(uint64_t));
        if (pread(pagemap, entries.data(), size_t(wanted), off_t(start / page * sizeof(uint64_t))) != wanted)
            continue;
        // The inner while runs to the end of a run of present pages, and the for's increment then
        // steps past the absent page that ended it.
        for (size_t index = 0; index < entries.size() && bytes < kMaxBytes; ++index) {
            const size_t first = index;
            while (index < entries.size() && (entries[index] & kPresent))
                ++index;
            if (index > first) {
                set.m_runs.push_back({reinterpret_cast<char*>(start + first * page), (index - first) * page});
                bytes += (index - first) * page;
            }
        }
    }
    if (maps)
        std::fclose(maps);
    if (pagemap >= 0)
        close(pagemap);
    return set;
}

void CWorkingSet::FaultIn() const
{
    // EINVAL means the kernel does not know the advice, so the remaining runs are not tried. Any
    // other failure moves on to the next run.
    for (const SRun& run : m_runs)
        if (madvise(run.start, run.length, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
            return;
}

// The pages a forked worker writes first: the pages of its parent's private writable memory that are in memory,
// which the worker shares with the parent until it writes each, at the cost of a fault and a copy then. Faulted in
// ahead, while the worker waits for its first request as the spare, they cost it no fault while it serves: the
// kernel takes them in one call each, cheaper than a fault each on a virtual machine.
#pragma once

#include <cstddef>
#include <vector>

class CWorkingSet
{
public:
    // The pages in memory of this process's private writable mappings, in runs: read in the parent once it loaded
    // what its workers use. Mappings larger than kMaxMappingBytes (a sanitizer's shadow memory, reserved rather
    // than used) are left out, and the set stops at kMaxBytes.
    static CWorkingSet OfThisProcess();

    // Makes the pages of the set this process's own, each written in place by the kernel (MADV_POPULATE_WRITE):
    // in a forked worker, before its first request. A kernel that does not know that advice leaves the pages to
    // be faulted in as they are written.
    void FaultIn() const;

    static constexpr size_t kMaxMappingBytes = size_t(64) << 20;
    static constexpr size_t kMaxBytes = size_t(32) << 20;

private:
    struct SRun
    {
        char* start;
        size_t length;
    };
    std::vector<SRun> m_runs;
};

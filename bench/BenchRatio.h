// Collects the seconds of every run of a measured work and of the reference it runs beside, and prints their
// medians and the ratio when the benchmarks are done.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

class CBenchRatios {
public:
    void Add(const std::string& name, double seconds) { m_runs[name].push_back(seconds); }

    // "work: a s, reference: b s, ratio a/b" with the medians of their runs; nothing when either did not run.
    void Print(const std::string& work, const std::string& reference, const char* unit) const
    {
        const double a = Median(work);
        const double b = Median(reference);
        if (a > 0 && b > 0)
            std::printf("%s: %.3f s, %s: %.3f s (medians, %s), ratio %.2f\n", work.c_str(), a, reference.c_str(), b,
                        unit, a / b);
    }

    // "work: the cost per entry grows b times from m to n entries": the medians of the two runs per entry.
    void PrintGrowth(const std::string& small, int smallEntries, const std::string& large, int largeEntries) const
    {
        const double a = Median(small);
        const double b = Median(large);
        if (a > 0 && b > 0 && smallEntries > 0 && largeEntries > 0)
            std::printf("%s -> %s: cost per entry grows %.2fx\n", small.c_str(), large.c_str(),
                        (b / largeEntries) / (a / smallEntries));
    }

private:
    double Median(const std::string& name) const
    {
        const auto found = m_runs.find(name);
        if (found == m_runs.end() || found->second.empty())
            return 0;
        std::vector<double> runs = found->second;
        std::sort(runs.begin(), runs.end());
        const size_t middle = runs.size() / 2;
        return runs.size() % 2 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
    }

    std::map<std::string, std::vector<double>> m_runs;
};

inline CBenchRatios& BenchRatios()
{
    static CBenchRatios ratios;
    return ratios;
}

// Seconds of the process's processor time (user and system) or of the wall clock.
inline double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

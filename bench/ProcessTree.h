#pragma once
// Memory and CPU of a program's whole process tree, read from /proc (Linux only): the
// benchmarks' common measuring tape.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ruvia::bench {

struct ProcessMemory {
    pid_t pid = 0;
    std::string
        kind; ///< Chromium's --type= of a helper ("renderer", "zygote", ...), else "browser"
    double uss_kib = 0; ///< private clean + private dirty
    double pss_kib = 0;
    /// Private dirty + swap, as Chromium counts a process's private footprint. Unlike USS it
    /// leaves out clean pages of files (the engine's code): those count as private only while
    /// no other process on the machine maps the same library, so USS jumps by tens of MB when
    /// another program using that library starts or ends.
    double footprint_kib = 0;
};

/// root and all of its descendants, root first.
std::vector<pid_t> process_tree(pid_t root);

/// The memory of every process of root's tree that could still be read.
std::vector<ProcessMemory> tree_memory(pid_t root);

/// utime + stime of every process of the tree, in clock ticks, children that were reaped
/// included (a helper that ended still counts).
std::map<pid_t, long long> tree_cpu_ticks(pid_t root);

/// Ticks the tree used between two readings of tree_cpu_ticks(), without what processes that
/// ended in between had used before the first reading.
long long ticks_between(const std::map<pid_t, long long>& before,
                        const std::map<pid_t, long long>& after);

/// % of one core for ticks over seconds.
double cpu_percent(long long ticks, double seconds);

/// Chromium's process kind of pid, "browser" for the program itself.
std::string process_kind(pid_t pid);

/// Least-squares slope of y over x; 0 with fewer than two points.
double slope(const std::vector<double>& x, const std::vector<double>& y);

/// Median, minimum and maximum of values (all 0 when empty).
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};
Spread spread(std::vector<double> values);

} // namespace ruvia::bench

#include "ProcessTree.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <sstream>
#include <unistd.h>

namespace ruvia::bench {

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fields of /proc/<pid>/stat after the command name, which may hold spaces.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream rest(text.substr(close + 2));
    for (std::string f; rest >> f;) {
        fields.push_back(f);
    }
    return fields;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
                pids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
            }
        }
        ::closedir(dir);
    }
    return pids;
}

} // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (pid_t pid : all_pids()) {
        const auto f = stat_fields(pid);
        if (f.size() > 1) {
            parent[pid] = static_cast<pid_t>(std::atoi(f[1].c_str()));
        }
    }
    std::vector<pid_t> members;
    if (parent.count(root)) {
        members.push_back(root);
    }
    for (const auto& [pid, ppid] : parent) {
        pid_t p = ppid;
        for (int depth = 0; p > 1 && depth < 64; ++depth) {
            if (p == root) {
                members.push_back(pid);
                break;
            }
            const auto up = parent.find(p);
            p = up == parent.end() ? 0 : up->second;
        }
    }
    return members;
}

std::string process_kind(pid_t pid) {
    // Qt WebEngine rewrites its helpers' argv into one string: look for the switch anywhere.
    std::string args = read_all("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(args.begin(), args.end(), '\0', ' ');
    const auto at = args.find("--type=");
    if (at == std::string::npos) {
        return "browser";
    }
    const auto start = at + 7;
    return args.substr(start, args.find(' ', start) - start);
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
    std::vector<ProcessMemory> out;
    for (pid_t pid : process_tree(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        if (!in) {
            continue;
        }
        ProcessMemory m;
        m.pid = pid;
        m.kind = process_kind(pid);
        std::string key;
        double value = 0;
        std::string unit;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            if (!(fields >> key >> value)) {
                continue;
            }
            if (key == "Private_Clean:" || key == "Private_Dirty:") {
                m.uss_kib += value;
            } else if (key == "Pss:") {
                m.pss_kib += value;
            }
            if (key == "Private_Dirty:" || key == "Swap:") {
                m.footprint_kib += value;
            }
        }
        out.push_back(m);
    }
    return out;
}

std::map<pid_t, long long> tree_cpu_ticks(pid_t root) {
    std::map<pid_t, long long> out;
    for (pid_t pid : process_tree(root)) {
        const auto f = stat_fields(pid);
        if (f.size() > 14) {
            long long ticks = 0;
            for (int i = 11; i <= 14; ++i) {
                ticks += std::atoll(f[static_cast<std::size_t>(i)].c_str());
            }
            out[pid] = ticks;
        }
    }
    return out;
}

long long ticks_between(const std::map<pid_t, long long>& before,
                        const std::map<pid_t, long long>& after) {
    long long total = 0;
    for (const auto& [pid, ticks] : after) {
        const auto was = before.find(pid);
        total += ticks - (was == before.end() ? 0 : was->second);
    }
    // A helper that ended in between was reaped by its parent in the tree, whose children's
    // times now hold the helper's whole life: take off what it had used before.
    for (const auto& [pid, ticks] : before) {
        if (!after.count(pid)) {
            total -= ticks;
        }
    }
    return total;
}

double cpu_percent(long long ticks, double seconds) {
    static const double per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return seconds > 0 ? 100.0 * static_cast<double>(ticks) / per_second / seconds : 0;
}

double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return 0;
    }
    const double mx = std::accumulate(x.begin(), x.begin() + long(n), 0.0) / double(n);
    const double my = std::accumulate(y.begin(), y.begin() + long(n), 0.0) / double(n);
    double num = 0;
    double den = 0;
    for (std::size_t i = 0; i < n; ++i) {
        num += (x[i] - mx) * (y[i] - my);
        den += (x[i] - mx) * (x[i] - mx);
    }
    return den > 0 ? num / den : 0;
}

Spread spread(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace ruvia::bench

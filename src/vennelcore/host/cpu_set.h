#pragma once
// The CPUs this process may run on: the CPUs of its affinity mask (taskset,
// a container's cpuset), lowered to its cgroup's CPU quota (cgroup v2
// "cpu.max", v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us", rounded up)
// when one is set. Every thread count of the engine starts from this figure,
// never from the host's processor count: fifteen threads pinned to one CPU
// spend their time in the scheduler.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vennelcore::host {

// CPU numbers of the calling thread's affinity mask (a spawned worker
// inherits it); none when the mask cannot be read.
std::optional<std::vector<int>> affinity_cpus();

// The quota in CPUs of one cgroup: v2 "cpu.max" text ("max 100000",
// "150000 100000"); v1 quota and period texts ("-1", "100000"). None when
// the cgroup has no quota or the text does not read.
std::optional<double> parse_cpu_max(std::string_view text);
std::optional<double> parse_cfs_quota(std::string_view quota, std::string_view period);

// The smallest quota of the cgroup that `proc_self_cgroup` (the text of
// /proc/self/cgroup) names and of its ancestors, under the cgroup file
// systems mounted at `root` ("/sys/fs/cgroup"); none without a quota.
std::optional<double> cgroup_cpu_quota(const std::filesystem::path& root, std::string_view proc_self_cgroup);
// The same for this process, read once (a quota is fixed for a run).
std::optional<double> cgroup_cpu_quota();

// min(`allowed` CPUs, the quota rounded up), at least 1.
int usable_cpus(int allowed, std::optional<double> quota);
// usable_cpus of this thread's affinity mask (the online processor count
// when it cannot be read) and of this process's quota, read at every call.
int usable_cpu_count();

// An explicit thread count (the setting `max_cores`), at most
// usable_cpu_count(). Asking for more prints one warning per process
// (workers of a pool stay quiet: their owner has warned).
int cap_max_cores(std::int64_t requested);

}  // namespace vennelcore::host

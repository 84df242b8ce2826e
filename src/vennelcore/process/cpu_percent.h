#pragma once
// CPU use of process trees, with marked processes flagged.
//
// A caller may name marks, short texts the engine puts into process titles
// (the pool mark in front of a worker's title, the GPU-acquire mark). A
// process whose title carries a mark at least its threshold count of times
// reports 1000000 percent, so the sum over a tree that holds one (a nested
// pool, a process waiting for GPUs) is never taken for an idle tree.
//
// Processes are sampled one after another, each over `interval` seconds,
// so a call lasts about `interval` times the number of processes measured.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::process {

inline constexpr double kMarkedPercent = 1000000;

struct TitleMark {
  std::string text{};
  std::string type{};  // "front" (repeats at the start) or "anywhere"; any other type never marks
};

struct CpuPercentRequest {
  std::optional<long> pid{};
  std::optional<std::vector<long>> pids{};
  // The live workers of a pool, when the pool has a worker table.
  std::optional<std::vector<long>> worker_pids{};
  bool with_children = false;
  // Seconds; none: `cpu_percent_check_period_stalled` as read at first use.
  std::optional<double> interval{};
  std::vector<TitleMark> marks{};
  // Absolute thresholds, or thresholds on top of this process's own counts.
  std::optional<std::vector<long long>> mark_count{};
  std::optional<std::vector<long long>> relmark_count{};
};

using CpuPercentMap = std::map<long, double>;

// Percent of one core per process id (chosen ones and, with_children, their
// descendants), filled into `into` when given (earlier entries stay).
// AssertionError when marks are given without thresholds.
CpuPercentMap get_cpu_percent_dict(const CpuPercentRequest& request, CpuPercentMap* into = nullptr);
// The sum of that map (0.0 when empty).
double get_cpu_percent(const CpuPercentRequest& request, CpuPercentMap* into = nullptr);

// How many times `ch` repeats at the start of `name`; 0 for a `ch` that is
// not a single character.
int front_check(std::string_view name, std::string_view ch);

// Count of `mark` in `title` by its type.
long long mark_count_in(std::string_view title, const TitleMark& mark);

}  // namespace vennelcore::process

/*
 * Adds up GPU memory and collects GPU load for processes and, where wanted, their descendants, by
 * looking their ids up in per-pid tables. The load path first settles which pids to look at and
 * how often each title mark must occur, then enters each pid found in the table into a result map.
 * A title that reaches a threshold replaces the measured load by the mark value. Memory queries
 * swallow failures, while load queries throw when the table is missing or the mark settings do not
 * fit.
 */
#include "vennelcore/health/gpu_probes.h"

#include <unistd.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/health/format.h"
#include "vennelcore/health/gpu_seam.h"
#include "vennelcore/health/messages.h"
#include "vennelcore/process/cpu_percent.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/system/console.h"

namespace vennelcore::health {

std::int64_t get_gpu_mem(std::optional<long> pid) {
  double total = 0;
  try {
    auto table = gpu_memory_by_pid();
    if (!table) return 0;
    const long root = pid.value_or(::getpid());
    if (auto it = table->find(root); it != table->end()) total += it->second;
    // If walking the children throws, what was added so far is still returned, so the result may
    // cover just part of the tree.
    for (const auto& child : process::Process(root).children(true)) {
      if (auto it = table->find(child.pid()); it != table->end()) total += it->second;
    }
  } catch (...) {
  }
  return static_cast<std::int64_t>(total);
}

namespace {

std::int64_t anywhere_count(const std::string& title, const std::string& mark) {
  std::int64_t n = 0;
  if (mark.empty()) {
    // The empty text occurs before each character and at the end.
    for (unsigned char c : title)
      if ((c & 0xC0) != 0x80) ++n;
    return n + 1;
  }
  // Matches do not overlap, since the search resumes after the whole mark: "aa" occurs once in
  // "aaa".
  for (auto pos = title.find(mark); pos != std::string::npos; pos = title.find(mark, pos + mark.size())) ++n;
  return n;
}

std::int64_t mark_occurrences(const std::string& title, const std::string& mark, const std::string& type) {
  if (type == "anywhere") return anywhere_count(title, mark);
  // A front mark must be a single byte; a longer or empty one counts 0 occurrences.
  if (type == "front") return mark.size() == 1 ? process::front_check(title, mark) : 0;
  return -1;  // never matches
}

void enter(long pid, const std::string& title, double value, bool marking,
           const std::vector<std::string>& marks, const std::vector<std::string>& types,
           const std::vector<std::int64_t>& thresholds, std::map<long, double>& out) {
  out[pid] = value;
  // The measured load is stored before the marks are looked at, so it stays in place when no mark
  // reaches its threshold.
  if (!marking) return;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::string& type = types.at(i);
    if (type != "front" && type != "anywhere") continue;
    // One mark that reaches its threshold is enough. A threshold of 0 is met even by a title
    // without the mark.
    if (mark_occurrences(title, marks[i], type) >= thresholds.at(i)) out[pid] = kGpuMarkValue;
  }
}

}  // namespace

std::map<long, double> get_gpu_percent_dict(const GpuPercentRequest& r, std::map<long, double>* into) {
  std::map<long, double> local;
  std::map<long, double>& out = into ? *into : local;
  // The later assignments override the earlier ones: worker_pids beats pid, pid beats pids, and
  // with none of them set this process is looked at.
  std::vector<long> list = r.pids.value_or(std::vector<long>{static_cast<long>(::getpid())});
  if (r.pid) list = {*r.pid};
  if (r.worker_pids) list = *r.worker_pids;
  const auto table = gpu_usage_by_pid();
  const bool marking = r.mark_high_on_proctitle && !r.mark_high_on_proctitle->empty();
  std::vector<std::int64_t> thresholds;
  const std::vector<std::string> marks = marking ? *r.mark_high_on_proctitle : std::vector<std::string>{};
  if (marking) {
    if (r.mark_count) {
      thresholds = *r.mark_count;
    } else {
      if (!r.relmark_count) throw ValueError(msg::kNoMarkCounts);
      thresholds = *r.relmark_count;
      const std::string own = process::getprocname(process::Process::self());
      for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::string& type = r.mark_type.at(i);
        // Relative counts are raised by the marks in this process's own title. With two marks in
        // its title and a relative count of 1, another process needs three. A list shorter than
        // the marks throws out_of_range to the caller.
        if (type == "front" || type == "anywhere") thresholds.at(i) += mark_occurrences(own, marks[i], type);
      }
    }
  }
  // A failed GPU query is an error, not a machine without GPU load; it shows
  // at the first look-up, after the thresholds, so a call that looks at no
  // process needs no table.
  if (!table && !list.empty()) throw RuntimeError(msg::kNoGpuUsageTable);
  const auto usage = table.value_or(std::map<long, double>{});
  for (long pid : list) {
    if (auto it = usage.find(pid); it != usage.end()) {
      // The process may end between the table query and the title read; it is then left out
      // without a report.
      try {
        const std::string title = process::getprocname(process::Process(pid));
        enter(pid, title, it->second, marking, marks, r.mark_type, thresholds, out);
      } catch (const process::NoSuchProcess&) {
      } catch (const std::exception& e) {
        system::printflush_pdebug(printf_text(msg::kGpuDictException, e.what()));
      }
    }
    if (!r.with_children) continue;
    try {
      // Children are visited even when the parent itself has no row in the table. Results are
      // keyed by pid, so a child reached through two listed parents is entered once.
      for (const auto& child : process::Process(pid).children(true)) {
        auto it = usage.find(child.pid());
        if (it == usage.end()) continue;
        enter(child.pid(), process::getprocname(child), it->second, marking, marks, r.mark_type, thresholds,
              out);
      }
    } catch (const process::NoSuchProcess&) {
    } catch (const std::exception& e) {
      system::printflush_pdebug(printf_text(msg::kGpuException, e.what()));
    }
  }
  return out;
}

double get_gpu_percent(const GpuPercentRequest& request, std::map<long, double>* into) {
  double sum = 0;
  // When `into` is given, entries it held before the call are part of the sum too.
  for (const auto& [pid, v] : get_gpu_percent_dict(request, into)) sum += v;
  return sum;
}

}  // namespace vennelcore::health

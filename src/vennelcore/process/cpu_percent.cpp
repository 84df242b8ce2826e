/*
 * Measures how much CPU a set of processes uses by reading each one's tick counters twice, an
 * interval apart. get_cpu_percent_dict picks the pids, works out the title-mark thresholds, then
 * samples one process after another; get_cpu_percent adds up the resulting map. The calls block:
 * three processes at 0.5 seconds take about 1.5 seconds. Processes whose titles carry enough marks
 * get a fixed value in place of the measured one.
 */
#include "vennelcore/process/cpu_percent.h"

#include <unistd.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::process {

namespace {

// The setting as it stood at start-up (later changes do not move it).
double default_interval() {
  // Without load-time values, the setting is read at the first call that gets here and then kept
  // for the life of the process.
  if (config::initialized()) return config::load_time().cpu_percent_check_period_stalled;
  static const double interval = config::config().get_double("cpu_percent_check_period_stalled");
  return interval;
}

// Busy ticks of `p` now; NoSuchProcess once it is gone or its pid reused.
std::uint64_t busy_ticks(const Process& p) {
  system::procfs::ProcError error;
  const auto st = system::procfs::pid_stat(p.pid(), error);
  // A pid alone does not identify a process: a different start time means that the number now
  // belongs to another one.
  if (!st || st->starttime != p.start_ticks())
    throw NoSuchProcess(pyformat(messages::kNoSuchProcess, p.pid()));
  return st->utime + st->stime;
}

// The share of one core that `p` used over the next `interval` seconds,
// in percent; blocks for them.
double sample_percent(const Process& p, double interval) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  const std::uint64_t before = busy_ticks(p);
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(interval, 0.0)));
  const std::uint64_t after = busy_ticks(p);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  // Both readings have been made by now, so a process that is gone throws even for a zero interval
  // instead of counting as idle.
  if (interval <= 0 || wall <= 0) return 0.0;
  const double ticks_per_second = static_cast<double>(system::procfs::clock_ticks_per_second());
  // At 100 ticks per second, 30 ticks over 0.5 seconds give 0.3 / 0.5, so 60 percent; two fully
  // busy cores give 200. The min keeps the unsigned subtraction from wrapping if the counter reads
  // lower the second time.
  const double busy = static_cast<double>(after - std::min(after, before)) / ticks_per_second;
  return 100.0 * busy / wall;
}

}  // namespace

// Counts the leading repeats of one character: "##job" with "#" gives 2. A `ch` that is not
// exactly one character gives 0.
int front_check(std::string_view name, std::string_view ch) {
  if (ch.size() != 1) return 0;
  int n = 0;
  while (static_cast<std::size_t>(n) < name.size() && name[n] == ch[0]) ++n;
  return n;
}

long long mark_count_in(std::string_view title, const TitleMark& mark) {
  if (mark.type == "front") return front_check(title, mark.text);
  // An empty text must stop here: find would match it at the same position again and the loop
  // below would not end.
  if (mark.type != "anywhere" || mark.text.empty()) return 0;
  long long n = 0;
  // Each search starts after the previous match, so overlaps do not count: "aa" occurs twice in
  // "aaaaa".
  for (auto at = title.find(mark.text); at != std::string_view::npos;
       at = title.find(mark.text, at + mark.text.size())) {
    ++n;
  }
  return n;
}

CpuPercentMap get_cpu_percent_dict(const CpuPercentRequest& r, CpuPercentMap* into) {
  CpuPercentMap local;
  CpuPercentMap& out = into ? *into : local;
  // The later choice wins: worker_pids over pid, pid over pids, and this process when none is
  // given.
  std::vector<long> chosen = r.pids ? *r.pids : std::vector<long>{static_cast<long>(::getpid())};
  if (r.pid) chosen = {*r.pid};
  if (r.worker_pids) chosen = *r.worker_pids;

  const bool marked = !r.marks.empty();
  std::vector<long long> thresholds;
  if (marked) {
    if (r.mark_count) {
      thresholds = *r.mark_count;
    } else {
      if (!r.relmark_count) throw AssertionError(std::string(messages::kMarkCountsMissing));
      thresholds = *r.relmark_count;
      const std::string own = getprocname(Process::self());
      for (std::size_t i = 0; i < r.marks.size() && i < thresholds.size(); ++i) {
        // Relative counts are raised by this process's own marks: with 2 in its title and a
        // relative count of 1, another process needs 3.
        thresholds[i] += mark_count_in(own, r.marks[i]);
      }
    }
  }
  auto is_marked = [&](const std::string& title) {
    for (std::size_t i = 0; i < r.marks.size() && i < thresholds.size(); ++i) {
      const TitleMark& m = r.marks[i];
      // The type test matters because mark_count_in gives 0 for an unknown type, which would meet
      // a threshold of 0.
      if ((m.type == "front" || m.type == "anywhere") && mark_count_in(title, m) >= thresholds[i])
        return true;
    }
    return false;
  };

  // One process after another, each sampled over its own `interval`; a
  // chosen process's descendants are listed once its own sample is in.
  const double interval = r.interval.value_or(default_interval());
  const auto measure = [&](const Process& p) {
    const std::string title = getprocname(p);
    // The right side is evaluated first, so a process that vanishes while being sampled adds no
    // entry.
    out[p.pid()] = sample_percent(p, interval);
    if (marked && is_marked(title)) out[p.pid()] = kMarkedPercent;
  };
  for (long id : chosen) {
    try {
      const Process p(id);
      measure(p);
      if (!r.with_children) continue;
      for (const Process& kid : p.children()) {
        // Has its own handler so that a child that ends meanwhile does not stop the sampling of
        // its siblings.
        try {
          measure(kid);
        } catch (const NoSuchProcess&) {
        } catch (const std::exception& e) {
          logging::printflush_pdebug(pyformat(messages::kCpuPercentDictException, e.what()));
        }
      }
    } catch (const NoSuchProcess&) {
    } catch (const std::exception& e) {
      logging::printflush_pdebug(pyformat(messages::kCpuPercentException, e.what()));
    }
  }
  return out;
}

double get_cpu_percent(const CpuPercentRequest& r, CpuPercentMap* into) {
  const CpuPercentMap m = get_cpu_percent_dict(r, into);
  return std::accumulate(m.begin(), m.end(), 0.0, [](double acc, const auto& kv) { return acc + kv.second; });
}

}  // namespace vennelcore::process

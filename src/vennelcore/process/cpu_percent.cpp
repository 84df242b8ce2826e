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
  if (config::initialized()) return config::load_time().cpu_percent_check_period_stalled;
  static const double interval = config::config().get_double("cpu_percent_check_period_stalled");
  return interval;
}

struct Sampled {
  Process proc;
  std::string title;
  std::uint64_t ticks = 0;
};

// Busy ticks of `p` now; NoSuchProcess once it is gone or its pid reused.
std::uint64_t busy_ticks(const Process& p) {
  system::procfs::ProcError error;
  const auto st = system::procfs::pid_stat(p.pid(), error);
  if (!st || st->starttime != p.start_ticks())
    throw NoSuchProcess(pyformat(messages::kNoSuchProcess, p.pid()));
  return st->utime + st->stime;
}

}  // namespace

int front_check(std::string_view name, std::string_view ch) {
  if (ch.size() != 1) return 0;
  int n = 0;
  while (static_cast<std::size_t>(n) < name.size() && name[n] == ch[0]) ++n;
  return n;
}

long long mark_count_in(std::string_view title, const TitleMark& mark) {
  if (mark.type == "front") return front_check(title, mark.text);
  if (mark.type != "anywhere" || mark.text.empty()) return 0;
  long long n = 0;
  for (auto at = title.find(mark.text); at != std::string_view::npos;
       at = title.find(mark.text, at + mark.text.size())) {
    ++n;
  }
  return n;
}

CpuPercentMap get_cpu_percent_dict(const CpuPercentRequest& r, CpuPercentMap* into) {
  CpuPercentMap local;
  CpuPercentMap& out = into ? *into : local;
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
        thresholds[i] += mark_count_in(own, r.marks[i]);
      }
    }
  }
  auto is_marked = [&](const std::string& title) {
    for (std::size_t i = 0; i < r.marks.size() && i < thresholds.size(); ++i) {
      const TitleMark& m = r.marks[i];
      if ((m.type == "front" || m.type == "anywhere") && mark_count_in(title, m) >= thresholds[i])
        return true;
    }
    return false;
  };

  // First reading of every process, descendants listed once.
  std::vector<Sampled> sampled;
  auto first_reading = [&](Process p) {
    std::string title = getprocname(p);
    const std::uint64_t ticks = busy_ticks(p);
    sampled.push_back({.proc = std::move(p), .title = std::move(title), .ticks = ticks});
  };
  for (long id : chosen) {
    try {
      Process p(id);
      std::vector<Process> kids = r.with_children ? p.children() : std::vector<Process>{};
      first_reading(std::move(p));
      for (Process& kid : kids) {
        try {
          first_reading(std::move(kid));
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
  if (sampled.empty()) return out;

  const double interval = r.interval.value_or(default_interval());
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(interval, 0.0)));
  const double ticks_per_second = static_cast<double>(system::procfs::clock_ticks_per_second());
  for (const Sampled& s : sampled) {
    try {
      const std::uint64_t now = busy_ticks(s.proc);
      const double seconds = static_cast<double>(now - std::min(now, s.ticks)) / ticks_per_second;
      double percent = interval > 0 ? 100.0 * seconds / interval : 0.0;
      if (marked && is_marked(s.title)) percent = kMarkedPercent;
      out[s.proc.pid()] = percent;
    } catch (const NoSuchProcess&) {
    }
  }
  return out;
}

double get_cpu_percent(const CpuPercentRequest& r, CpuPercentMap* into) {
  const CpuPercentMap m = get_cpu_percent_dict(r, into);
  return std::accumulate(m.begin(), m.end(), 0.0, [](double acc, const auto& kv) { return acc + kv.second; });
}

}  // namespace vennelcore::process

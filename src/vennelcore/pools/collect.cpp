// Result collection, the stall watchdog and the failure handlers.
#include <unistd.h>

#include <filesystem>

#include <cmath>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/interrupts.h"

namespace vennelcore::pools {

using detail::cfg;
using detail::now_seconds;
using detail::set_title;
using detail::title;

// The watchdog's state within one collecting call.
struct WatchState {
  double stalled_time0 = 0;
  double stalled_time = 0;
  std::int64_t last_stalled_period = 0;
  double check_time0 = 0;
  double check_time = 0;
  std::int64_t last_check_period = 0;
  std::vector<double> cpu_percent;
  std::vector<double> gpu_percent;
};

namespace {

void write_both_streams(const std::string& msg) {
  std::cout << msg << std::endl;
  std::cerr << msg << "\n" << std::flush;
}

std::string workers_text(const mppool& pool) {
  return core::py_repr(pool.p ? pool.p->workers() : Value());
}

}  // namespace

void mppool::move_beside_along() {
  // Called before each of this pool's waits, so one of theirs that ended
  // meanwhile has its worker's next task within a wait's length.
  for (mppool* other : side_by_side) {
    if (other == nullptr || other == this) continue;
    FutureList running;
    for (const auto& f : other->future)
      if (!f->done()) running.push_back(f);
    // What goes wrong there (a worker that died) stays in that pool's
    // futures, for its own collection to report.
    try {
      wait_any(running, 0.0);
    } catch (const std::exception&) {
    }
  }
}

CollectOutcome mppool::try_get_internal(int trying, std::int64_t workers, FutureList& fut, const Value& acc,
                                        const Processor& proc, std::optional<double> sleep_arg,
                                        std::optional<double> timeout_arg, double overload) {
  const double sleep_s =
      sleep_arg ? *sleep_arg : (config::initialized() ? config::load_time().pool_default_sleeptouse : 0.1);
  const std::string entry_title = title();
  set_title(parent_proctitle + std::string(messages::kTitleWaitForCompletion));
  const double start = now_seconds();
  auto lenfut = static_cast<std::int64_t>(fut.size());
  const bool getatleastone =
      workers > 1 && static_cast<double>(workers) * overload <= static_cast<double>(lenfut);
  std::int64_t gotone = 0;
  WatchState w;
  w.stalled_time0 = now_seconds();
  w.check_time0 = now_seconds();
  double last_progress = w.stalled_time0;
  const bool from_last_progress = cfg().get_bool("stall_timer_from_last_progress");
  std::int64_t lasttotal = num_tasks - static_cast<std::int64_t>(fut.size());
  std::int64_t total = -1;

  const auto fill = [&](std::string_view format) {
    return core::pyformat(format, total, num_tasks, lasttotal, lenfut, detail::list_text(w.cpu_percent),
                          detail::list_text(w.gpu_percent));
  };

  for (;;) {
    // An interrupted run stops waiting; the pool's workers end with it.
    system::throw_if_interrupted();
    std::size_t wfut = 0;
    lenfut = static_cast<std::int64_t>(fut.size());
    for (std::int64_t step = 0; step < lenfut; ++step) {
      bool trygood = true;
      Value res;
      const auto passed_over = [&] {
        set_title(parent_proctitle + "_" + fill(messages::kTitleWaitBegin));
        trygood = false;
        ++wfut;
        set_title(parent_proctitle + "_" + fill(messages::kTitleWaitEnd));
      };
      try {
        set_title(parent_proctitle + fill(messages::kTitleGetResult));
        // The wait is on this handle alone, bounded by `sleep_s`. A task
        // still running is passed over without an error being raised: one
        // with its stack for every pending task of every pass cost the
        // waiting owner more than the wait itself.
        move_beside_along();
        if (fut.at(wfut)->wait(sleep_s) || fut.at(wfut)->core.expired()) {
          res = fut.at(wfut)->result(0.0);
          set_title(parent_proctitle);
        } else {
          passed_over();
        }
      } catch (const PoolTimeout&) {
        passed_over();
      } catch (const BrokenProcessPool& e) {
        // Workers that an interrupt ended with the run (a terminal's Ctrl-C
        // reaches them too) are no broken pool.
        system::throw_if_interrupted();
        on_broken_pool(e, proc);
      } catch (const std::exception& e) {
        system::throw_if_interrupted();
        on_task_failure(e);
      }
      if (cfg().get_bool("hard_asserts") && !res.is_null()) {
        const std::size_t size = storage::dumps_obj(res).size();
        if (size > 1048575) {
          throw ValueError(
              core::pyformat(messages::kResultTooLarge, static_cast<std::int64_t>(size), core::py_str(res)));
        }
      }
      if (trygood) {
        if (proc) proc.fn(acc, res);
        fut.erase(fut.begin() + static_cast<std::ptrdiff_t>(wfut));
        ++gotone;
      }
    }
    if ((getatleastone && gotone >= 1 && trying == 1) || (!getatleastone && trying == 1) || lenfut == 0)
      break;
    // The pause between passes lasts `sleep_s` whatever the tasks do; the
    // executors go on handing out queued tasks meanwhile.
    move_beside_along();
    pause_moving(fut, sleep_s);
    watchdog_run(w);
    total = num_tasks - static_cast<std::int64_t>(fut.size());
    const double now = now_seconds();
    if (total == lasttotal) {
      // Time since the last pass that collected something, so a pool that
      // keeps delivering is not judged by the age of the call (with
      // `stall_timer_from_last_progress` off: the age of the call).
      w.stalled_time = now - (from_last_progress ? last_progress : w.stalled_time0);
    } else if (from_last_progress) {
      last_progress = now;
      w.stalled_time = 0;
      w.last_stalled_period = 0;
    }
    w.check_time = now_seconds() - w.check_time0;
    lasttotal = total;
    const double end = now_seconds();
    if (timeout_arg && end - start > *timeout_arg) {
      set_title(entry_title);
      return fut.empty() ? CollectOutcome::Done : CollectOutcome::TimedOut;
    }
  }
  set_title(entry_title);
  return CollectOutcome::Done;
}

void mppool::watchdog_run(WatchState& w) {
  if (p) {
    if (auto procs = p->processes()) pids = *procs;
  }
  const double n = static_cast<double>(std::max<std::int64_t>(1, cfg().get_int("cpu_gpu_stall_max_count")));
  const double check_time_ref = stalled_time_ref / n;
  if (w.check_time > check_time_ref) {
    const auto check_period = static_cast<std::int64_t>(std::floor(w.check_time / check_time_ref));
    if (check_period > w.last_check_period) {
      const auto [cpu, gpu] = get_cpu_gpu_percent(check_gpu_stall);
      w.cpu_percent.push_back(cpu);
      w.gpu_percent.push_back(gpu);
      w.last_check_period = check_period;
    }
  }
  const bool sigusr1 = cfg().get_bool("rundriver_stall_sigusr1");
  if (w.stalled_time > stalled_time_ref) {
    const auto stalled_period = static_cast<std::int64_t>(std::floor(w.stalled_time / stalled_time_ref));
    if (stalled_period > w.last_stalled_period && is_stalling(w.cpu_percent, w.gpu_percent)) {
      const std::string msg =
          core::pyformat(messages::kStallReport, stalled_period, detail::list_text(w.cpu_percent),
                         detail::list_text(w.gpu_percent), title());
      write_both_streams(msg);
      if (sigusr1) process_hooks().dump_stacks(pids, true, logger);
      set_title(parent_proctitle + core::pyformat(messages::kTitleStillWorking, stalled_period));
      w.last_stalled_period = stalled_period;
    }
  }
  const double q = stalled_time_ref / cfg().get_double("stalled_time_ref");
  const double factor = q > 1 ? q : 1;
  const double stalled_time_to_kill = cfg().get_double("stalled_time_kill_ref") * factor;
  if (w.stalled_time > stalled_time_to_kill && is_stalling(w.cpu_percent, w.gpu_percent)) {
    const std::string msg =
        core::pyformat(messages::kStallKill, w.stalled_time, detail::list_text(w.cpu_percent),
                       detail::list_text(w.gpu_percent), gpu_hooks().get_num_gpus_per_experiment(), title());
    write_both_streams(msg);
    if (sigusr1) {
      process_hooks().dump_stacks(pids, true, logger);
      process_hooks().dump_gdbs(pids, true, logger);
    }
    // A failed release ends the call with its own error, before the
    // stragglers are ended.
    release_gpus();
    kill_stragglers();
    set_title(parent_proctitle + std::string(messages::kTitleStallingTooLong));
    throw RuntimeError(msg);
  }
}

void mppool::on_broken_pool(const std::exception& e, const Processor& proc) {
  const std::string etext = py_str_of_error(e);
  // A step that fails ends the handler there: its error reaches the
  // caller, and the later steps (the GPU release, ending the stragglers)
  // do not run.
  set_title(parent_proctitle + "_" + core::pyformat(messages::kTitleBrokenBegin, etext));
  logging::printflush_pdebug(std::string(messages::kBrokenProcessPool));
  const std::string tb = logging::current_exception_text();
  logging::printflush_pdebug(tb);
  // The traceback follows on the same line, unflushed.
  std::cerr << messages::kBrokenProcessPool << tb;
  std::string report(messages::kReportHead);
  report += core::pyformat(messages::kReportDescription, description);
  if (proc) report += core::pyformat(messages::kReportProcessor, proc.name);
  report += core::pyformat(messages::kReportPoolType, pool_type());
  report += core::pyformat(messages::kReportMaxWorkers, max_workers.value_or(0));
  report += core::pyformat(messages::kReportNumTasks, num_tasks);
  detail::pause(3.0);
  report += core::pyformat(messages::kReportProcesses, workers_text(*this));
  // Only the pool's own directory is scanned (and its stack files deleted).
  const std::string dir = diagnostics_dir().empty() ? tmp_dir : diagnostics_dir();
  const std::string info =
      diagnostics_dir().empty()
          ? std::string()
          : process_hooks().find_exception_if_broken_process_pool(dir, [this] { release_gpus(); });
  const std::string path =
      (std::filesystem::path(dir) / (logging::uuid4_text() + std::string(messages::kReportSuffix)))
          .string();
  const std::string full = report + core::pyformat(messages::kReportAdditionalInfo, info);
  process_hooks().locked_write(path, full);
  release_gpus();
  kill_stragglers();
  set_title(parent_proctitle + "_" + core::pyformat(messages::kTitleBrokenEnd, etext));
  // The error carries the whole report, as the file holds it.
  throw RuntimeError(full);
}

void mppool::on_task_failure(const std::exception& e) {
  const std::string etext = py_str_of_error(e);
  set_title(parent_proctitle + "_" + core::pyformat(messages::kTitleExceptionBegin, etext));
  logging::printflush_pdebug(core::pyformat(messages::kTitleExceptionBegin, etext));
  logging::printflush_pdebug(logging::current_exception_text());
  release_gpus();
  kill_stragglers();
  set_title(parent_proctitle + "_" + core::pyformat(messages::kTitleExceptionEnd, etext));
  throw;
}

}  // namespace vennelcore::pools

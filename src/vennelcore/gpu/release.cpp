// Handing GPU slots back: by their holder, and by experiment or process tree.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::gpu {

using core::pyformat;

namespace {

// Set once the process has begun to exit: a holder released from a static
// destructor then leaves the tables alone rather than lock files whose
// facilities may already be gone.
std::atomic<bool>& exiting() {
  static std::atomic<bool> flag{false};
  static const bool registered = [] {
    std::atexit([] { exiting() = true; });
    return true;
  }();
  (void)registered;
  return flag;
}

std::string keys_text(const std::vector<UserEntry>& keys) {
  std::string s = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? ", " : "") + entry_text(keys[i]);
  return s + "]";
}

}  // namespace

void AcquireGPUs::delete_() {
  exiting();  // arm the exit flag
  if (!start_id_raw_) return;
  if (num_gpus_per_model(live_count_inputs(files_.ngpus_vis)) == 0 || n_gpu_ == 0) return;
  const std::string proctitle = system::get_proctitle();
  system::set_proctitle(proctitle + pyformat(messages::kTitleDel, "AcquireGPUs"));
  int lock_timeout = 0;
  while (true) {
    if (exiting()) {
      logging::print_debug(
          pyformat(messages::kFilelockGone, *start_id_raw_, ids_text(gpu_id_list_), keys_text(key_list_)));
      break;
    }
    auto lock = GpuLock::acquire(files_.lock_file, 1.0);
    if (!lock) {
      ++lock_timeout;
      system::set_proctitle(proctitle + pyformat(messages::kTitleDelTimeout, "AcquireGPUs", lock_timeout));
      if (lock_timeout % 10 == 0) logging::print_debug(std::string(messages::kWaitingGpuLock));
      // A timeout means a live holder (a dead one's flock is gone), so the
      // lock file is never removed to break the wait.
      if (lock_timeout % 100 == 0) logging::print_debug(pyformat(messages::kLockStillHeld, lock_timeout));
      continue;
    }
    try {
      UsageTable users = load_usage_table(files_.usage_file);
      for (std::size_t ii = 0; ii < gpu_id_list_.size(); ++ii) {
        const int i = gpu_id_list_[ii];
        if (i < 0 || static_cast<std::size_t>(i) >= users.size()) continue;
        auto& who = users[static_cast<std::size_t>(i)];
        if (who && *who == key_list_[ii]) {
          const std::string who_text = entry_text(who);
          who.reset();
          logging::print_debug(pyformat(messages::kReleased, who_text, i, table_text(users)));
        } else if (!get_without_lock_) {
          // Another holder took the slot over (or the table was reset):
          // leave it to them and free the rest.
          logging::print_debug(pyformat(messages::kFreeNonSelf, entry_text(key_list_[ii]), entry_text(who)));
        }
      }
      save_usage_table(users, files_.usage_file);
    } catch (const Exception& e) {
      // Like every report of the GPU slots, a debug line only.
      logging::print_debug(pyformat(messages::kDeleteFailed, ids_text(gpu_id_list_), e.py_str()));
    }
    break;
  }
  system::set_proctitle(proctitle);
  start_id_raw_.reset();
}

std::vector<long> descendant_pids(long pid) {
  std::multimap<long, long> children;
  for (long p : running_pids()) {
    system::procfs::ProcError err = system::procfs::ProcError::None;
    if (const auto parent = system::procfs::parent_pid(p, err)) children.emplace(*parent, p);
  }
  std::vector<long> out;
  std::deque<long> queue{pid};
  while (!queue.empty()) {
    const long p = queue.front();
    queue.pop_front();
    auto [b, e] = children.equal_range(p);
    for (auto it = b; it != e; ++it) {
      out.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return out;
}

void release_gpus(const ReleaseRequest& request) {
  release_gpus(request, GpuFiles::from_load_time());
}

void release_gpus(const ReleaseRequest& r, const GpuFiles& files) {
  // Only a one-GPU-per-model run releases by experiment or process here;
  // with several GPUs per model the holders' own release and the zombie
  // removal of the next acquisition hand the slots back.
  if (num_gpus_per_model(live_count_inputs(files.ngpus_vis)) != 1) return;
  if (!r.experiment_id && !r.pids) throw AssertionError(std::string(messages::kReleaseNeedsIdOrPids));
  std::optional<std::vector<long>> pids = r.pids;
  if (pids && r.pids_recursively) {
    for (long p : *r.pids) {
      const auto desc = descendant_pids(p);
      pids->insert(pids->end(), desc.begin(), desc.end());
    }
  }
  const std::string proctitle = system::get_proctitle();
  system::set_proctitle(proctitle + std::string(messages::kTitleRelease));
  const Value id_value = r.experiment_id ? Value(*r.experiment_id) : Value();
  const std::string gpu_ids_text = r.gpu_id_list ? ids_text(*r.gpu_id_list) : std::string("None");
  int lock_timeout = 0;
  while (true) {
    auto lock = GpuLock::acquire(files.lock_file, 1.0);
    if (!lock) {
      ++lock_timeout;
      system::set_proctitle(proctitle + pyformat(messages::kTitleReleaseTimeout, lock_timeout));
      if (lock_timeout % 10 == 0) logging::print_debug(std::string(messages::kWaitingGpuLock));
      continue;
    }
    try {
      UsageTable users = load_usage_table(files.usage_file);
      const UsageTable save_users = users;
      auto listed = [&](int i) {
        return !r.gpu_id_list ||
               std::find(r.gpu_id_list->begin(), r.gpu_id_list->end(), i) != r.gpu_id_list->end();
      };
      for (std::size_t i = 0; i < users.size(); ++i) {
        auto& slot = users[i];
        if (!slot) continue;
        if (r.experiment_id && slot->experiment_id != *r.experiment_id) continue;
        if (!listed(static_cast<int>(i))) continue;
        if (pids && std::find(pids->begin(), pids->end(), slot->pid) == pids->end()) continue;
        slot.reset();
        logging::print_debug(pyformat(messages::kReleaseOne, static_cast<long>(i), id_value, gpu_ids_text,
                                      ids_text(pids), table_text(users)));
      }
      save_usage_table(users, files.usage_file);
      PastUsageTable past = load_past_usage_table(files.past_usage_file);
      for (std::size_t i = 0; i < past.size(); ++i) {
        if (!past[i]) continue;
        std::vector<UserEntry> kept;
        for (const auto& e : *past[i]) {
          bool removed = false;
          if (!r.gpu_id_list) {
            // With no experiment id only entries without one would go; the
            // tables hold none such.
            removed = r.experiment_id && e.experiment_id == *r.experiment_id;
          } else {
            // Every GPU of the history is held against the usage table it
            // was taken from; tables that do not fit are reset below.
            if (i >= save_users.size())
              throw ValueError(pyformat(messages::kTablesDoNotFit, static_cast<long>(past.size()),
                                        static_cast<long>(save_users.size())));
            removed = save_users[i] && r.experiment_id && e.experiment_id == *r.experiment_id &&
                      e.pid == save_users[i]->pid;
          }
          if (!removed) kept.push_back(e);
        }
        if (kept.empty()) {
          past[i].reset();
        } else {
          past[i] = std::move(kept);
        }
      }
      save_past_usage_table(past, files.past_usage_file);
    } catch (const Exception& e) {
      try {
        init_lock_file(files.usage_file, 9, e.py_str(), files.ngpus_vis);
        init_lock_file(files.past_usage_file, 10, e.py_str(), files.ngpus_vis);
      } catch (const Exception&) {
      }
    }
    break;
  }
  system::set_proctitle(proctitle);
}

void check_if_gpu_lock_file_clear() {
  check_if_gpu_lock_file_clear(GpuFiles::from_load_time());
}

void check_if_gpu_lock_file_clear(const GpuFiles& files) {
  if (!(files.ngpus_vis > 0)) return;
  UsageTable users;
  try {
    users = load_usage_table(files.usage_file);
  } catch (const FileNotFoundError&) {
    return;
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (users[i])
      throw AssertionError(pyformat(messages::kUserNotNone, static_cast<long>(i), table_text(users)));
  }
}

}  // namespace vennelcore::gpu

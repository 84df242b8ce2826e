#pragma once
// GPU slots for one model fit (or another GPU step), shared with every
// engine process that uses the same data directory.
//
//   gpu::AcquireGPUs gpus({.n_gpu = 1, .experiment_id = id});   // blocks
//   params["gpu_id"] = gpus.start_id();
//   ... fit ...
//   gpus.delete_();                                            // hands them back
//
// Construction waits until the process holds the slots, taking them under
// the GPU lock from the experiment's GPU window (`get_gpu_id` onwards,
// wrapping within `get_num_gpus_per_experiment`); a process handed a GPU
// before keeps to it. After a wait that grows with the data size, a trial
// may share GPUs whose free memory is ample. The wait has no time limit:
// slots held by a live process are waited for, those of ended processes are
// taken back by the zombie removal. A construction that fails (any error
// but a lock timeout) hands back the slots it took. Dropping the object releases nothing:
// `delete_` does, or `release_gpus` by experiment or process.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/gpu/tables.h"

namespace vennelcore::gpu {

struct AcquireOptions {
  std::optional<int> n_gpu{};                                          // none: 1; 0 asks for none
  std::optional<std::string> experiment_id{};                          // none: six random hexadecimal digits
  std::optional<std::pair<std::int64_t, std::int64_t>> train_shape{};  // rows, columns
  std::optional<std::pair<std::int64_t, std::int64_t>> valid_shape{};
  bool relax_lock = true;  // trials may share GPUs
};

class AcquireGPUs {
 public:
  explicit AcquireGPUs(const AcquireOptions& options = {});
  AcquireGPUs(const AcquireOptions& options, GpuFiles files);

  // The smallest GPU id held; RuntimeError when none is.
  int start_id() const;
  const std::vector<int>& gpu_id_list() const { return gpu_id_list_; }
  // The entry written into each slot, in the order of gpu_id_list. In the
  // no-GPU case one entry with the given experiment id ("" when none).
  const std::vector<UserEntry>& key_list() const { return key_list_; }

  // Empties every slot that still holds this object's entry and stores the
  // table; a slot another holder took over is left alone (a debug report).
  // Later calls do nothing.
  void delete_();
  bool released() const { return !start_id_raw_.has_value(); }

  // The first GPU id taken (-1 before any), none once released.
  std::optional<int> start_id_raw() const { return start_id_raw_; }
  int n_gpu() const { return n_gpu_; }
  const std::string& experiment_id() const { return experiment_id_; }
  double datasize() const { return datasize_; }
  double data_frac() const { return data_frac_; }
  double gpu_acquire_trial_delay() const { return gpu_acquire_trial_delay_; }
  bool get_without_lock() const { return get_without_lock_; }

 private:
  enum class Attempt { LockTimeout, Done };
  Attempt locked_attempt(bool sharing, int n_requested);
  void take_slot(UsageTable& users, PastUsageTable& past, int act_idx, bool free_pass);
  int window_gpu(int k, int table_len) const;
  void acquire_loop(const AcquireOptions& options);
  void periodic_check(int& where, int& lock_timeout, std::string& expt, bool& timed_out);
  void report_window_holders(const UsageTable& users) const;
  void release_taken_after_failure() noexcept;

  GpuFiles files_;
  std::optional<int> start_id_raw_ = -1;
  std::vector<int> gpu_id_list_;
  std::vector<UserEntry> key_list_;
  int n_gpu_ = 1;
  std::string experiment_id_;
  long pid_ = 0;
  double datasize_ = 0;
  double data_frac_ = 0;
  double gpu_acquire_trial_delay_ = 0;
  double gpu_acquire_trial_start_ = 0;
  bool get_without_lock_ = false;
  std::string proctitle_;
};

// Frees the slots matching every given criterion (experiment id, GPU ids,
// holder pids widened by their descendants) and prunes the past-usage
// table. Does nothing unless exactly one GPU per model is in use. AssertionError "Can't
// have both experiment_id and pids passed as None in release_gpus" when
// neither is given. A table that cannot be handled is reset to all free.
struct ReleaseRequest {
  std::optional<std::string> experiment_id{};
  std::optional<std::vector<int>> gpu_id_list{};
  std::optional<std::vector<long>> pids{};
  bool pids_recursively = true;
};
void release_gpus(const ReleaseRequest& request);
void release_gpus(const ReleaseRequest& request, const GpuFiles& files);

// AssertionError "user %d was not None: %s" at the first taken slot of the
// usage table; nothing without visible GPUs or without the table.
void check_if_gpu_lock_file_clear();
void check_if_gpu_lock_file_clear(const GpuFiles& files);

// Process ids of every descendant of `pid`, children first (breadth first);
// empty when `pid` does not run.
std::vector<long> descendant_pids(long pid);

}  // namespace vennelcore::gpu

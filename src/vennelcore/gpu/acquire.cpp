// Acquisition of GPU slots: the locked attempt and the retry loop around it.
#include "vennelcore/gpu/acquire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/inventory.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::gpu {

using core::pyformat;

namespace {

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void print_line(const std::string& text) {
  system::write_all(1, text + "\n");
}

void touch_marker(const std::string& dir, const char* name) {
  const std::string path = config::join_data_path(dir, name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
  if (fd >= 0) {
    ::futimens(fd, nullptr);
    ::close(fd);
  }
}

std::string acquire_mark() {
  const auto& cfg = config::config();
  return cfg.contains("acquire_mark") ? core::py_str(cfg.get("acquire_mark")) : std::string("!");
}

GpuCountInputs counts_for(const GpuFiles& files) {
  return live_count_inputs(files.ngpus_vis);
}

std::mt19937& shuffler() {
  thread_local std::mt19937 g{std::random_device{}()};
  return g;
}

std::string random_experiment_id() {
  return logging::uuid4_text().substr(0, 6);
}

}  // namespace

AcquireGPUs::AcquireGPUs(const AcquireOptions& options) : AcquireGPUs(options, GpuFiles::from_load_time()) {}

AcquireGPUs::AcquireGPUs(const AcquireOptions& options, GpuFiles files) : files_(std::move(files)) {
  n_gpu_ = options.n_gpu.value_or(1);
  pid_ = ::getpid();
  const GpuCountInputs counts = counts_for(files_);
  if (num_gpus_per_model(counts) == 0 || options.n_gpu == 0) {
    start_id_raw_ = gpu_id(counts);
    gpu_id_list_ = {*start_id_raw_};
    key_list_ = {{.experiment_id = options.experiment_id.value_or(""), .pid = pid_}};
    return;
  }
  try {
    acquire_loop(options);
  } catch (...) {
    release_taken_after_failure();
    throw;
  }
}

int AcquireGPUs::start_id() const {
  if (gpu_id_list_.empty()) throw RuntimeError(std::string(messages::kStartIdEmpty));
  return *std::min_element(gpu_id_list_.begin(), gpu_id_list_.end());
}

int AcquireGPUs::window_gpu(int k, int table_len) const {
  const GpuCountInputs counts = counts_for(files_);
  const int g = gpu_id(counts);
  const int e = num_gpus_per_experiment(counts);
  if (e == 0) throw RuntimeError(std::string(messages::kNoExperimentGpus));
  const int idx = (g + (k % e)) % table_len;
  return idx < 0 ? idx + table_len : idx;
}

void AcquireGPUs::take_slot(UsageTable& users, PastUsageTable& past, int act_idx, bool free_pass) {
  const UserEntry own{.experiment_id = experiment_id_, .pid = pid_};
  if (start_id_raw_ == -1) start_id_raw_ = act_idx;
  users[static_cast<std::size_t>(act_idx)] = own;
  if (free_pass) {
    auto& slot = past[static_cast<std::size_t>(act_idx)];
    if (!slot) slot.emplace();
    slot->push_back(own);
  }
  logging::print_debug(pyformat(free_pass ? messages::kAcquiredFree : messages::kAcquiredPid,
                                ids_text(std::vector<int>{act_idx}), table_text(users),
                                wall_now() - gpu_acquire_trial_start_));
  gpu_id_list_.push_back(act_idx);
  key_list_.push_back(own);
}

AcquireGPUs::Attempt AcquireGPUs::locked_attempt(bool sharing, int n_requested) {
  auto lock = GpuLock::acquire(files_.lock_file, 0.1);
  if (!lock) return Attempt::LockTimeout;
  const auto& cfg = config::config();
  const int n = files_.ngpus_vis;
  if (!std::filesystem::exists(files_.usage_file)) init_lock_file(files_.usage_file, 1, "", n);
  if (!std::filesystem::exists(files_.past_usage_file)) init_lock_file(files_.past_usage_file, 2, "", n);

  UsageTable users;
  try {
    users = load_usage_table(files_.usage_file);
    if (users.empty()) throw AssertionError(std::string(messages::kEmptyTable));
  } catch (const Exception& e) {
    logging::print_debug(pyformat(messages::kUsersException, e.py_str()));
    init_lock_file(files_.usage_file, 3, e.py_str(), n);
    users = load_usage_table(files_.usage_file);
    if (cfg.get_bool("hard_asserts")) throw;
  }
  PastUsageTable past;
  try {
    past = load_past_usage_table(files_.past_usage_file);
    if (past.empty()) throw AssertionError(std::string(messages::kEmptyPastTable));
  } catch (const Exception& e) {
    logging::print_debug(pyformat(messages::kPastUsersException, e.py_str()));
    init_lock_file(files_.past_usage_file, 4, e.py_str(), n);
    past = load_past_usage_table(files_.past_usage_file);
    if (cfg.get_bool("hard_asserts")) throw;
  }
  if (users.size() != past.size()) {
    init_lock_file(files_.usage_file, 5, "", n);
    users = load_usage_table(files_.usage_file);
    init_lock_file(files_.past_usage_file, 6, "", n);
    past = load_past_usage_table(files_.past_usage_file);
  }
  remove_zombies_once_have_lock(users, files_);
  save_usage_table(users, files_.usage_file);

  const UserEntry own{.experiment_id = experiment_id_, .pid = pid_};
  auto taken = [&] { return static_cast<int>(gpu_id_list_.size()); };
  bool modified = false;
  bool wait_for_same_pid_slot = false;
  auto positions = [&](std::size_t len) {
    std::vector<int> k(len);
    for (std::size_t i = 0; i < len; ++i) k[i] = static_cast<int>(i);
    if (sharing) std::shuffle(k.begin(), k.end(), shuffler());
    return k;
  };
  const int table_len = static_cast<int>(users.size());
  if (n_requested <= 1) {
    for (int k : positions(past.size())) {
      const int act = window_gpu(k, table_len);
      const auto& hist = past[static_cast<std::size_t>(act)];
      const bool handed_before =
          hist && std::any_of(hist->begin(), hist->end(), [&](const UserEntry& e) { return e.pid == pid_; });
      if (handed_before && taken() < n_gpu_) {
        wait_for_same_pid_slot = true;
        const auto& slot = users[static_cast<std::size_t>(act)];
        if ((sharing || !slot || *slot == own) && taken() < n_gpu_) {
          take_slot(users, past, act, false);
          modified = true;
        }
      }
    }
  }
  if (!wait_for_same_pid_slot) {
    for (int k : positions(users.size())) {
      const int act = window_gpu(k, table_len);
      if (std::find(gpu_id_list_.begin(), gpu_id_list_.end(), act) != gpu_id_list_.end()) continue;
      if ((sharing || !users[static_cast<std::size_t>(act)]) && taken() < n_gpu_) {
        take_slot(users, past, act, true);
        modified = true;
      }
    }
  }
  if (modified) {
    save_usage_table(users, files_.usage_file);
    save_past_usage_table(past, files_.past_usage_file);
  }
  return Attempt::Done;
}

void AcquireGPUs::periodic_check(int& where, int& lock_timeout, std::string& expt, bool& timed_out) {
  where = 1;
  auto lock = GpuLock::acquire(files_.lock_file, 0.1);
  if (!lock) {
    where = 12;
    ++lock_timeout;
    system::set_proctitle(acquire_mark() + proctitle_ +
                          pyformat(messages::kTitleCheckTimeout, "AcquireGPUs",
                                   static_cast<long>(gpu_id_list_.size()), lock_timeout));
    if (lock_timeout % 10 == 0) logging::print_debug(std::string(messages::kWaiting2Lock));
    timed_out = true;
    return;
  }
  where = 2;
  try {
    UsageTable users = load_usage_table(files_.usage_file);
    remove_zombies_once_have_lock(users, files_);
    save_usage_table(users, files_.usage_file);
    report_window_holders(users);
    where = 10;
    save_usage_table(users, files_.usage_file);
  } catch (const Exception& e) {
    where = 11;
    expt = e.py_str();
    print_line(pyformat(messages::kAcquireException, e.py_str()));
    print_line(std::string(messages::kMustReinit));
    touch_marker(files_.data_dir, "AcquireGPUs.failed.initlock");
    init_lock_file(files_.usage_file, 8, e.py_str(), files_.ngpus_vis);
  }
}

// Who holds the experiment's window, in window order up to its first free
// slot: what a wait that goes on is waiting for. Frees nothing: the zombie
// removal just before has freed every slot whose holder is gone, and a
// running holder's slot is its own until it lets go.
void AcquireGPUs::report_window_holders(const UsageTable& users) const {
  if (users.empty()) return;
  try {
    const std::vector<long> running = running_pids();
    const int len = static_cast<int>(users.size());
    for (int k = 0; k < len; ++k) {
      const int act = window_gpu(k, len);
      const auto& slot = users[static_cast<std::size_t>(act)];
      if (!slot) break;
      const bool runs = std::find(running.begin(), running.end(), slot->pid) != running.end();
      logging::print_debug(pyformat(messages::kWindowHolder, act, entry_text(slot), runs,
                                    slot->experiment_id == experiment_id_));
    }
  } catch (const std::exception&) {
    // Only a report: a window that cannot be walked now changes nothing.
  }
}

void AcquireGPUs::acquire_loop(const AcquireOptions& options) {
  const auto& cfg = config::config();
  const double bytes_per_element = cfg.get_string("data_precision") == "float32" ? 4 : 8;
  const double lock_data_size = cfg.get_double("gpu_lock_data_size");
  auto shape_bytes = [&](const std::pair<std::int64_t, std::int64_t>& s) {
    return static_cast<double>(s.first * s.second) * bytes_per_element;
  };
  datasize_ = options.train_shape ? shape_bytes(*options.train_shape) : lock_data_size;
  if (options.valid_shape) datasize_ += shape_bytes(*options.valid_shape);
  data_frac_ = datasize_ / std::max(1.0, lock_data_size);
  gpu_acquire_trial_delay_ =
      std::max(cfg.get_double("gpu_lock_min_delay"), cfg.get_double("gpu_lock_delay") * data_frac_);
  gpu_acquire_trial_start_ = wall_now();
  proctitle_ = system::get_proctitle();
  system::set_proctitle(acquire_mark() + proctitle_ + "AcquireGPUs");
  logging::show_process_level();

  experiment_id_ = options.experiment_id ? *options.experiment_id : random_experiment_id();
  const int n_requested = options.n_gpu.value_or(1);
  const double safety = cfg.get_double("gpu_lock_safety_factor");

  int counter = 0, counter_none = 0, lock_timeout = 0, where = 0;
  std::string expt = "None";
  while (static_cast<int>(gpu_id_list_.size()) < n_gpu_) {
    const double current_time = wall_now();
    get_without_lock_ = false;
    if (options.relax_lock && current_time - gpu_acquire_trial_start_ >= gpu_acquire_trial_delay_ &&
        data_frac_ <= 1.0) {
      const Value frees = get_gpus_free_memory();
      if (frees.is_list() && !frees.empty()) {
        double smallest = frees.at(0).as_double();
        for (const Value& f : frees.as_list()) smallest = std::min(smallest, f.as_double());
        if (smallest > datasize_ * safety) get_without_lock_ = true;
      }
    }
    if (locked_attempt(get_without_lock_, n_requested) == Attempt::LockTimeout) {
      expt = std::string(messages::kLockTimeout);
      ++lock_timeout;
      system::set_proctitle(acquire_mark() + proctitle_ +
                            pyformat(messages::kTitleLockTimeout, "AcquireGPUs",
                                     static_cast<long>(gpu_id_list_.size()), lock_timeout, expt));
      if (lock_timeout % 10 == 0) logging::print_debug(pyformat(messages::kWaitingLock, expt));
    }
    if (static_cast<int>(gpu_id_list_.size()) >= n_gpu_) break;
    ++counter;
    if (counter % 20 == 0) {
      system::set_proctitle(acquire_mark() + proctitle_ +
                            pyformat(messages::kTitleProgress, "AcquireGPUs",
                                     static_cast<long>(gpu_id_list_.size()), n_gpu_, counter, expt, where));
      where = -1;
    }
    if (counter > 100) {
      try {
        // Only a table of no slots counts as "all free" here: resetting a
        // table whose slots merely look free would drop holders that took
        // theirs meanwhile.
        if (load_usage_table(files_.usage_file).empty()) ++counter_none;
      } catch (const Exception& e) {
        expt = e.py_str();
      }
    }
    if (counter_none > 100) {
      print_line(std::string(messages::kAllNone));
      touch_marker(files_.data_dir, "AcquireGPUs.failed.reinitlock");
      // Under the lock like every other writer of the table.
      if (auto lock = GpuLock::acquire(files_.lock_file, 1.0)) {
        init_lock_file(files_.usage_file, 7, "", files_.ngpus_vis);
      }
    }
    if (counter % 20 == 0) {
      bool timed_out = false;
      periodic_check(where, lock_timeout, expt, timed_out);
      if (timed_out) continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  system::set_proctitle(proctitle_);
}

void AcquireGPUs::release_taken_after_failure() noexcept {
  if (gpu_id_list_.empty()) return;
  try {
    get_without_lock_ = true;  // free what still holds our entry, leave the rest
    delete_();
  } catch (...) {
  }
}

}  // namespace vennelcore::gpu

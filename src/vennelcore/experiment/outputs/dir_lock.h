#pragma once
// One run at a time in an experiment directory: an exclusive `flock` on its
// lock file, taken before the run writes or removes anything there and held
// for the run's life. The kernel drops the lock when the holding process
// ends, however it ends, so a crashed run never bars the next one. Worker
// processes do not inherit it: they are the driver's children and end with
// it, and one that outlived it must not keep the directory taken.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vennelcore::experiment {

class ExperimentDirLock {
  // Only `take` makes one.
  struct Key {
    explicit Key() = default;
  };

 public:
  // Takes the existing directory `tmp_dir` for the run of `experiment_id`
  // (recorded in the lock file, with this process's id, for a refused run
  // to name). FileExistsError naming the running experiment when another run
  // holds it; the error of the open when the directory is missing.
  static std::shared_ptr<const ExperimentDirLock> take(const std::string& tmp_dir,
                                                       const std::string& experiment_id);

  ExperimentDirLock(Key, int fd, dev_t dev, ino_t ino) : fd_(fd), dev_(dev), ino_(ino) {}
  ExperimentDirLock(const ExperimentDirLock&) = delete;
  ExperimentDirLock& operator=(const ExperimentDirLock&) = delete;
  ~ExperimentDirLock();

  // Whether this is the hold on `tmp_dir` (the same directory, however named).
  bool holds(const std::string& tmp_dir) const;

  // Whether a run holds `tmp_dir` now; none when the directory has no lock
  // file (no run of this engine took it). Takes nothing itself.
  static std::optional<bool> held(const std::string& tmp_dir);

 private:
  int fd_;
  dev_t dev_;
  ino_t ino_;
};

// What a run of the directory that died left in the run's own directory
// `tmp_dir`, which `lock` holds: its half-written and scratch files
// ("*.tmp.*"), the pools' own folders ("pool_diagnostics_*") and the health
// pings' data files ("ping_fork_*", "server_health_fork_*") directly in it
// (its scratch files are named by fold and individual alone, so this run
// would take them for its own). Nothing when the directory holds a finished
// experiment, whose end removed its scratch files already. Best effort: what
// cannot be looked at or removed stays. The entries removed.
// AssertionError when `lock` is not the hold on `tmp_dir`.
std::size_t sweep_own_dead_run(const ExperimentDirLock& lock, const std::string& tmp_dir);

}  // namespace vennelcore::experiment

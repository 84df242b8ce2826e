#pragma once
// The process-wide generators: the one NumPy's module-level functions draw
// from and the one behind Python's module-level `random` functions. Each
// pooled task seeds both at its start (in a worker process and in the
// in-process pool alike), and the in-process pool snapshots them before a
// task and restores them after, so a task leaves the caller's streams as it
// found them.
//
// Thread-safety: these generators belong to the process. seed, snapshot and
// restore take a mutex so that they see or install a consistent pair; the
// draws themselves (through numpy() and python()) are not guarded, as in the
// system being reproduced a task runs its draws on one thread. Code that
// draws from several threads must bring its own generator.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/rng_python.h"

namespace vennelcore::core {

struct ProcessRngState {
  RandomStateState numpy;
  PyRandomState python;

  bool operator==(const ProcessRngState&) const = default;
};

class ProcessRng {
 public:
  // The one instance of the process; built on first use (no static
  // initialiser does work), seeded with 0 until someone seeds it.
  static ProcessRng& instance();

  ProcessRng() = default;
  ProcessRng(const ProcessRng&) = delete;
  ProcessRng& operator=(const ProcessRng&) = delete;

  // Seeds both generators with the same seed. NumPy's seed must be in
  // [0, 2**32 - 1] (a ValueError otherwise, and then neither is changed).
  // The states a seed gives are kept for the seeds of late (a few hundred):
  // a seed given again installs its kept states, which costs far less than
  // seeding, and leaves the generators as seeding would.
  void seed(std::int64_t seed_value);

  RandomState& numpy() noexcept { return numpy_; }
  PyRandom& python() noexcept { return python_; }

  ProcessRngState snapshot() const;
  void restore(const ProcessRngState& state);
  // Hands `look` the NumPy generator as it stands, under the lock snapshot
  // takes, without copying its state.
  template <class Look>
  decltype(auto) look_at_numpy(Look&& look) const {
    std::lock_guard lock(mutex_);
    return look(static_cast<const RandomState&>(numpy_));
  }

 private:
  mutable std::mutex mutex_;
  RandomState numpy_;
  PyRandom python_;
  // A seed's states, their keys shared with the generators that install
  // them (never copied), and the regeneration of its NumPy key (every seed
  // leaves all its words drawn, and a task draws a few after seeding).
  struct Seeded {
    std::shared_ptr<const Mt19937::Key> numpy_key;
    int numpy_pos = Mt19937::kStateSize;
    bool has_gauss = false;
    double cached_gaussian = 0.0;
    std::shared_ptr<const Mt19937::Key> numpy_next;
    std::shared_ptr<const Mt19937::Key> python_key;
    int python_pos = Mt19937::kStateSize;
    std::optional<double> gauss_next;
  };
  std::unordered_map<std::int64_t, Seeded> seeded_;
};

// Shorthands for the process-wide instance.
inline ProcessRng& process_rng() {
  return ProcessRng::instance();
}

// Snapshots the process generators on entry and restores them on leaving,
// whether the scope ends normally or by an error.
class ProcessRngGuard {
 public:
  explicit ProcessRngGuard(ProcessRng& rng = ProcessRng::instance()) : rng_(rng), saved_(rng.snapshot()) {}
  ~ProcessRngGuard() { rng_.restore(saved_); }
  ProcessRngGuard(const ProcessRngGuard&) = delete;
  ProcessRngGuard& operator=(const ProcessRngGuard&) = delete;

 private:
  ProcessRng& rng_;
  ProcessRngState saved_;
};

}  // namespace vennelcore::core

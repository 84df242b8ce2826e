/*
 * Answers questions about GPUs, free memory and usable model libraries through replaceable hooks
 * kept in one mutex-guarded object. A getter copies its hook under the lock, then calls the copy
 * or falls back to the default. The library flags are stored values instead, except that have_tf
 * may be settled late by a probe, which library_flags runs when needed.
 */
#include "vennelcore/models/base/seams.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::models {

namespace {

constexpr std::array<std::string_view, 7> kAllowedBoosters = {"gbtree",     "gblinear", "dart", "lightgbm",
                                                              "tensorflow", "rulefit",  "ftrl"};

struct Hooks {
  std::mutex mu;
  NumGpusPerModelFn num_gpus;
  GpuIdFn gpu_id;
  AvailableMemoryFn memory;
  LibraryFlags flags;
  // Answers whether the network library can be used; asked on the first
  // read of the flags that may need it, and then kept.
  std::function<std::optional<bool>()> tf_probe;
  // True once have_tf is settled, by a probe's answer or by a changed flag; from then on
  // library_flags returns the stored flags without asking.
  bool tf_known = false;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

// The name check needs both a named booster and a non-null setting; without either, an unknown
// name also gets 0.
std::int64_t default_num_gpus(const std::optional<std::string>& booster) {
  if (booster && !config::config().get("num_gpus_per_model").is_null() &&
      std::find(kAllowedBoosters.begin(), kAllowedBoosters.end(), *booster) == kAllowedBoosters.end()) {
    Value::List names;
    for (const std::string_view b : kAllowedBoosters) names.emplace_back(b);
    throw AssertionError(pyformat(messages::kBoosterNotAllowed, Value(*booster), Value::list(names)));
  }
  return 0;
}

// Returns a copy so that the caller runs the hook unlocked. The mutex is not recursive, so a hook
// run under it could not call a setter or another getter here.
template <class F>
F current(F Hooks::*member) {
  std::lock_guard lock(hooks().mu);
  return hooks().*member;
}

}  // namespace

std::int64_t get_num_gpus_per_model(const std::optional<std::string>& booster) {
  const NumGpusPerModelFn fn = current(&Hooks::num_gpus);
  return fn ? fn(booster) : default_num_gpus(booster);
}

std::int64_t get_gpu_id() {
  const GpuIdFn fn = current(&Hooks::gpu_id);
  return fn ? fn() : 0;
}

std::uint64_t available_memory() {
  const AvailableMemoryFn fn = current(&Hooks::memory);
  return fn ? fn() : system::procfs::mem_available();
}

void set_num_gpus_per_model_hook(NumGpusPerModelFn fn) {
  std::lock_guard lock(hooks().mu);
  hooks().num_gpus = std::move(fn);
}

void set_gpu_id_hook(GpuIdFn fn) {
  std::lock_guard lock(hooks().mu);
  hooks().gpu_id = std::move(fn);
}

void set_available_memory_hook(AvailableMemoryFn fn) {
  std::lock_guard lock(hooks().mu);
  hooks().memory = std::move(fn);
}

LibraryFlags library_flags() {
  std::function<std::optional<bool>()> probe;
  {
    std::lock_guard lock(hooks().mu);
    if (hooks().tf_known || !hooks().tf_probe) return hooks().flags;
    probe = hooks().tf_probe;
  }
  // The probe may start a worker: it runs outside the lock.
  const std::optional<bool> have = probe();
  std::lock_guard lock(hooks().mu);
  // Two threads can run the probe at once, so tf_known is tested again and the first answer stays.
  // An empty answer changes nothing, and the next call asks again.
  if (have && !hooks().tf_known) {
    hooks().flags.have_tf = *have;
    hooks().tf_known = true;
  }
  return hooks().flags;
}

void set_library_flags(const LibraryFlags& flags) {
  std::lock_guard lock(hooks().mu);
  // A family that sets its own flag leaves the network probe alone.
  if (flags.have_tf != hooks().flags.have_tf) hooks().tf_known = true;
  hooks().flags = flags;
}

void set_network_probe(std::function<std::optional<bool>()> probe) {
  std::lock_guard lock(hooks().mu);
  hooks().tf_probe = std::move(probe);
  // A new probe is asked even if an earlier one had answered; until it does, the stored have_tf
  // remains.
  hooks().tf_known = false;
}

void setup_models_module(const LibraryFlags& flags) {
  set_library_flags(flags);
  // The last argument makes setenv replace a value already in the environment. Changing the
  // environment while other threads read it is undefined, so this belongs before any threads
  // start.
  if (flags.have_tf)
    ::setenv("TF_CPP_MIN_LOG_LEVEL", config::config().get("debug_print").truthy() ? "0" : "3", 1);
}

}  // namespace vennelcore::models

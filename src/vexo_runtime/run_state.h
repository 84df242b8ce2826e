#pragma once
// What one run carries through its steps and nested pipelines.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexo_runtime {

struct RunOptions;

// What the kernels build from the archive (a parsed nested pipeline, a
// vocabulary, a matrix, a booster), kept by step from one batch of
// a run to the next, so that a batch costs its rows, not the pipeline's
// loading. The row blocks of a batch run side by side share it: each value
// is made once, by the first block to reach its step, and read by all.
struct RunCache {
  struct Slot {
    std::once_flag made;
    std::shared_ptr<void> value;
  };
  std::mutex lock;  // guards the map, not the values
  std::unordered_map<const void*, std::shared_ptr<Slot>> by_step;
};

struct RunState {
  const RunOptions* options = nullptr;
  // The entries of the pipelines being run, outermost first.
  std::vector<std::string> stack;
  // The input row of the batch's first row.
  std::size_t first_row = 0;
  RunCache* cache = nullptr;
};

// The value cached for `key` (a step's StepContext::key), made by `make` on
// first use.
// A failed `make` leaves the slot to be made again by the next caller.
template <class T, class Make>
const T& cached(RunState& run, const void* key, Make&& make) {
  std::shared_ptr<RunCache::Slot> slot;
  {
    const std::lock_guard guard(run.cache->lock);
    std::shared_ptr<RunCache::Slot>& s = run.cache->by_step[key];
    if (!s) s = std::make_shared<RunCache::Slot>();
    slot = s;
  }
  std::call_once(slot->made, [&] { slot->value = std::make_shared<T>(make()); });
  return *static_cast<const T*>(slot->value.get());
}


}  // namespace vexo_runtime

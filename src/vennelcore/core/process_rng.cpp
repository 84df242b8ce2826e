#include "vennelcore/core/process_rng.h"

namespace vennelcore::core {

ProcessRng& ProcessRng::instance() {
  static ProcessRng rng;
  return rng;
}

void ProcessRng::seed(std::int64_t seed_value) {
  std::lock_guard lock(mutex_);
  // NumPy validates the seed; seed it first so a bad seed changes nothing.
  numpy_.seed(seed_value);
  python_.seed(seed_value);
}

ProcessRngState ProcessRng::snapshot() const {
  std::lock_guard lock(mutex_);
  return ProcessRngState{numpy_.get_state(), python_.getstate()};
}

void ProcessRng::restore(const ProcessRngState& state) {
  std::lock_guard lock(mutex_);
  numpy_.set_state(state.numpy);
  python_.setstate(state.python);
}

}  // namespace vennelcore::core

#include "vennelcore/core/process_rng.h"

#include "vennelcore/core/thread_rng.h"

namespace vennelcore::core {

namespace {

// The generators of the calling thread's ThreadOwnRng scope, if any.
thread_local ProcessRng* t_own = nullptr;

// Seeds whose states are kept; all are dropped when one more comes.
constexpr std::size_t kKeptSeeds = 512;

}  // namespace

ProcessRng& ProcessRng::instance() {
  if (t_own) return *t_own;
  static ProcessRng rng;
  return rng;
}

ThreadOwnRng::ThreadOwnRng(const ProcessRngState& start) : outer_(t_own) {
  own_.restore(start);
  t_own = &own_;
}

ThreadOwnRng::~ThreadOwnRng() {
  t_own = outer_;
}

void ProcessRng::seed(std::int64_t seed_value) {
  std::lock_guard lock(mutex_);
  if (const auto kept = seeded_.find(seed_value); kept != seeded_.end()) {
    const Seeded& k = kept->second;
    numpy_.set_state_shared(k.numpy_key, k.numpy_pos, k.has_gauss, k.cached_gaussian, k.numpy_next);
    python_.setstate_shared(k.python_key, k.python_pos, k.gauss_next);
    return;
  }
  // NumPy validates the seed; seed it first so a bad seed changes nothing.
  numpy_.seed(seed_value);
  python_.seed(seed_value);
  if (seeded_.size() >= kKeptSeeds) seeded_.clear();
  const RandomStateState n = numpy_.get_state();
  const PyRandomState p = python_.getstate();
  Seeded kept{.numpy_key = std::make_shared<const Mt19937::Key>(n.key),
              .numpy_pos = n.pos,
              .has_gauss = n.has_gauss,
              .cached_gaussian = n.cached_gaussian,
              .numpy_next = nullptr,
              .python_key = std::make_shared<const Mt19937::Key>(p.key),
              .python_pos = p.pos,
              .gauss_next = p.gauss_next};
  if (kept.numpy_pos == Mt19937::kStateSize)
    kept.numpy_next = std::make_shared<const Mt19937::Key>(Mt19937::regenerated(*kept.numpy_key));
  seeded_.emplace(seed_value, std::move(kept));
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

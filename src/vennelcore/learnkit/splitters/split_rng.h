// The generator a splitter draws from: its own when seeded, else the
// process's NumPy generator (what an unseeded splitter uses).
#pragma once

#include <cstdint>
#include <optional>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::learnkit {

class SplitRng {
 public:
  explicit SplitRng(const std::optional<std::int64_t>& seed) {
    if (seed) own_.emplace(*seed);
  }
  core::RandomState& get() { return own_ ? *own_ : core::process_rng().numpy(); }

 private:
  std::optional<core::RandomState> own_;
};

}  // namespace vennelcore::learnkit

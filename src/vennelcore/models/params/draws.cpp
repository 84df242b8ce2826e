/*
 * Feeds the parameter policy from the two process-wide generators through one shared object
 * without state of its own, so its draws advance the same sequences as any other user of those
 * generators.
 */
#include "vennelcore/models/params/draws.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"

namespace vennelcore::models {

namespace {

class ProcessParamRandom final : public ParamRandom {
 public:
  std::int64_t numeric_choice(std::int64_t n) override {
    return core::process_rng().numpy().choice(n, 1).front();
  }
  std::vector<std::int64_t> numeric_permutation(std::int64_t n) override {
    return core::process_rng().numpy().permutation(n);
  }
  std::int64_t general_choice(std::int64_t n) override {
    // Tested before the cast, where a negative n would wrap to a huge unsigned range.
    if (n <= 0) throw IndexError("Cannot choose from an empty sequence");
    return static_cast<std::int64_t>(core::process_rng().python().randbelow(static_cast<std::uint64_t>(n)));
  }
  double general_random() override { return core::process_rng().python().random(); }
};

}  // namespace

ParamRandom& process_param_random() {
  static ProcessParamRandom r;
  return r;
}

}  // namespace vennelcore::models

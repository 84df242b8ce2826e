#pragma once
// The random draws of the parameter policy, behind one small interface so
// that a test can record their sequence. The process implementation draws
// from the process-wide generators: the NumPy one ("numeric") for value
// picks and permutations, Python's `random` ("general") for uniform choices
// from lists and coins.

#include <cstdint>
#include <vector>

namespace vennelcore::models {

class ParamRandom {
 public:
  virtual ~ParamRandom() = default;
  // One position of 0..n-1 as `np.random.choice(n, 1)` draws it.
  virtual std::int64_t numeric_choice(std::int64_t n) = 0;
  // `np.random.permutation(n)`.
  virtual std::vector<std::int64_t> numeric_permutation(std::int64_t n) = 0;
  // The position `random.choice` takes in a sequence of n.
  virtual std::int64_t general_choice(std::int64_t n) = 0;
  // `random.random()`.
  virtual double general_random() = 0;
};

// Draws from the process generators (core::process_rng()).
ParamRandom& process_param_random();

}  // namespace vennelcore::models

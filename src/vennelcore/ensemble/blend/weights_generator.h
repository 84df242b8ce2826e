#pragma once
// The candidate weight vectors of one hill climb. Pass i (of n_iter) visits
// the base models in the order scikit-learn's `shuffle` gives with the
// random state (seed * n_iter + i) mod (2^32 - 1); for each model c it offers
// the accepted vector with entry c set to (j + 1) * increment, j = 0 ..
// rounds - 1, and a true verdict makes that value the accepted one.
//
//   WeightsGenerator g = blender.weights_generator(seed);
//   for (auto* w = g.next(); w; w = g.next(improved)) improved = evaluate(*w);

#include <cstdint>
#include <optional>
#include <vector>

namespace vennelcore::ensemble {

// The hill climb's step and step count for a blender's precision: 0.2 x 5
// up to precision 1, 0.1 x 10 at 2, 0.0625 x 16 above.
struct ClimbSteps {
  double increment;
  std::int64_t rounds;
};
ClimbSteps climb_steps(double precision);

class WeightsGenerator {
 public:
  WeightsGenerator(std::int64_t seed, std::int64_t n_models, std::int64_t n_iter, std::int64_t rounds,
                   double increment);

  // The first advance takes no verdict; every later one the verdict on the
  // previous candidate. Returns the working vector itself (the next advance
  // overwrites it), or nullptr once the verdict on the last candidate is in.
  const std::vector<double>* next(std::optional<bool> improved = std::nullopt);

  // The random state of pass `pass` for `seed`.
  static std::int64_t pass_random_state(std::int64_t seed, std::int64_t n_iter, std::int64_t pass);

 private:
  void start_model();
  bool advance_position();

  std::int64_t seed_;
  std::int64_t n_models_;
  std::int64_t n_iter_;
  std::int64_t rounds_;
  double increment_;
  std::vector<double> accepted_;
  std::vector<double> temp_;
  std::vector<std::int64_t> order_;
  std::int64_t pass_ = 0;
  std::int64_t model_pos_ = 0;
  std::int64_t step_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace vennelcore::ensemble

/*
 * Drives one coordinate search as a state machine over pass, model and step, in which next first
 * settles the previous candidate and then offers another. accepted_ holds the values that won a
 * true verdict and temp_ the vector being tried, so a rejected value vanishes when start_model
 * copies accepted_ over temp_.
 */
#include "vennelcore/ensemble/blend/weights_generator.h"

#include <algorithm>

#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::ensemble {

ClimbSteps climb_steps(double precision) {
  if (precision <= 1) return {.increment = 0.2, .rounds = 5};
  if (precision == 2) return {.increment = 0.1, .rounds = 10};
  return {.increment = 0.0625, .rounds = 16};
}

// A negative n_models is raised to 0 first, as the cast to size_t would otherwise ask for a huge
// vector.
WeightsGenerator::WeightsGenerator(std::int64_t seed, std::int64_t n_models, std::int64_t n_iter,
                                   std::int64_t rounds, double increment)
    : seed_(seed),
      n_models_(n_models),
      n_iter_(n_iter),
      rounds_(rounds),
      increment_(increment),
      accepted_(static_cast<std::size_t>(std::max<std::int64_t>(n_models, 0)), 0.0) {}

// Seed 1 with 5 passes gives 1 * 5 + 2 = 7 for pass 2. The % operator keeps the dividend's sign,
// so -5 is shifted to 4294967290.
std::int64_t WeightsGenerator::pass_random_state(std::int64_t seed, std::int64_t n_iter, std::int64_t pass) {
  constexpr std::int64_t kModulus = 4294967295;  // 2^32 - 1
  const std::int64_t r = (seed * n_iter + pass) % kModulus;
  return r < 0 ? r + kModulus : r;
}

void WeightsGenerator::start_model() {
  if (model_pos_ == 0) {
    // A pass begins: its own model order.
    order_.resize(static_cast<std::size_t>(n_models_));
    for (std::int64_t i = 0; i < n_models_; ++i) order_[static_cast<std::size_t>(i)] = i;
    core::RandomState rng(pass_random_state(seed_, n_iter_, pass_));
    rng.shuffle(order_);
  }
  temp_ = accepted_;
}

// Moves to the next (pass, model, step); false when none is left.
bool WeightsGenerator::advance_position() {
  if (++step_ < rounds_) return true;
  step_ = 0;
  if (++model_pos_ < n_models_) {
    start_model();
    return true;
  }
  model_pos_ = 0;
  if (++pass_ < n_iter_) {
    start_model();
    return true;
  }
  return false;
}

const std::vector<double>* WeightsGenerator::next(std::optional<bool> improved) {
  if (finished_) return nullptr;
  if (!started_) {
    started_ = true;
    if (n_iter_ <= 0 || n_models_ <= 0 || rounds_ <= 0) {
      finished_ = true;
      return nullptr;
    }
    start_model();
  } else {
    const auto c = static_cast<std::size_t>(order_[static_cast<std::size_t>(model_pos_)]);
    // The verdict belongs to the position held before advance_position moves on, and a missing one
    // counts as a rejection.
    if (improved.value_or(false)) accepted_[c] = temp_[c];
    if (!advance_position()) {
      finished_ = true;
      return nullptr;
    }
  }
  const auto c = static_cast<std::size_t>(order_[static_cast<std::size_t>(model_pos_)]);
  // Steps start at one increment, not at 0: 5 rounds of 0.2 offer 0.2, 0.4 and so on up to 1.0.
  temp_[c] = static_cast<double>(step_ + 1) * increment_;
  return &temp_;
}

}  // namespace vennelcore::ensemble

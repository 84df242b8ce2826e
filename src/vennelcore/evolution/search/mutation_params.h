#pragma once
// Mutation settings of the feature search from the accuracy knob, and the
// default factor of the tuning populations.

#include <cstdint>
#include <optional>
#include <utility>

namespace vennelcore::evolution {

struct MutationParams {
  std::int64_t max_mutation_rate = 1;
  std::int64_t do_extra_mutation = 0;
  bool add_frankenstein = false;
  std::int64_t frankenstein_every_iter = 5;
  std::int64_t num_indivs_per_epoch = 1;  // new individuals one iteration creates

  bool operator==(const MutationParams&) const = default;
};

// Reads `mutation_rate` and `extra_mutation_level` (-1: from accuracy).
MutationParams get_mutation_params(int accuracy, std::int64_t num_individuals);

// 1 to 4; AssertionError without text when `train_shape` is missing.
std::int64_t get_default_factor(int accuracy,
                                const std::optional<std::pair<std::int64_t, std::int64_t>>& train_shape);

}  // namespace vennelcore::evolution

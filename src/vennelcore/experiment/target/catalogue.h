#pragma once
// The catalogue of target-transform kinds and the choice of the candidates
// that the target-transform tuning tries.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/experiment/target/transform.h"

namespace vennelcore::experiment {

struct TargetMapEntry {
  std::string_view name;
  int interpretability;
  int interpretability_min;
  bool vexo;
  bool forward_export;
  // A new, unfitted object of the kind, built without arguments.
  TargetTransformerPtr (*make)();
};

// Every kind, in catalogue order (identity, unit box, log, square, square
// root, double square root, inverse, Anscombe, logit, sigmoid).
std::span<const TargetMapEntry> target_map_catalogue();
const TargetMapEntry& target_map(std::string_view name);

struct TargetMaps {
  std::vector<const TargetMapEntry*> candidates_restricted;
  std::optional<std::size_t> unit_box_id;
};

// The candidate kinds for an interpretability setting: all ten with an
// unlimited target range, unit box / log / logit / sigmoid without, unit box
// alone when tuning is off (a null `auto_tune_target_transform` counts as
// on), each kept while interpretability_min <= interpretability <=
// the kind's bound. TypeError when `interpretability` is not given.
TargetMaps get_targetmaps(bool unlimited_range = true, std::optional<int> interpretability = std::nullopt,
                          std::optional<bool> auto_tune_target_transform = std::nullopt);

}  // namespace vennelcore::experiment

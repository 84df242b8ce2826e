#pragma once
// The scorer a blender rates its candidate blends with, and whether it is
// handed the class labels. Registry scorers are saved by their key and found
// again on loading; a scorer from outside the registry cannot be saved.

#include <string>
#include <string_view>

#include "vennelcore/metrics/scorer.h"

namespace vennelcore::ensemble {

struct BlendScorer {
  metrics::ScorerFn fn = nullptr;
  bool takes_labels = false;
  // The scorer function's own name ("def_auc").
  std::string name;
  // Its registry key ("AUC"); empty for a scorer outside the registry.
  std::string key;

  // The registry's entry; KeyError for an unknown key.
  static BlendScorer from_key(std::string_view key);
  bool operator==(const BlendScorer& other) const {
    return fn == other.fn && takes_labels == other.takes_labels;
  }
};

}  // namespace vennelcore::ensemble

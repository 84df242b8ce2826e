/*
 * Builds a blender's scorer from its registry entry, deriving the function name from the entry's
 * key.
 */
#include "vennelcore/ensemble/blend/scorer.h"

#include <cctype>

#include "vennelcore/metrics/registry.h"

namespace vennelcore::ensemble {

BlendScorer BlendScorer::from_key(std::string_view key) {
  const metrics::ScorerEntry& e = metrics::scorer_entry(key);
  std::string name = "def_";
  // Key AUC gives def_auc; the unsigned cast matters because tolower is undefined for negative
  // char values.
  for (const char c : e.key) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {
      .fn = e.score_f, .takes_labels = e.takes_labels, .name = std::move(name), .key = std::string(e.key)};
}

}  // namespace vennelcore::ensemble

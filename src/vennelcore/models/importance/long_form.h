#pragma once
// The importance tables people read: one row per transformed feature with
// its relative importance (or its unnormalised gain as a coefficient) and
// description, and one row per original column with its share, scaled so
// that the strongest is 1.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models {

struct LongImportance {
  // "Relative Importance" or "Coefficient".
  std::string value_column;
  // "Feature" or "Original Feature".
  std::string key_column;
  std::vector<double> values;
  std::vector<std::string> keys;
  // Present when descriptions were given.
  std::optional<std::vector<std::string>> descriptions;

  std::size_t size() const { return keys.size(); }
  // Value column, key column, then "Description" when present.
  framekit::Frame to_frame() const;
};

// Rows with a relative importance ("LGain"), largest first, stable. With
// `feature_desc`, each feature's description or "N/A".
LongImportance long_varimp_from_importance(const ExtendedImportance& imp, const FeatureDesc* feature_desc);
// The same with "LUnnormalized Gain" as "Coefficient".
LongImportance long_coefs_from_importance(const ExtendedImportance& imp, const FeatureDesc* feature_desc);
// "Relative Importance" (each share divided by the largest) and "Original
// Feature", most important first.
LongImportance long_varimp_orig_from_importance(const ExtendedImportance& imp);

// An individual's importance as the callers hold it: none before scoring.
struct ImportanceView {
  const ExtendedImportance* importance = nullptr;
  const FeatureDesc* feature_desc = nullptr;
};
LongImportance long_varimp(const ImportanceView& individual);
LongImportance long_coefs(const ImportanceView& individual);
LongImportance long_varimp_orig(const ImportanceView& individual);

}  // namespace vennelcore::models

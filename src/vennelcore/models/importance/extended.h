#pragma once
// The extended importance table: the full importance tables of several
// models weighted, added up per feature, renormalised within each level and
// ranked, each transformed feature with its gene id and the original columns
// it is built from, and the original columns ranked by their share.

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models {

struct ExtendedImportanceResult {
  ExtendedImportance importance;
  // Wall-clock seconds since the epoch around the three phases: the
  // side-by-side table, the original-feature tuples, the original shares.
  double endtime1 = 0, starttime1 = 0, endtime2 = 0, starttime2 = 0, endtime3 = 0, starttime3 = 0;
};

// Without `weights` every table weighs 1 / (number of tables). The callers'
// tables are never changed: the weighting works on copies.
ExtendedImportanceResult compute_extended_importance(
    const std::vector<FullImportance>& importance, const std::vector<std::string>& orig_features,
    const std::optional<std::vector<double>>& weights = std::nullopt);

// The raw gains of one group divided by its largest finite gain plus 1e-16,
// infinities first replaced by that divisor; all missing without a finite gain.
void normalise_group(std::vector<double>& gains);

// For each name of `features`, the sum of the gains of the rows whose tuple
// holds it, divided by the sum of those sums plus 1e-30 (NaN sums skipped).
std::vector<double> get_original_feature_importance(
    const std::vector<std::string>& features, const std::vector<double>& gains,
    const std::vector<std::vector<std::string>>& interactions);

// Descending natural order (runs of digits compare as numbers), stable.
void natural_sort_descending(std::vector<std::string>& names);

// An empty extended importance table.
ExtendedImportance default_imp();
// Its frame: no rows and the 13 columns in the order Unnormalized Gain,
// Interaction, Gain, LLevel, Level, LUnnormalized Gain, OFeat, OGain,
// FeatInteraction, FeatLevel, LGain, LInteraction, geneid.
framekit::Frame default_imp_frame();

}  // namespace vennelcore::models

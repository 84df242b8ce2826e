#pragma once
// Orders of a scored tuning population for the stages that draw from it:
// by score, best first, and the sampling orders that take one individual of
// every group (model family, feature-type settings, or both) in turn.
#include <string>

#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::experiment {

// Groups by the "booster" of the special parameters (KeyError without one).
evolution::Population pop_sort_by_sampling_boosters(const evolution::Population& pop);
// Groups by (interpretability, num_as_cat, basesimple, do_te).
evolution::Population pop_sort_by_sampling_feature_types(const evolution::Population& pop);
// Groups by (interpretability, num_as_cat, basesimple, do_te, booster).
evolution::Population pop_sort_by_sampling_fullstack(const evolution::Population& pop);

// The scorer's catalogue key from a scorer name: upper case, a leading
// "DEF_" dropped ("def_auc" and "AUC" give "AUC").
std::string scorer_key(const std::string& score_f);

// The scored individuals (score present, not NaN), best first, ties in
// population order. ValueError when none is scored.
evolution::Population pop_sort_by_score(const evolution::Population& pop, const std::string& score_f);

// The score order, then the sampling order of the knobs' tournament style
// ("model", "feature", "fullstack"; any other keeps the score order).
evolution::Population pop_full_resort(const evolution::Population& population, const std::string& score_f,
                                      int accuracy, int interpretability, int time_tolerance);

}  // namespace vennelcore::experiment

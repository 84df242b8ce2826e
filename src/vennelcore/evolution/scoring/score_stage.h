#pragma once
// The scoring stage of a scoring pass: each trained individual goes to a
// worker through its hand-off file; the worker turns the fold predictions
// into ladder-accepted and bootstrap scores, deviations, curves and
// importance, stores them in the individual and writes it back.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/scoring/train_stage.h"
#include "vennelcore/metrics/scorer.h"

namespace vennelcore::evolution {

// Returns the new population: re-loaded scored individuals in place of the
// ones scored, the others as they were; extends `a.genes_collection`.
Population score(const TrainResult& trained, ScorePopulationArgs& a, const core::Value& kwargs);

// The individual's ladder of a fold: the fold id at the search's level,
// -(fold id + 1) at the tuning level, so that the two never share one.
std::int64_t ladder_set_id(utils::TuneLevel tuning, std::int64_t fold_id);

// The model family's class name that the summary lines show, without
// "Model": the family the evolution fits for these parameters ("XGBoost").
std::string summary_model_name(const core::Value& special_parms);

// What the gain statistics read of a scored individual.
GainsView gains_view(const Individual& ind);

core::Value score_indiv_subprocess(const core::Value& kwargs);
// Files the scored individual's path under its position.
void valid_score_func(core::Value out, const core::Value& res);
// Appends the path to the list `out`.
void collect_output(core::Value out, const core::Value& res);

// The mean of `bootstrap_iters` means of resamples of `data`.
double bootstrapped_mean(const std::vector<double>& data, core::RandomState& rnd,
                         std::int64_t bootstrap_iters = 1000);

// (score, bootstrap mean, bootstrap deviation) of `predicted`: the score is
// the mean unless `full_score`.
std::tuple<double, double, double> bootstrapped_score(
    metrics::ScorerFn score_f, const framekit::NdArray& actual, const framekit::NdArray& predicted,
    const std::optional<framekit::NdArray>& sample_weight, const std::optional<framekit::NdArray>& labels,
    const std::string& tmp_dir, std::int64_t seed, std::int64_t iters = 100, std::int64_t sample_size = 1000,
    std::int64_t parent_max_workers = 1, bool full_score = false);

}  // namespace vennelcore::evolution

#pragma once
// The GLM's regularisation path: penalty pairs (reg_lambda, reg_alpha) that
// start at the fit's penalties and shrink by one factor, evenly in log10, to
// `min_lambda_fraction` of them over `n_lambda` steps. Every step fits the
// estimator on imputed (and, when asked or forced by the data's magnitude,
// standard-scaled) inputs; with an evaluation set and early stopping a step
// is scored by the booster's metric at its best round or by the experiment's
// scorer, the best step's booster is kept in a temporary model file of the
// fit's temporary directory (loaded back into the estimator after the path,
// then removed), and the path stops after more than
// `glm_lambda_early_stopping_rounds` steps in a row without improvement.
// Without evaluation the last step is kept.

#include <cstdint>
#include <optional>

#include "vennelcore/core/value.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/models/xgboost/model.h"

namespace vennelcore::models {

class GLMModel;

struct PathOptions {
  bool do_scaling = false;
  // Every step after the first continues from the previous step's booster.
  bool do_warmstart = true;
  // A largest magnitude above it, or below its reciprocal, forces scaling.
  double upper_bound = 1e12;
};

struct PathResult {
  // The scaler the inputs went through (given or fitted here), or None.
  Value scaler;
  // The boosting rounds of the path: the rounds each finished step's booster
  // predicts with, summed (a step that stops the path early adds none).
  std::int64_t iterations = 0;
};

// Whether a step's score beats the best so far by more than the tolerance
// (none: the first evaluated step, always kept). A number beats a NaN best;
// a NaN never beats anything.
bool step_improves(std::optional<double> best, double score, bool maximize, double tolerance);

struct StepScore {
  double score;
  bool maximize;
};
// The score of a step by the booster's own metric: the first of logloss,
// mlogloss, rmse, mse, mae and aucpr that the first evaluation set's record
// (`scores`: metric name to values per round) holds, its value after the
// last round run (with early stopping that lies past the best round).
// ValueError "No such score type: ..." naming the record's metrics otherwise.
StepScore metric_score(const Value& scores);

// The threads of one step's fit on `rows` training rows: one per 20000 rows,
// at least one, and no more than `n_jobs` (none or 0 or less: the host's
// cores).
std::int64_t linear_fit_threads(const Value& n_jobs, std::int64_t rows);

// Whether the data's magnitude forces scaling: the largest absolute cell
// above `upper_bound` or below its reciprocal (strictly; a NaN extreme, as
// an all-missing column gives, forces nothing).
bool scaling_forced(const framekit::Frame& X, double upper_bound);

// ValueError naming the entry for penalties below 0 or not numbers,
// `n_lambda` below 1 or not whole, `min_lambda_fraction` outside (0, 1].
void check_path_params(const Value& params);

// One path search on `model` (fitted in place: afterwards it holds the kept
// step's booster and penalties and `n_lambda` 1). The kept booster is saved
// to "gblinear_model<uuid4>.bin" in `in.tmp_dir` (the data directory without
// one) at every kept step; a failed search leaves that file behind.
// `params` is the fit's map; the scorer's name comes from the GLM's own
// map. Sets the GLM's optimal_ilambda, optimal_reg_alpha and
// optimal_reg_lambda at every kept step and its best_iterations at every
// evaluated one.
PathResult gblinear_fit_try(GLMModel& self, XgbEstimator& model, const Value& params, const Value& scaler,
                            const LinearFitInputs& in, const PathOptions& options);

}  // namespace vennelcore::models

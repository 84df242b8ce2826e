#pragma once
// The random parameter candidates of the tuning population and the gene
// and feature counts each carries. Draws, in order: the seed (only when
// none is given, by the caller), then per trial the uniform draw that picks
// what to redraw (not when prob_tune_model_vs_features is 0.5), the general
// generator's shuffle of the backend list (after its first pass), the
// special parameters' own draws and the gene-count pick.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/tuning/population.h"
#include "vennelcore/models/base/booster_list.h"
#include "vennelcore/models/params/random.h"

namespace vennelcore::experiment {

struct NgeneOptionsArgs {
  bool disable_gpus = false;
  std::optional<genes::TrainShape> train_shape{}, test_shape{}, valid_shape{};
  double ncol_effective = 0;
  std::int64_t num_validation_splits = 1;
  std::int64_t max_fold_valid_rows = 0;
  std::int64_t classes = 1;
  std::optional<std::int64_t> depth{};
  std::int64_t max_bin = 0;
  logging::LoggerArg logger{};
  std::optional<int> accuracy{}, time_tolerance{}, interpretability{};
  core::Value params_orig{};
  std::int64_t default_factor = 1;
  bool get_best = false;
};

// ngene, ngenes_max, ngenes_min, nfeature, nfeatures_max, nfeatures_min.
core::Value get_random_ngene_options(const NgeneOptionsArgs& args);

// (3 x prob_perturb_xgb) / (prob_add_genes + prob_prune_genes + prob_addbest_genes + 1e-30).
double get_model_tune_rate();

// The neighbours the candidate loop calls; tests give stand-ins that draw
// a known amount.
struct CandidateServices {
  std::function<models::BoosterUpdaterList(const TuningPopulationArgs&)> booster_updater_list;
  std::function<core::Value(const models::RandomParamsArgs&)> random_specialparams;
  std::function<void(core::Value&)> clean_up_params;
  std::function<core::Value(const NgeneOptionsArgs&)> ngene_options;
};
CandidateServices default_candidate_services();

// Up to `size_touse_random` distinct candidates, in acceptance order.
// `random_state` must already be set. Writes the last trial's
// model_origin, booster, updater and tree_method into `args.param`.
std::vector<core::Value> draw_parameter_candidates(
    const TuningPopulationArgs& args, std::int64_t size_touse_random,
    const CandidateServices& services = default_candidate_services());

}  // namespace vennelcore::experiment

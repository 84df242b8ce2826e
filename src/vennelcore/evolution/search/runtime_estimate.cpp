#include "vennelcore/evolution/search/runtime_estimate.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/search/preview_plan.h"
#include "vennelcore/evolution/search/runtime_costs.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/models/base/availability.h"

namespace vennelcore::evolution {
namespace {

// A fit's work against a binary one's on the same cells: a multi-class fit
// grows a tree per class each round, and measured, costs more than that (a
// power of the classes: more classes, more rounds to early stopping); past
// `many_classes` its rounds already reach their cap, and each further class
// adds only its own trees. A regression's fits run longer (a lower learning
// rate, early stopping later), by a measured factor.
double trees_per_round(std::int64_t classes) {
  const RuntimeCosts& k = kRuntimeCosts;
  if (classes <= 1) return k.regression_trees_factor;
  if (classes == 2) return 1.0;
  const double c = static_cast<double>(classes);
  if (c <= k.many_classes) return std::pow(c, k.class_exponent);
  return std::pow(k.many_classes, k.class_exponent) * c / k.many_classes;
}

// The bins a tree fit splits a column on, on the mean over the columns: the
// columns' distinct values up to the histogram's bins (unknown: the
// reference the per-cell costs hold at).
double column_bins(double mean_bins) {
  const double bins =
      mean_bins > 0 ? std::min(mean_bins, static_cast<double>(kHistogramBins)) : kRuntimeCosts.bins_reference;
  return std::max(1.0, bins);
}

// The columns' mean bins against the reference the per-cell costs hold at,
// to a measured power.
double bins_power(double bins, double exponent) {
  return std::pow(bins / kRuntimeCosts.bins_reference, exponent);
}

// A tree fit's cost per cell grows with the bins it splits each column on:
// data of many distinct values keep the fits improving for more rounds, and
// each round's histograms are the larger; measured, as a power of the
// columns' mean bins against the reference the per-cell costs hold at.
// A regression's fits keep improving on such data far longer than a
// classification's (a continuous target, each finer split still lowering
// the squared error where a class's loss levels off): its rounds to early
// stopping grow by a further power of the bins.
double bins_factor(double bins, std::int64_t classes) {
  const RuntimeCosts& k = kRuntimeCosts;
  return bins_power(bins, k.bins_exponent + (classes <= 1 ? k.regression_bins_exponent : 0.0));
}

// The work of a tree per feature that does not grow with the rows, in rows
// of per-cell work: each node of the tree searches the feature's bins for
// its split, so a tree of all its nodes costs the same on 300 rows as on
// 3000, and below some thousands of rows this part outweighs the rows' own.
// A regression's trees grow all their nodes on any rows (each row weighs
// the same in a split); a classification's stop splitting where a node's
// rows carry too little weight, so on few rows they grow fewer nodes, in
// proportion to the rows up to `full_tree_rows`.
double node_rows(double bins, double rows, std::int64_t classes) {
  const RuntimeCosts& k = kRuntimeCosts;
  const double grown = classes <= 1 ? 1.0 : std::min(1.0, rows / k.full_tree_rows);
  return k.node_rows_per_bin * bins * grown;
}

// A family's cost per cell against an XGBoost tree model's at the reference
// bins (`per_bin`: a tree fit's factor of the bins); a GLM's is its whole
// path's when it walks one, one fit's when not, and does not depend on the
// bins. A GLM fit has no nodes: its work is its cells' alone.
double family_factor(const std::string& booster, bool glm_path, double per_bin) {
  const RuntimeCosts& k = kRuntimeCosts;
  if (booster == "gbtree" || booster == "dart") return per_bin;
  if (booster == "lightgbm") return k.lightgbm_factor * per_bin;
  if (booster == "gblinear") return glm_path ? k.glm_factor : k.glm_fit_factor;
  throw ValueError("the runtime estimate has no cost for the model family " + booster);
}

bool is_tree_family(const std::string& booster) { return booster != "gblinear"; }

// The families a phase trains, each with its share of the phase's models.
using FamilyMix = std::vector<std::pair<std::string, double>>;

FamilyMix equal_shares(const std::vector<std::string>& boosters) {
  FamilyMix mix;
  for (const auto& b : boosters) mix.emplace_back(b, 1.0 / static_cast<double>(boosters.size()));
  return mix;
}

// The work of one model on `rows` rows and `features` features, for the
// mean family factor of `mix` at the columns' `bins`: the rows, with a tree
// family's node work beside them, times the features times the trees.
double model_work(const FamilyMix& mix, bool glm_path, double bins, double rows, double features,
                  std::int64_t classes) {
  const double per_bin = bins_factor(bins, classes);
  const double nodes = node_rows(bins, rows, classes);
  double work_rows = 0;
  for (const auto& [b, share] : mix)
    work_rows += share * family_factor(b, glm_path, per_bin) * (rows + (is_tree_family(b) ? nodes : 0.0));
  return work_rows * features * trees_per_round(classes);
}

// A regression's target transforms are tried with the run's own family on
// the columns as they come (no encodings). A tree family's fits run at the
// lowest learning rate: some hundreds of rounds, often their cap, on any
// data, where a tuning fit's rounds grow with the bins and the rows. At
// rounds that stay, a fit's seconds grow as the square root of its rows
// beside its nodes' split search: its work counts the root of its rows
// against `target_transform_rows`, its nodes' rows, the histograms' part of
// the bins, and its rounds by a measured factor in place of a regression's
// trees per round. A GLM's fits are the tuning's.
double target_transform_work(const std::string& family, bool glm_path, double bins, double rows,
                             double features, std::int64_t classes) {
  const RuntimeCosts& k = kRuntimeCosts;
  if (!is_tree_family(family)) return model_work({{family, 1.0}}, glm_path, bins, rows, features, classes);
  const double per_bin = bins_power(bins, k.bins_exponent);
  const double work_rows = std::sqrt(rows * k.target_transform_rows) + node_rows(bins, rows, classes);
  return family_factor(family, glm_path, per_bin) * work_rows * features * k.target_transform_rounds;
}

}  // namespace

double cpu_slowdown(std::int64_t train_data_size) {
  return std::min(10.0, std::max(1.0, std::pow(static_cast<double>(train_data_size) / 1e5, 0.25)));
}

RuntimeEstimate estimate_runtime(const RuntimeFacts& f) {
  if (f.rows <= 0 || f.cols <= 0) throw ValueError("the runtime estimate needs rows and columns");
  if (f.threads <= 0) throw ValueError("the runtime estimate needs at least one thread");
  if (f.boosters.empty()) throw ValueError("the runtime estimate needs a model family");
  if (f.categorical_cols < 0 || !(f.mean_bins >= 0))
    throw ValueError("the runtime estimate needs column facts of zero or more");
  const RuntimeCosts& k = kRuntimeCosts;
  const double rows = static_cast<double>(f.rows);
  const double cols = static_cast<double>(f.cols);
  const double search_rows = static_cast<double>(f.search_rows > 0 ? f.search_rows : f.rows);
  // Busy threads: fits and the work around them run side by side on the
  // experiment's threads, never perfectly.
  const double busy = 1.0 + k.parallel_efficiency * static_cast<double>(f.threads - 1);
  // The tuning tries the GLM beside the search's families when it may. The
  // evolution's tournaments keep every family the tuning brought: a GLM the
  // search's families leave out keeps one individual of the population, the
  // search's families share the rest. The final pipeline's models are the
  // evolution's best individuals, of the same mix.
  std::vector<std::string> tuning_families = f.boosters;
  const bool extra_glm =
      f.tuning_glm && std::find(f.boosters.begin(), f.boosters.end(), "gblinear") == f.boosters.end();
  if (extra_glm) tuning_families.push_back("gblinear");
  const FamilyMix tuning = equal_shares(tuning_families);
  FamilyMix kept = equal_shares(f.boosters);
  if (extra_glm && f.individuals > 1) {
    const double glm_share = 1.0 / static_cast<double>(f.individuals);
    for (auto& member : kept) member.second *= 1.0 - glm_share;
    kept.emplace_back("gblinear", glm_share);
  }
  // A fit sees the columns and their encodings: a power of the columns,
  // measured, where a categorical column counts with the features its
  // encodings add (levels, target and frequency encodings). An evolution fit
  // sees its individual's features; measured per fit, it costs a like share
  // of a tuning fit at any width, narrow data or wide.
  const double categorical_share = std::min(1.0, static_cast<double>(f.categorical_cols) / cols);
  const double tuning_features =
      std::pow(cols, k.column_exponent) * (1.0 + k.categorical_features * categorical_share);
  const double bins = column_bins(f.mean_bins);
  const double evolution_features = k.evolution_column_growth * tuning_features;
  const double target_transform_models = static_cast<double>(f.target_transform_models);
  const double tuning_models = static_cast<double>(f.tuning_models + f.prepruning_models);
  const double evolution_models = static_cast<double>(f.evolution_models);
  const double tuning_work = model_work(tuning, f.glm_path, bins, search_rows, tuning_features, f.classes);
  // The run's own family, the first of the search's, tries the target transforms.
  const double transform_work = target_transform_work(f.boosters.front(), f.glm_path, bins, search_rows,
                                                      std::pow(cols, k.column_exponent), f.classes);
  const double evolution_work =
      model_work(kept, f.glm_path, bins, search_rows, evolution_features, f.classes);
  // A final model fits the best individual's features with more rounds, on
  // a fold's rows when it is an ensemble's (all of them: the search's row cap
  // does not reach the final pipeline).
  const double fold_rows = f.final_fold_rows > 0 ? static_cast<double>(f.final_fold_rows) : search_rows;
  const double final_rows = f.final_models > 1 ? fold_rows : rows;
  const double final_work = model_work(kept, f.glm_path, bins, final_rows, evolution_features, f.classes);

  RuntimeEstimate e;
  e.busy_threads = busy;
  const double search_models = target_transform_models + tuning_models + evolution_models;
  e.search_work = search_models > 0 ? (target_transform_models * transform_work +
                                       tuning_models * tuning_work + evolution_models * evolution_work) /
                                          search_models
                                    : 0;
  e.final_work = final_work;
  e.setup = k.setup_seconds + 1e-9 * k.setup_ns_per_cell * rows * cols;
  const auto search_seconds = [&](double models, double work) {
    return models * (k.model_seconds + 1e-9 * k.tree_ns_per_cell * work) / busy;
  };
  e.tuning =
      search_seconds(target_transform_models, transform_work) + search_seconds(tuning_models, tuning_work);
  e.evolution = search_seconds(evolution_models, evolution_work) +
                static_cast<double>(f.iterations) * k.iteration_seconds;
  e.final = static_cast<double>(f.final_models) * (k.final_model_seconds + 1e-9 * k.final_ns_per_cell * final_work) /
                busy +
            k.final_seconds;
  // A busy host stretches every phase alike.
  e.contention = std::max(1.0, (std::max(0.0, f.host_load) + static_cast<double>(f.threads)) /
                                   static_cast<double>(std::max<std::int64_t>(1, f.host_cpus)));
  for (double* phase : {&e.setup, &e.tuning, &e.evolution, &e.final}) *phase *= e.contention;
  e.total = e.setup + e.tuning + e.evolution + e.final;
  return e;
}

RuntimeFacts runtime_facts(const RuntimeRow& row, const PreviewSources& sources, double host_load) {
  const bool enable_gpus = row.gpu == "enabled";
  const Shape shape{row.nrows_train, row.ncols_train};
  PreviewPlan plan = preview_plan(logging::LoggerArg::discard(), shape, std::nullopt, row.target_nclasses, false,
                                  enable_gpus, row.config_accu, row.config_time, row.config_lumex, row.sys_gpu,
                                  sources);
  const KnobParameters& p = plan.settings;
  RuntimeFacts f;
  f.rows = std::min(row.nrows_train, p.max_rows);
  f.cols = row.ncols_train;
  f.classes = std::max<std::int64_t>(1, row.target_nclasses);
  f.categorical_cols = row.categorical_cols;
  f.mean_bins = row.mean_column_bins;
  f.host_cpus = std::max<std::int64_t>(1, row.sys_cpu);
  f.host_load = host_load;
  f.threads = std::max<std::int64_t>(1, std::min<std::int64_t>(f.host_cpus, host::max_threads()));
  // A fold's training part: all rows but the fold's own share.
  const std::int64_t folds = std::max<std::int64_t>(2, p.num_folds);
  f.search_rows = f.rows - f.rows / folds;
  f.final_fold_rows = f.search_rows;
  if (p.max_rows_feature_evolution) f.search_rows = std::min(f.search_rows, *p.max_rows_feature_evolution);
  f.boosters = plan.boosters;
  // The tuning's special individual is a GLM whenever the GLM may run at
  // all, whatever the knobs (the least accurate, most interpretable ones).
  f.tuning_glm = models::can_use_glm(models::Knob(1), models::Knob(11));
  // The GLM walks its regularisation path when the settings ask for it and
  // the experiment builds an ensemble; otherwise it fits once.
  f.glm_path = config::config().get("glm_do_lambda_search").truthy() && p.ensemble_level != 0;
  f.individuals = p.num_individuals;
  for (const auto& [name, count] : plan.counts.total_num_models_dict) {
    if (name == kExperimentPhases[1]) f.target_transform_models = count;
    if (name == kExperimentPhases[2]) f.tuning_models = count;
    if (name == kExperimentPhases[3]) f.prepruning_models = count;
    if (name == kExperimentPhases[4]) f.evolution_models = count;
    if (name == kExperimentPhases[5]) f.final_models = count;
  }
  f.iterations = plan.counts.max_iterations_estimate;
  return f;
}

std::vector<double> score_runtime_batch(const std::vector<RuntimeRow>& rows, const PreviewSources& sources,
                                        std::optional<double> host_load) {
  const double load = host_load ? *host_load : host::load_average().value_or(0.0);
  std::vector<double> out;
  out.reserve(rows.size());
  for (const RuntimeRow& row : rows) {
    const double seconds = estimate_runtime(runtime_facts(row, sources, load)).total;
    out.push_back(row.gpu == "enabled" ? seconds : seconds / cpu_slowdown(row.train_data_size));
  }
  return out;
}

}  // namespace vennelcore::evolution

#include "vennelcore/evolution/search/runtime_estimate.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/search/preview_plan.h"
#include "vennelcore/evolution/search/runtime_costs.h"
#include "vennelcore/host/limits.h"

namespace vennelcore::evolution {
namespace {

// Trees one boosting round grows: one per class past two.
double trees_per_round(std::int64_t classes) {
  return classes > 2 ? static_cast<double>(classes) : 1.0;
}

// Thread-seconds of one fit of `booster` on rows x cols, with `rounds` times
// the search's rounds.
double fit_thread_seconds(const std::string& booster, double rows, double cols, std::int64_t classes,
                          double rounds_factor) {
  const RuntimeCosts& k = kRuntimeCosts;
  const double cells = rows * cols;
  if (booster == "gbtree" || booster == "dart" || booster == "lightgbm") {
    const double per_tree = booster == "lightgbm" ? k.lightgbm_tree_ns_per_cell : k.xgboost_tree_ns_per_cell;
    return k.fit_seconds +
           1e-9 * per_tree * cells * trees_per_round(classes) * k.search_rounds * rounds_factor;
  }
  if (booster == "gblinear") return k.fit_seconds + 1e-9 * k.glm_ns_per_cell_class * cells * trees_per_round(classes);
  throw ValueError("the runtime estimate has no cost for the model family " + booster);
}

bool is_tree(const std::string& booster) {
  return booster != "gblinear";
}

// Thread-seconds of one model of a phase: the fit and the work around it
// (its features, predictions and scores), for the mean of `boosters`.
double model_thread_seconds(const std::vector<std::string>& boosters, double rows, double cols,
                            std::int64_t classes, double rounds_factor) {
  double fit = 0;
  for (const auto& b : boosters) fit += fit_thread_seconds(b, rows, cols, classes, rounds_factor);
  fit /= static_cast<double>(boosters.size());
  return kRuntimeCosts.model_seconds + 1e-9 * kRuntimeCosts.model_ns_per_cell * rows * cols + fit;
}

}  // namespace

double cpu_slowdown(std::int64_t train_data_size) {
  return std::min(10.0, std::max(1.0, std::pow(static_cast<double>(train_data_size) / 1e5, 0.25)));
}

RuntimeEstimate estimate_runtime(const RuntimeFacts& f) {
  if (f.rows <= 0 || f.cols <= 0) throw ValueError("the runtime estimate needs rows and columns");
  if (f.threads <= 0) throw ValueError("the runtime estimate needs at least one thread");
  if (f.boosters.empty()) throw ValueError("the runtime estimate needs a model family");
  const RuntimeCosts& k = kRuntimeCosts;
  const double rows = static_cast<double>(f.rows);
  const double cols = static_cast<double>(f.cols);
  const double search_rows = static_cast<double>(f.search_rows > 0 ? f.search_rows : f.rows);
  // Busy threads: fits and the work around them run side by side on the
  // experiment's threads, never perfectly.
  const double busy = 1.0 + k.parallel_efficiency * static_cast<double>(f.threads - 1);
  // The tuning tries every family; the evolution and the final pipeline
  // mostly keep the tree families when there are any.
  std::vector<std::string> trees;
  for (const auto& b : f.boosters) {
    if (is_tree(b)) trees.push_back(b);
  }
  const std::vector<std::string>& kept = trees.empty() ? f.boosters : trees;
  const double evolution_cols = cols * k.evolution_column_growth;

  RuntimeEstimate e;
  e.setup = k.setup_seconds + 1e-9 * k.setup_ns_per_cell * rows * cols;
  const double tuning_models =
      static_cast<double>(f.target_transform_models + f.tuning_models + f.prepruning_models);
  e.tuning = tuning_models * model_thread_seconds(f.boosters, search_rows, cols, f.classes, 1.0) / busy;
  e.evolution = static_cast<double>(f.evolution_models) *
                    model_thread_seconds(kept, search_rows, evolution_cols, f.classes, 1.0) / busy +
                static_cast<double>(f.iterations) * k.iteration_seconds;
  e.final = static_cast<double>(f.final_models) *
                model_thread_seconds(kept, rows, evolution_cols, f.classes, k.final_rounds_factor) / busy +
            k.final_seconds;
  e.total = e.setup + e.tuning + e.evolution + e.final;
  return e;
}

RuntimeFacts runtime_facts(const RuntimeRow& row, const PreviewSources& sources) {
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
  f.threads = std::max<std::int64_t>(1, std::min<std::int64_t>(row.sys_cpu > 0 ? row.sys_cpu : 1,
                                                               host::max_threads()));
  // A fold's training part: all rows but the fold's own share.
  const std::int64_t folds = std::max<std::int64_t>(2, p.num_folds);
  f.search_rows = f.rows - f.rows / folds;
  if (p.max_rows_feature_evolution) f.search_rows = std::min(f.search_rows, *p.max_rows_feature_evolution);
  f.boosters = plan.boosters;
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

std::vector<double> score_runtime_batch(const std::vector<RuntimeRow>& rows, const PreviewSources& sources) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const RuntimeRow& row : rows) {
    const double seconds = estimate_runtime(runtime_facts(row, sources)).total;
    out.push_back(row.gpu == "enabled" ? seconds : seconds / cpu_slowdown(row.train_data_size));
  }
  return out;
}

}  // namespace vennelcore::evolution

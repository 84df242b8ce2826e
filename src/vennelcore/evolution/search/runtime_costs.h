#pragma once
// The measured costs behind the preview's runtime estimate (runtime_estimate.h).
// PLACEHOLDER: measured values follow.

namespace vennelcore::evolution {

struct RuntimeCosts {
  double setup_seconds;             // an experiment's fixed cost outside the phases' models
  double setup_ns_per_cell;         // and per training cell
  double model_seconds;             // thread-seconds around each model (features, predictions, scores)
  double model_ns_per_cell;         // and per cell of its training rows
  double fit_seconds;               // thread-seconds of a fit's own fixed cost
  double xgboost_tree_ns_per_cell;  // thread-nanoseconds per cell and tree of an XGBoost fit
  double lightgbm_tree_ns_per_cell;
  double glm_ns_per_cell_class;     // thread-nanoseconds per cell and class of a GLM fit (its whole path)
  double search_rounds;             // boosting rounds of a search fit, early stopping included
  double final_rounds_factor;       // a final fit's rounds against a search fit's
  double evolution_column_growth;   // the evolution's features against the original columns
  double parallel_efficiency;       // the share of each thread past the first that fits keep busy
  double iteration_seconds;         // each iteration's own wall (tournament, checkpoint, report)
  double final_seconds;             // the final pipeline's fixed wall (scoring pipeline, summaries)
};

inline constexpr RuntimeCosts kRuntimeCosts = {
    .setup_seconds = 5,
    .setup_ns_per_cell = 2000,
    .model_seconds = 0.3,
    .model_ns_per_cell = 100,
    .fit_seconds = 0.05,
    .xgboost_tree_ns_per_cell = 5,
    .lightgbm_tree_ns_per_cell = 5,
    .glm_ns_per_cell_class = 2000,
    .search_rounds = 200,
    .final_rounds_factor = 1.5,
    .evolution_column_growth = 1.5,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.2,
    .final_seconds = 3,
};

}  // namespace vennelcore::evolution

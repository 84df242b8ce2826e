#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// How they were measured: default-knob experiments at TORVANE_MAX_CORES=4,
// seed 1234, one at a time per stream beside two or three other streams and
// the other developers' builds and experiments on a shared 15-CPU host (its
// 1-minute load 37-78 during the runs: walls here run slower than on a quiet
// host, the engine's by about 1.4x on arrests against a run at load 6-30):
// the ten sets of ../shared/data/accuracy/ and arrests, dna, income and
// cps1988 of ../shared/data/accuracy_mid/. Each run's phase walls
// (timing.json) per model, against the work the estimate reckons a model at
// (runtime_estimate.h: RuntimeEstimate::search_work, final_work), give the
// per-model constants by a least-squares line (FIT=1 bash
// bench/runtime_estimate.sh, see bench/README.md) and a search over the
// factors that kept every run's estimate closest to its wall. XGBoost fit records
// (debug_model_fit_records_dir) gave the evolution's column growth (its fits
// train on about 2.5 times the original columns). On those runs the estimate
// came to 0.48-2.18 times the wall (10 of 14 within 2x: small regressions
// converge at very different speeds, concrete's fits run to the round cap and
// diabetes' stop early), and to 0.7-2.0 times the walls of arrests, dna,
// income and cps1988 measured earlier at load 6-30. To re-fit after the fits
// change: run bench/runtime_estimate.sh on both yardsticks, change the
// values, rebuild, and re-read the kept runs with RUN=0.

namespace vennelcore::evolution {

struct RuntimeCosts {
  double setup_seconds;          // wall of an experiment outside its phases' models
  double setup_ns_per_cell;      // and per training cell
  double model_seconds;          // around each search model (features, predictions, scores, records)
  double tree_ns_per_cell;       // an XGBoost search fit, per unit of work (rows x features x trees)
  double tuning_column_exponent;   // the power of the columns a tuning fit's features grow by
  double column_exponent;        // and an evolution fit's (times evolution_column_growth)
  double class_exponent;         // the power of the classes a multi-class fit's work grows by
  double lightgbm_factor;        // a "lightgbm" fit's cost per cell against XGBoost's
  double glm_factor;             // a GLM fit's (its whole path) against XGBoost's
  double regression_trees_factor;  // the trees of a regression's fit against a binary classification's
  double evolution_column_growth;  // an evolution fit's features against the columns^column_exponent
  double final_model_seconds;    // around each final model
  double final_ns_per_cell;      // a final fit (more rounds, the best features), per unit of work
  double parallel_efficiency;    // the share of each thread past the first that the models keep busy
  double iteration_seconds;      // wall of each iteration's own work (tournament, checkpoint, report)
  double final_seconds;          // wall of the final pipeline's fixed work (scorers, summaries)
};

inline constexpr RuntimeCosts kRuntimeCosts = {
    .setup_seconds = 1,
    .setup_ns_per_cell = 300,
    .model_seconds = 0.071,
    .tree_ns_per_cell = 4100,
    .tuning_column_exponent = 1.07,
    .column_exponent = 0.571,
    .class_exponent = 1.01,
    .lightgbm_factor = 1,
    .glm_factor = 1.02,
    .regression_trees_factor = 3.05,
    .evolution_column_growth = 4.2,
    .final_model_seconds = 0.253,
    .final_ns_per_cell = 28000,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

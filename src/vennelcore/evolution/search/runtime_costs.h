#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// How they were measured: default-knob experiments at TORVANE_MAX_CORES=4,
// three seeds, three experiments side by side on a shared 15-CPU host (its
// 1-minute load 6-31 at the runs' ends, more during some of them while
// others built): the ten sets of ../shared/data/accuracy/ and the five of
// ../shared/data/accuracy_mid/. The exponents and factors were chosen by a
// least-squares search over every run's total wall and phase walls
// (timing.json; tuning, evolution, final pipeline), in logarithms, against
// the estimate's phases at the run's load, then a search around it for the
// values that kept the most runs within 2x, the phases still close to
// their walls, with the GLM's factor checked
// against the per-fit times of the experiment logs (about 1.3 times an
// XGBoost fit on the same fold); FIT=1 bash bench/runtime_estimate.sh
// prints the per-model lines that model_seconds, tree_ns_per_cell and the
// final pipeline's pair follow from once the exponents are set. On those
// runs the estimate came to 0.31-2.7 times the wall, 35 of 45 within 2x
// (the costs before these: 33): the same data at another seed took up to
// 3.3 times longer (dna 330-1,086 s, income 1,400-2,765 s, cps1988
// 416-1,044 s, wa_churn 106-290 s), its evolution's features growing to
// 2-4 times as many, and fits of equal rows and
// features cost 4-8 times more on one dataset than on another (rounds to
// early stopping, encodings of categorical columns), which the preview's
// facts (rows, columns, classes) cannot tell apart. The GLM's factor
// without a path (glm_do_lambda_search off, or no ensemble) is the
// geometric mean over the fifteen ../shared/data/accuracy_mid/ runs (three
// seeds, path off) of a GLM search fit's mean time against an XGBoost one's
// in the same run: 0.34 (median 0.59, from 0.02 on income, whose XGBoost
// fits grow a tree per class for hundreds of rounds where the GLM stops
// after five, to 2.3 on cps1988); a fit there took 1.61 s against XGBoost's
// 1.76 s on diamonds (seed 1234), where the path took 13.05 s. On those
// path-off runs the estimate came to 0.29-8.8 times the wall, 9 of 15
// within 2x (with the path's factor: 8; cps1988 stays 4.3-8.8, income
// 0.29-0.65), and on the small yardstick's path-off runs 20 of 24 (21).
// To re-fit after the
// fits change: run bench/runtime_estimate.sh on both yardsticks, change the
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
  double glm_fit_factor;         // and a GLM fit's without a path (one fit)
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
    .model_seconds = 0.074,
    .tree_ns_per_cell = 8600,
    .tuning_column_exponent = 0.752,
    .column_exponent = 0.48,
    .class_exponent = 1.3,
    .lightgbm_factor = 1,
    .glm_factor = 1.25,
    .glm_fit_factor = 0.34,
    .regression_trees_factor = 3.77,
    .evolution_column_growth = 2.22,
    .final_model_seconds = 0.398,
    .final_ns_per_cell = 40000,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

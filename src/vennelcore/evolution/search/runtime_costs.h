#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// How they were measured: default-knob experiments at TORVANE_MAX_CORES=4,
// three seeds, three experiments side by side on a shared 15-CPU host (its
// 1-minute load 12-38), the GLM's regularisation path off (the default):
// the ten sets of ../shared/data/accuracy/ and the five of
// ../shared/data/accuracy_mid/ (45 runs), with the first ten runs of the
// next build (income at two seeds, digits and lending_club at three,
// diamonds at one, and a generated 26-class set of 15,000 x 16 stopped at
// 24 minutes, its evolution's wall taken as its first two iterations' times
// its 30). The constants were searched together for the most runs within
// 2x of their walls, the phases still close to theirs (timing.json:
// tuning, evolution, final pipeline), with the same sets' earlier runs that
// walked the path (57) kept at their count; the GLM's factors alone tell
// those runs apart. FIT=1 bash bench/runtime_estimate.sh prints the
// per-model lines model_seconds, tree_ns_per_cell and the final pipeline's
// pair follow from once the exponents are set.
//
// What the per-fit records of those runs' logs (rounds run, features, fit
// seconds per family and phase) show, and the values follow:
// - A fit's rounds to early stopping, geometric means over a set's tree
//   fits: binary classifications 34-115 (about 60), regressions 60-411
//   (about 150), multi-class ones 130-520 per class. A regression's trees
//   cost 1.6 times a binary fit's as fitted (the larger regression sets run
//   their rounds cheaper per cell), not the 3.8 times the small yardstick
//   alone once gave. A multi-class fit grows a tree per class, runs longer
//   and (target encodings per class) sees more features: the evolution's
//   features grow as the classes to the power 0.6, the tuning's as the
//   power 0.45 (least squares over every run), so one class exponent
//   carries all three.
// - The features a fit sees, against the columns: the tuning's as the
//   columns to the power 0.85, the evolution's about 7.5 times the columns
//   to the power 0.48 at two classes, few-column data growing relatively
//   more (cps1988: 7 columns, 11-15 features; dna: 181 columns, 100-190).
//   Fitted on the walls, the powers come lower (0.647; 7.26 times the power
//   0.149): a feature of wide data costs less.
// - What the preview's facts cannot tell apart: sets of equal shape whose
//   search models cost 3-7 times more on one than on the other (diamonds
//   against cps1988: 264-411 rounds against 115-136, and twice the seconds
//   per cell and round), and the same set at another seed up to 2.7 times
//   (income: its all-categorical columns one-hot encoded to 220-500
//   features in its XGBoost fits, by seed; walls 1,128-3,069 s). A fit's
//   seconds at equal rounds and features grow as about the square root of
//   its rows, yet a phase's wall grows about linearly (larger data run more
//   rounds), so the rows enter whole.
// - The GLM without a path (glm_do_lambda_search off, or no ensemble): the
//   geometric mean over the fifteen ../shared/data/accuracy_mid/ runs of a
//   GLM search fit's mean time against an XGBoost one's in the same run,
//   0.34 (from 0.02 on income, whose XGBoost fits grow a tree per class for
//   hundreds of rounds where the GLM stops after five, to 2.3 on cps1988).
//   With the path, its factor is the one the path's runs were fitted to; a
//   path fit took 13 s against XGBoost's 1.8 s on diamonds, but far less
//   where the path stops early.
// Re-fitted for one individual per knob level (num_individuals = 1: the
// feature evolution trains half the models): the same experiments run again
// at that default, three seeds each (45 runs, quieter host: load 9-20),
// searched as before with the GLM's and the regression's factors kept at
// their fit records' values. Those runs came to 35 within 2x (32 before,
// 0.22-3.2 times the wall; now 0.22-2.9): out stay cps1988 (2.2-2.9, the
// shape of diamonds, which sits at 0.51-0.62), arrests at two seeds
// (2.6-2.9), and one seed each of biomass, concrete, pd_speech and wa_churn
// whose walls run 1.3-2.8 times their other seeds' (0.22-0.46). The
// earlier default's runs (two individuals, with income's and diamonds' at
// three more seeds) came to 42 of 51 (40 before).
// Before that re-fit:
// On the 45 runs the estimate came to 0.29-5.3 times the wall, 38 within 2x
// (the costs before these: 35, at 0.29-8.8): cps1988 stays over (2.6-5.3)
// where diamonds (0.66-0.78) holds, income comes to 0.50-1.11 (0.29-0.65
// before); the next build's ten runs 8 (8), the 26-class set 1.9 (0.94);
// on the path's runs 44 of 57, as before. To re-fit
// after the fits change: run bench/runtime_estimate.sh on both yardsticks
// (FITS=1 prints the fit records), change the values, rebuild, and re-read
// the kept runs with RUN=0.

namespace vennelcore::evolution {

struct RuntimeCosts {
  double setup_seconds;          // wall of an experiment outside its phases' models
  double setup_ns_per_cell;      // and per training cell
  double model_seconds;          // around each search model (features, predictions, scores, records)
  double tree_ns_per_cell;       // an XGBoost search fit, per unit of work (rows x features x trees)
  double column_exponent;        // the power of the columns a fit's features grow by
  double class_exponent;         // the power of the classes a multi-class fit's work grows by
  double many_classes;           // and the classes past which it grows as the classes themselves
  double lightgbm_factor;        // a "lightgbm" fit's cost per cell against XGBoost's
  double glm_factor;             // a GLM fit's (its whole path) against XGBoost's
  double glm_fit_factor;         // and a GLM fit's without a path (one fit)
  double regression_trees_factor;  // the trees of a regression's fit against a binary classification's
  double evolution_column_growth;  // an evolution or final fit's features against a tuning fit's
  double final_model_seconds;    // around each final model
  double final_ns_per_cell;      // a final fit (more rounds, the best features), per unit of work
  double parallel_efficiency;    // the share of each thread past the first that the models keep busy
  double iteration_seconds;      // wall of each iteration's own work (tournament, checkpoint, report)
  double final_seconds;          // wall of the final pipeline's fixed work (scorers, summaries)
};

inline constexpr RuntimeCosts kRuntimeCosts = {
    .setup_seconds = 1,
    .setup_ns_per_cell = 300,
    .model_seconds = 0.159,
    .tree_ns_per_cell = 43400,
    .column_exponent = 0.115,
    .class_exponent = 1.69,
    .many_classes = 10,
    .lightgbm_factor = 1,
    .glm_factor = 0.98,
    .glm_fit_factor = 0.34,
    .regression_trees_factor = 1.05,
    .evolution_column_growth = 0.78,
    .final_model_seconds = 0.717,
    .final_ns_per_cell = 289000,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

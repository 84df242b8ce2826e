#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// How they were measured: default-knob experiments (one individual per knob
// level) at TORVANE_MAX_CORES=4, three seeds, three experiments side by
// side on a shared 15-CPU host (its 1-minute load 7-15; 2-20 for the
// build before), the GLM's regularisation path off (the default): the ten
// sets of ../shared/data/accuracy/ and the five of
// ../shared/data/accuracy_mid/ run by the build whose final stack runs its pools side by side (45 runs),
// and a generated 26-class set of 15,000 x 16 (one run), beside the same
// sets' runs of the build before (48, and the 26-class set's four).
// The constants were searched together for the most runs within 2x of
// their walls, each phase's estimate still close to its wall (timing.json:
// tuning, evolution, final pipeline): python3 bench/runtime_estimate_fit.py
// ESTIMATE_BENCH RUN_DIR... searches them again from the values below. The
// 26-class set's evolution stops by convergence after 5 of its 30
// iterations at every seed (60 of 360 models), which the preview cannot
// know: its evolution phase was compared at the models it trained, and its
// total left out of the search.
//
// What the per-fit records of those runs' logs (rounds run, features, fit
// seconds per family and phase) show, and the values follow:
// - A fit's rounds to early stopping, over a set's tree fits: binary
//   classifications 26-355, regressions 51-593, multi-class ones 55-600;
//   digits at ten classes and the 26-class set run theirs to the cap of
//   600. Up to ten classes a multi-class fit's work grows as a power of
//   the classes (a tree per class each round, more rounds, and target
//   encodings per class: more features); past ten, its rounds at their
//   cap, each class adds only its own trees (many_classes). One power of
//   the classes carries the rest, income at 9 classes among the runs it is
//   fitted on: fitted to the power 1.57 on up to ten classes and carried to
//   26, it cost the 26-class set's final pipeline some 6 times its wall.
// - The features a fit sees grow with the columns, an evolution fit's no
//   faster than a tuning fit's: in the same run an XGBoost evolution fit
//   takes 0.4-1.7 times a tuning one's seconds (geometric means; 0.5-1.7 at
//   6-23 columns, 0.4-1.2 at 57-752), where powers fitted apart once made
//   that 2.6 times at 8 columns and 0.26 at 752, and the evolution of narrow
//   data 2-4 times its wall. One power of the columns carries both, the
//   evolution's a share of the tuning's; fitted on the walls, the power
//   comes low (0.074): a feature of wide data costs less.
// - What the preview's facts cannot tell apart: sets of equal shape whose
//   search models cost 3-7 times more on one than on the other (diamonds
//   against cps1988: 36-51 ns per row, feature and round of an XGBoost fit
//   against 8-11, its numeric columns of hundreds of values against few-valued
//   categoricals; the runtime model's twelve facts hold no column kinds),
//   and the same set at another seed up to 2.8 times (income: its
//   all-categorical columns one-hot encoded to 150-220 features in its
//   XGBoost fits; concrete, wa_churn, biomass and pd_speech at one seed
//   each). A fit's seconds at equal rounds and features grow as about the
//   square root of its rows, yet a phase's wall grows about linearly (larger
//   data run more rounds), so the rows enter whole.
// - The GLM without a path (glm_do_lambda_search off, or no ensemble): the
//   geometric mean over the fifteen ../shared/data/accuracy_mid/ runs of a
//   GLM search fit's mean time against an XGBoost one's in the same run,
//   0.34 (from 0.02 on income, whose XGBoost fits grow a tree per class for
//   hundreds of rounds where the GLM stops after five, to 2.3 on cps1988).
//   With the path, its factor is the one the path's runs were fitted to; a
//   path fit took 13 s against XGBoost's 1.8 s on diamonds, but far less
//   where the path stops early.
// On the build's 46 runs the estimate comes to 33 within 2x (30 with the
// costs before these), on the build before's 52 to 38 (38). Out stay:
// diamonds (0.28-0.36, where cps1988, of its shape, now holds at 1.2-1.7:
// one of the two, and the search kept cps1988 and its fewer misses
// elsewhere); arrests at two seeds (3.2-3.5: runs of 7-9 s, with about the
// model counts of biomass and concrete, whose runs take 14-70 s); diabetes
// and penguins at their fast seeds (2.1-2.5); the slow seeds of concrete,
// wa_churn and pd_speech (0.25-0.48, their walls 1.2-2.8 times their other
// seeds'); and the 26-class set, 6.5 times its wall (3.7-6.5 on the build
// before; 9.9-11.9 with the costs before), 1.3-2.4 at the models it
// trained: its tuning's models cost about twice their wall, the income runs
// at 9 classes holding the class power up. Kept at its fit records' 1.56,
// the regression's factor (0.82 as searched) costs two runs at the edge.
// To re-fit after the fits change: run the yardsticks, then
// bench/runtime_estimate_fit.py on their kept runs; change the values,
// rebuild runtime_estimate_bench, and re-read the runs with
// bench/runtime_estimate.py.

namespace vennelcore::evolution {

struct RuntimeCosts {
  double setup_seconds;          // wall of an experiment outside its phases' models
  double setup_ns_per_cell;      // and per training cell
  double model_seconds;          // around each search model (features, predictions, scores, records)
  double tree_ns_per_cell;       // an XGBoost search fit, per unit of work (rows x features x trees)
  double column_exponent;        // the power of the columns a fit's features grow by
  double categorical_features;   // the features a categorical column adds, past one, per share of the columns
  double bins_reference;         // the mean bins per column the per-cell costs hold at
  double bins_exponent;          // the power of the mean bins against it a tree fit's cost grows by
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
    .model_seconds = 0.0925,
    .tree_ns_per_cell = 1420,
    .column_exponent = 1.06,
    .categorical_features = 7.61,
    .bins_reference = 64,
    .bins_exponent = 0.678,
    .class_exponent = 1.84,
    .many_classes = 10,
    .lightgbm_factor = 1,
    .glm_factor = 0.98,
    .glm_fit_factor = 0.34,
    .regression_trees_factor = 2.41,
    .evolution_column_growth = 0.691,
    .final_model_seconds = 0.517,
    .final_ns_per_cell = 7420,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

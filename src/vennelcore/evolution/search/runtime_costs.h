#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// How they were measured: default-knob experiments (one individual per knob
// level) at TORVANE_MAX_CORES=4, three seeds, three experiments side by
// side on a shared 15-CPU host (its 1-minute load 7-15; 2-20 for the
// build before), the GLM's regularisation path off (the default): the ten
// sets of ../shared/data/accuracy/ and the five of
// ../shared/data/accuracy_mid/ run by the build whose final stack runs its
// pools side by side (45 runs), and a generated 26-class set of 15,000 x 16
// (one run), beside the same sets' runs of the build before (51, and the
// 26-class set's one). The constants were searched together for the most
// runs within 2x of their walls, each phase's estimate still close to its
// wall (timing.json: tuning, evolution, final pipeline): python3
// bench/runtime_estimate_fit.py ESTIMATE_BENCH RUN_DIR... searches them
// again from the values below. The 26-class set's evolution stops by
// convergence after 5 of its 30 iterations at every seed (60 of 360
// models), which the preview cannot know: its evolution phase was compared
// at the models it trained, and its total left out of the search.
//
// What the per-fit records of those runs' logs (rounds run, features, fit
// seconds per family and phase) show, and the values follow:
// - The columns' values: sets of equal shape cost a tree fit 3-7 times more
//   on one than on the other (diamonds against cps1988: about 55 ns per
//   row, feature and round of an XGBoost evolution fit against 12 at seed
//   1234), diamonds' numeric columns of hundreds to thousands of values (149
//   bins per column on the mean) against cps1988's few-valued ones (16), and
//   small sets the same (concrete at 169 bins: 26-70 s; car_prices at 17:
//   9-13 s). A histogram fit weighs a split per bin of each feature at every
//   node, and many-valued data keep its rounds improving longer (LightGBM's
//   search fits on diamonds run 465-592 rounds, on cps1988 13-59, geometric
//   means at seed 1234): a tree fit's cost per cell grows as a power of the
//   columns' mean bins (bins_exponent, at bins_reference), the GLM's not at
//   all. The bins are a column's distinct values up to the 256 of the
//   histogram (kHistogramBins).
// - Regressions on many-valued columns: their fits run far more rounds to
//   early stopping than a classification's on the same bins (LightGBM's
//   search fits, geometric means: concrete at 169 bins 306-442 rounds,
//   diamonds at 145 416-540, biomass at 194 134-226, against car_prices at
//   17 81-165, cps1988 at 16 32-115, diabetes at 100 13-64; a
//   classification's rounds follow no such line: cells and pd_speech at
//   190-250 bins 34-106, digits and dna at 2-14 bins 137-551). A
//   regression's tree fits grow by a further power of the bins
//   (regression_bins_exponent), searched with regression_trees_factor only,
//   the other values held, so that the classifications' estimates stay.
// - Categorical columns: each is encoded into features of its own (levels,
//   target and frequency encodings): income's 13 categorical columns of 6
//   levels on the mean reach 150-220 features in its XGBoost fits. A fit's
//   features grow by categorical_features per share of the columns that are
//   categorical; the few bins of such columns (income's 6) and their many
//   features together keep income where its walls are.
// - A fit's rounds to early stopping, over a set's tree fits: binary
//   classifications 26-355, regressions 51-593, multi-class ones 55-600;
//   digits at ten classes and the 26-class set run theirs to the cap of
//   600. Up to ten classes a multi-class fit's work grows as a power of
//   the classes (a tree per class each round, more rounds, and target
//   encodings per class: more features); past ten, its rounds at their
//   cap, each class adds only its own trees (many_classes). The 26-class
//   set's 16 columns of 16 values each (16 bins) keep its fits cheap per
//   cell: without the bins its estimate came to 3.7-6.6 times its wall.
// - The features a fit sees grow with the columns, an evolution fit's no
//   faster than a tuning fit's: in the same run an XGBoost evolution fit
//   takes 0.4-1.7 times a tuning one's seconds (geometric means). One power
//   of the columns carries both, the evolution's a share of the tuning's;
//   with the bins and the categorical columns beside it, it comes to about
//   1 (pd_speech's 752 columns the widest measured; without them it came to
//   0.074, the columns' kinds hidden in it).
// - The same set at another seed takes up to 2.8 times the wall of another
//   (concrete 26-62 s, wa_churn 55-118 s, biomass 14-28 s at the same
//   models; diabetes' evolution 1.5-7.9 s): no fact of the preview tells
//   them apart. A fit's seconds at equal rounds and features grow as about
//   the square root of its rows, yet a phase's wall grows about linearly
//   (larger data run more rounds), so the rows enter whole.
// - The GLM without a path (glm_do_lambda_search off, or no ensemble): the
//   geometric mean over the fifteen ../shared/data/accuracy_mid/ runs of a
//   GLM search fit's mean time against an XGBoost one's in the same run,
//   0.34 (from 0.02 on income, whose XGBoost fits grow a tree per class for
//   hundreds of rounds where the GLM stops after five, to 2.3 on cps1988).
//   With the path, its factor is the one the path's runs were fitted to; a
//   path fit took 13 s against XGBoost's 1.8 s on diamonds, but far less
//   where the path stops early.
// On the build's 46 runs the estimate comes to 42 within 2x (41 without
// the regressions' power of the bins, 33 with the costs before the columns'
// facts), on the build before's 52 to 48 (47, 38). Six sets the constants
// were not searched on (75/25 splits of txhousing, sacramento, credit_data,
// glass, breast_cancer, wine; one run each at seed 1234): 5 of 6 on a host
// of load 3-4 (4 without the power: txhousing's LightGBM fits of 507-600
// rounds at 161 bins came to 0.31, now 0.55), 6 of 6 at load ~20 (5).
// Out stay: concrete at two seeds (0.21-0.46: its tuning's LightGBM fits
// run 364 rounds a fit where car_prices' of its size run 98, its walls
// 25-70 s), biomass and wa_churn at their slow seeds (0.42-0.43, 0.43-0.46),
// and of the six, sacramento at the edge (0.498: its fits are short, 28-80
// rounds, yet cost 2-6 ms a round on 466 rows; no fact of the preview
// tells why). The fast runs of 7-9 s (arrests, diabetes, penguins) hold at
// 1.4-1.8; diamonds at 1.2-1.6, the 26-class set at 1.4-1.7.
// To re-fit after the fits change: run the yardsticks, then
// bench/runtime_estimate_fit.py on their kept runs; change the values,
// rebuild runtime_estimate_bench, and re-read the runs with
// bench/runtime_estimate.py.

namespace vennelcore::evolution {

struct RuntimeCosts {
  double setup_seconds;          // wall of an experiment outside its phases' models
  double setup_ns_per_cell;      // and per training cell
  double model_seconds;          // around each search model (features, predictions, scores, records)
  double tree_ns_per_cell;       // an XGBoost search fit per unit of work (rows x features x trees)
  double column_exponent;        // the power of the columns a fit's features grow by
  double categorical_features;   // the features categorical columns add, per share of the columns
  double bins_reference;         // the mean bins per column the per-cell costs hold at
  double bins_exponent;          // the power of the mean bins against it a tree fit's cost grows by
  double regression_bins_exponent;  // and the further power a regression's (its rounds) grows by
  double node_rows_per_bin;      // a tree's work per feature its nodes' split search costs, in rows per bin
  double full_tree_rows;         // the rows a classification's trees grow all their nodes on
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
    .model_seconds = 0.0678,
    .tree_ns_per_cell = 1.86e+03,
    .column_exponent = 0.983,
    .categorical_features = 5.9,
    .bins_reference = 64,
    .bins_exponent = 0.415,
    .regression_bins_exponent = 0.943,
    .node_rows_per_bin = 9.88,
    .full_tree_rows = 2.43e+03,
    .class_exponent = 1.7,
    .many_classes = 10,
    .lightgbm_factor = 1,
    .glm_factor = 0.98,
    .glm_fit_factor = 0.34,
    .regression_trees_factor = 2.12,
    .evolution_column_growth = 0.812,
    .final_model_seconds = 0.349,
    .final_ns_per_cell = 8.95e+03,
    .parallel_efficiency = 0.7,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

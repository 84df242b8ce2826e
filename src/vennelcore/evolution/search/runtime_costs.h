#pragma once
// The measured costs behind the preview's runtime estimate
// (runtime_estimate.h); seconds are thread-seconds unless they say wall.
//
// The values below were last searched on the kept default-knob runs of both
// yardsticks on processors held for them (the last paragraph but one says
// which and how); what follows first is how the earlier values, whose
// mechanisms the estimate still follows, were measured.
//
// How they were measured: default-knob experiments (one individual per knob
// level) at TORVANE_MAX_CORES=4, three seeds, three experiments side by
// side on a shared 15-CPU host (its 1-minute load 7-15; 2-20 for the
// build before), the GLM's regularisation path off (the default): the ten
// sets of ../shared/data/accuracy/ and the five of
// ../shared/data/accuracy_mid/ run by the build whose final stack runs its
// pools side by side (45 runs), and a generated 26-class set of 15,000 x 16
// (five runs), beside the same sets' runs of the build before (81, and the
// 26-class set's two). The constants were searched together for the most
// runs within 2x of their walls, each phase's estimate still close to its
// wall (timing.json: tuning, evolution, final pipeline): python3
// bench/runtime_estimate_fit.py ESTIMATE_BENCH RUN_DIR... searches them
// again from the values below. The 26-class set's evolution stops by
// convergence after 5 of its 30 iterations at every seed (60 of 360
// models), which the preview cannot know: its evolution phase was compared
// at the models it trained, its total as the preview gives it.
//
// What the per-fit records of those runs' logs (rounds run, features, fit
// seconds per family and phase) show, and the values follow:
// - A tree's cost has a part the rows do not shorten: each node of the tree
//   searches each feature's bins for its split. python3-xgboost on one
//   thread, at the "lightgbm" family's settings (64 leaves, 256 bins, a
//   regression), takes 3.0 ms a round on 515 rows of 8 features, 3.9 on
//   2,000, 4.3 on 8,000 and 6.4 on 32,000: about 0.4 ms per feature and tree
//   beside some 12-25 ns per cell, so that below some 10,000 rows the nodes
//   outweigh the rows. On 500 rows of 8 features a tree costs 0.8-1.3 ms at
//   16 bins, 1.4-1.7 at 64, 2.3-3.0 at 256 (a part per node and feature,
//   and one per bin), and 1.0, 2.4 and 4.7 ms at 16, 64 and 256 leaves;
//   a multi-class fit's trees, one per class, cost each about what a binary
//   one's does. The runs' regressions show it: concrete's fits (515 rows, 9
//   features, 169 bins) cost 126-207 us per round and feature, car_prices'
//   (402 rows, 17 bins) 39-56, diamonds' (7,500 rows, 145 bins) 286-616.
//   A tree's work counts, beside its rows, node_rows_per_bin rows per bin of
//   the columns' mean, for each feature. A classification's trees stop
//   splitting where a node's rows weigh too little, so on few rows they grow
//   fewer nodes: python3-xgboost's binary trees cost 0.6 ms on 150 rows
//   against a regression's 1.2, 2.2 against 3.1 on 600, the same from about
//   2,400; the runs' binary fits on pd_speech's 126 rows at 187 bins
//   10-20 us per round and feature against 133-202 on cells' 1,010 at 248.
//   A classification's node work grows with its rows up to full_tree_rows,
//   a regression's is whole on any rows (fitted: 7.2 rows per bin, full
//   trees from 1,330 rows; 20.4 and 1,170 in the last search).
// - The columns' values: sets of equal shape cost a tree fit 3-7 times more
//   on one than on the other (diamonds against cps1988: about 55 ns per
//   row, feature and round of an XGBoost evolution fit against 12 at seed
//   1234), diamonds' numeric columns of hundreds to thousands of values (149
//   bins per column on the mean) against cps1988's few-valued ones (16), and
//   small sets the same (concrete at 169 bins: 26-70 s; car_prices at 17:
//   9-13 s). Beside the nodes' search over the bins, each round's histograms
//   are the larger at many bins, and many-valued data keep its rounds
//   improving longer (LightGBM's search fits on diamonds run 465-592
//   rounds, on cps1988 13-59, geometric means at seed 1234): a tree fit's
//   cost grows as a power of the columns' mean bins (bins_exponent, at
//   bins_reference), the GLM's not at all. The bins are a column's distinct
//   values up to the 256 of the histogram (kHistogramBins). With the nodes'
//   work counted, the power fell from 0.678 to 0.363, with the target
//   transforms' own cost to 0.267.
// - Regressions on many-valued columns: their fits run far more rounds to
//   early stopping than a classification's on the same bins (LightGBM's
//   search fits, geometric means: concrete at 169 bins 306-442 rounds,
//   diamonds at 145 416-540, biomass at 194 134-226, against car_prices at
//   17 81-165, cps1988 at 16 32-115, diabetes at 100 13-64; a
//   classification's rounds follow no such line: cells and pd_speech at
//   190-250 bins 34-106, digits and dna at 2-14 bins 137-551). A
//   regression's tree fits grow by a further power of the bins
//   (regression_bins_exponent, 0.93; 0.921 in the last search, where a
//   classification's own power of the bins fell to 0.084, the nodes' work
//   per bin carrying most of the bins).
// - A regression's target transforms (six candidates, each on the folds,
//   before the model tuning) are fitted with the run's own family at the
//   lowest learning rate (min_learning_rate): their fits run some hundreds
//   of rounds, often the cap of 600, on any data (geometric means: concrete
//   598, diamonds 600, car_prices at 17 bins 452, cps1988 293, diabetes
//   219), where the same runs' tuning fits run 2-454; on the small sets a
//   target-transform model took 5-17 times a tuning model's share of the
//   tuning's wall, on diamonds and cps1988 0.7-3.4. They see the columns as
//   they come (concrete 8 features, cps1988 6, against the tuning fits' 12
//   and 15). At rounds that stay, a fit's seconds grow as the root of its
//   rows: per feature 28 ms a fit on car_prices' 402 rows at 17 bins, 173
//   on concrete's 515 at 169, 231 on diamonds' 7,500 at 145, 127 on
//   cps1988's 14,078 at 16. A target-transform model's work counts the root
//   of its rows times target_transform_rows (1,800, read from those fits)
//   beside its nodes' rows, the histograms' part of the bins, and its
//   rounds as target_transform_rounds trees (fitted: 15; 28.7 in the last
//   search) in place of a
//   regression's trees per round. Costed as tuning models before, the
//   regressions' tuning came to 0.68-0.70 of its wall (geometric means;
//   car_prices 0.39-0.44, concrete 0.50-0.62), now 0.88-0.91 (0.68-0.77,
//   0.68-0.83); the estimate of their evolution, which had carried part of
//   it, fell from 1.06-1.23 to 0.87-1.02, their trees per round from 2.11
//   to 1.67.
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
//   with the bins, the categorical columns and the nodes' work beside it,
//   it comes to 0.885-1 (pd_speech's 752 columns the widest measured; without
//   them it came to 0.074, the columns' kinds hidden in it).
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
//   where the path stops early. A GLM fit has no nodes: its work is its
//   cells'.
// On the build's 50 runs the estimate comes to 49 within 2x (46 with the
// costs before the nodes' work), on the build before's 83 to 79 (78 before
// the target transforms' own cost, 73 before the nodes').
// Held out of the search: six sets (75/25 splits of txhousing, sacramento,
// credit_data, glass, breast_cancer, wine; seed 1234) at three host loads,
// three mid-size runs and a concrete run on a quiet host: 22 of 22 (as
// before; sacramento 0.73-0.98, txhousing 0.59-0.85, concrete 0.71); the
// next build's small yardstick at three seeds (load 4.5-9): 28 of 30, its
// mid-size one (load 6-11): 12 of 12 (both as before). Out stay the slow
// seeds the preview cannot tell: concrete at seed 1236 (0.27-0.37: its evolution's
// fits run 600 rounds at 10 features, 36-77 s where seed 1234's take 10-30
// s), wa_churn at 1236 in one run (0.40; at 1234 now 0.48-0.56): its
// evolution's fits at seed 1234 see 100 features where 1235's see 21, and
// digits at 1236 in one run (0.42, 0.50 before: the classes' power fell
// from 1.66 to 1.50; its other runs 0.68-1.31). Over all these runs
// concrete's tuning now comes to 0.63-0.93 of its wall (0.47-0.69 before),
// car_prices' 0.47-0.79 (0.27-0.46), diabetes' 0.89-1.49 (0.59-0.99). The
// fast runs under 10 s hold at 0.8-1.98 (diabetes at seed 1234 the
// highest), diamonds at 1.10-1.61, the 26-class set at 0.94-1.69.
// Once monotonicity constraints waited for interpretability 9 (the trees
// of most sets at the default knobs no longer held to them), the same
// constants gave the small yardstick 30 of 30 within 2x (concrete at seed
// 1236 0.61, its evolution 17 s where it had taken 33; car_prices at 1236
// the lowest, 0.59) and the mid-size sets that had them 9 of 9 (diamonds
// 1.62-1.84 on a host faster than the one they were fitted on). Once a
// pool handed out only the threads the host had idle processors for, the
// multi-class sets ran faster at the yardstick's load (income at seed 1234
// 309 s against 412 s, at 1235 644 s against 865 s), and the classes' power
// went from 1.50 to 1.40, and the share of each thread past the first that
// the models keep busy from 0.7 to 0.8 (the small sets' walls fell too: all
// ten means, 318 s in all against 376 s, wa_churn at seed 1236 2.06 at 0.7).
// Both yardsticks at three seeds, three side by side with the random search
// beside them (host load 0.4-10.8): 45 of 45 within 2x, the small sets at
// 0.65-1.88 (concrete and wa_churn at seed 1236 the ends), income 0.81-1.69,
// diamonds 1.50-1.74, arrests 1.03-1.60, dna 0.86-1.39, cps1988 0.81-0.93.
// With three more mid-size sets (grants: 6,142 rows of 1,503 columns;
// gssvocab: 20,639 rows of 8 columns, 11 classes; nmes1988: a regression of
// 3,304 rows of 15), both yardsticks at three seeds at host load 9-15, and
// the 24-class set (15,000 x 17) at one, those values gave 49 of 55 within
// 2x: gssvocab at seeds 1234 and 1236 2.49-2.50 (its evolution estimated
// 1,523 s against 557 s), arrests at 1234 2.17, lending_club, diabetes and
// biomass at one seed each 2.08-2.27. The same set took 753, 2,537 and
// 764 s at its three seeds (its evolution 557-2,220 s at the same 360
// models), so that one estimate holds all three within 2x only between
// about 1,270 and 1,500 s. Searched again on these 55 runs (among the
// values: 1,900 ns per cell from 2,490, an evolution fit's features 0.639
// of a tuning fit's from 0.882, the columns' power 0.995 from 0.885, the
// classes' 1.47 from 1.40, a regression's trees per round 2.79 from 1.67),
// 55 of 55: gssvocab 0.55-1.74, income 0.60-1.36,
// grants 0.90-1.28, nmes1988 0.63-1.15, diamonds 1.27-1.38, the 24-class
// set 0.87, the small sets 0.55-1.81 (concrete at seed 1236 and diabetes
// at 1234 the ends). The 24-class set at seed 1235 trained all 360 of its
// evolution's models (4,349 s; at 1234 the search stopped by convergence
// after 120, 1,085 s): 0.22 with these values, 0.23 with those before;
// searched again with it among the runs (the classes' linear growth past
// many_classes searched too, or not), the constants gave 55 of 56, that
// run still out (0.26-0.35).
// The values before these: searched again on 78 kept runs of both yardsticks at
// default knobs, three seeds each, engine at TORVANE_MAX_CORES=4: the ten
// sets of ../shared/data/accuracy/ (30 runs) and the eight of
// ../shared/data/accuracy_mid/ at two builds (48 runs), each copy of the
// yardstick on four processors held for it while every other process of the
// host ran on the remaining seven. On those runs the host's load (3-36) was
// the other processes' and did not reach the experiments' own processors: the
// same set took the same wall at load 11 and at 35 (arrests 4.0-6.4 s, dna
// 39-71 s on either build). Read with the load each run recorded, no values
// can hold both builds' arrests runs within 2x (at load 35.9 the estimate's
// contention is 2.66 times the one at load 11, where the walls were alike);
// the search read them at a load of at most 11 (the host's processors less
// the experiment's threads: no contention), as the runs met it (read from
// copies of the runs' folders whose wall.txt holds that load, the rest
// linked). Found: 78 of 78 within 2x, 66 with the values before
// (lending_club, diabetes, gssvocab's ordinary seeds, diamonds and dna at one
// or two seeds each 2.0-2.8); per set: arrests 0.96-1.53, cps1988 0.89-1.00,
// diamonds 1.02-1.31, dna 1.01-1.82, grants 0.59-1.33, gssvocab 0.52-1.80,
// income 0.66-1.67, nmes1988 0.66-1.32, the small sets 0.57-1.77 (cells at
// seed 1235 and concrete at 1236 the low ends, diabetes at 1234 the high
// one). The per-cell costs fell (277 ns from 1,900, a final fit's 867 from
// 6,080) where the columns' power rose (1.17 from 0.995) and a categorical
// column's features with it (13.1 from 5.01): wide and categorical data carry
// more of the cost, narrow data less. gssvocab's three seeds took 503, 1,732
// and 545 s at the same 360 evolution models (on the other build 522, 1,671,
// 502), so that one estimate holds them all only between about 866 and 1,006
// s: it gives 902. From the values before, the search's script found 77 at
// its default margin (gssvocab at seed 1235 0.49: its loss, a smooth count of
// the runs within 1.85x, has no room in that window) and 78 with --margin
// 1.95 (these values were searched so, on from its first result); run again
// from these, it keeps them. Seen in the same runs and left to the constants:
// at accuracy 5-7 the tuning trains 17 individuals (18 with a regression's
// handed-in best), not the 24 the preview's count gives (the walk of default
// individuals has 8 distinct ones and the GLM, below the 16 it is asked for),
// and it scores one individual at a time, its fold models its only parallel
// work: grants' tuning (one fold model) comes to 0.44-0.49 of its wall, the
// other sets' to 0.54-2.08.
// The values below: searched again once the search fits' tree cap fell to
// 300 (max_nestimators 1500), the drawn bins to 64 at most and an
// individual's genes to 75 (the defaults since), on the 54 kept runs of both
// yardsticks at default knobs, three seeds each, three copies side by side
// on four processors each (host load 4.6-12.2): with the values before, 47
// of 54 within 2x, the estimates mostly low (cells 0.37-0.58, concrete
// 0.40-0.55, nmes1988 at seed 1235 0.39; grants 1.71-3.04 and income at
// seeds 1234 and 1236 1.96-2.07 high), now 54 of 54: the small sets
// 0.62-1.62 (cells and concrete at seed 1236 the low end, diabetes the
// high one), arrests 0.87-1.17, cps1988 1.06-1.51, diamonds 0.69-1.50, dna
// 0.69-1.08, grants 0.85-1.51, gssvocab 0.62-1.61 (322-834 s at one
// estimate of 512), income 0.70-1.10, nmes1988 0.58-1.29; the Ames house
// sales (bench/make_ames.sh, idle, one run at a time) 1.49-1.79. A tree's
// cost per cell rose (2,020 ns from 277) where the columns' power fell
// (0.893 from 1.17) and a categorical column's features with it (3.56 from
// 13.1): the gene limit holds wide data's features near their columns.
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
  double target_transform_rounds;  // a target-transform tree fit's rounds, in a regression's trees per round
  double target_transform_rows;    // and the rows whose root with its own its rows' work counts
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
    .model_seconds = 0.0813,
    .tree_ns_per_cell = 2020,
    .column_exponent = 0.893,
    .categorical_features = 3.56,
    .bins_reference = 64,
    .bins_exponent = 0.364,
    .regression_bins_exponent = 0.409,
    .node_rows_per_bin = 5.89,
    .full_tree_rows = 1010,
    .target_transform_rounds = 18.6,
    .target_transform_rows = 1800,
    .class_exponent = 1.40,
    .many_classes = 10,
    .lightgbm_factor = 1,
    .glm_factor = 0.98,
    .glm_fit_factor = 0.34,
    .regression_trees_factor = 3.57,
    .evolution_column_growth = 0.752,
    .final_model_seconds = 0.375,
    .final_ns_per_cell = 4010,
    .parallel_efficiency = 0.8,
    .iteration_seconds = 0.02,
    .final_seconds = 0.5,
};

}  // namespace vennelcore::evolution

#include "vennelcore/evolution/search/runtime_estimate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/search/runtime_costs.h"
#include "vennelcore/evolution/search_test_util.h"

namespace vennelcore::evolution {
namespace {

RuntimeFacts base_facts() {
  return {.rows = 5000,
          .cols = 20,
          .classes = 2,
          .threads = 4,
          .host_cpus = 16,
          .host_load = 0,
          .search_rows = 3334,
          .boosters = {"lightgbm", "gbtree", "gblinear"},
          .target_transform_models = 0,
          .tuning_models = 60,
          .prepruning_models = 0,
          .evolution_models = 300,
          .final_models = 3,
          .iterations = 40};
}

// More work of any kind takes longer; more threads take less.
TEST(RuntimeEstimate, GrowsWithTheWork) {
  const double base = estimate_runtime(base_facts()).total;
  EXPECT_GT(base, 0);
  const std::pair<const char*, std::function<void(RuntimeFacts&)>> longer[] = {
      {"rows", [](RuntimeFacts& f) { f.rows *= 4, f.search_rows *= 4; }},
      {"columns", [](RuntimeFacts& f) { f.cols *= 4; }},
      {"classes", [](RuntimeFacts& f) { f.classes = 10; }},
      {"tuning models", [](RuntimeFacts& f) { f.tuning_models *= 2; }},
      {"evolution models", [](RuntimeFacts& f) { f.evolution_models *= 2; }},
      {"final models", [](RuntimeFacts& f) { f.final_models *= 4; }},
      {"iterations", [](RuntimeFacts& f) { f.iterations *= 2; }},
      {"fewer threads", [](RuntimeFacts& f) { f.threads = 1; }},
      {"a busy host", [](RuntimeFacts& f) { f.host_load = 40; }},
      {"the GLM alone at many classes", [](RuntimeFacts& f) { f.classes = 26, f.boosters = {"gblinear"}; }},
  };
  for (const auto& [what, change] : longer) {
    SCOPED_TRACE(what);
    RuntimeFacts f = base_facts();
    change(f);
    EXPECT_GT(estimate_runtime(f).total, base);
  }
  RuntimeFacts more_threads = base_facts();
  more_threads.threads = 16;
  EXPECT_LT(estimate_runtime(more_threads).total, base);

  // Load below the processors left free costs nothing.
  RuntimeFacts light = base_facts();
  light.host_load = 12;
  EXPECT_EQ(estimate_runtime(light).total, base);

  // The phases add up, and each grows with its own models only.
  const RuntimeEstimate e = estimate_runtime(base_facts());
  EXPECT_NEAR(e.total, e.setup + e.tuning + e.evolution + e.final, 1e-9);
  RuntimeFacts no_tuning = base_facts();
  no_tuning.tuning_models = 0;
  const RuntimeEstimate t = estimate_runtime(no_tuning);
  EXPECT_EQ(t.tuning, 0);
  EXPECT_EQ(t.evolution, e.evolution);
  EXPECT_EQ(t.final, e.final);
}

// A fit's work grows faster than its classes up to `many_classes` (more
// rounds to early stopping), and past them as the classes themselves.
TEST(RuntimeEstimate, ClassesPastManyGrowTheWorkAsTheClasses) {
  const auto work = [](std::int64_t classes) {
    RuntimeFacts f = base_facts();
    f.classes = classes;
    // Rows on which a classification's trees grow all their nodes, as a regression's do.
    f.search_rows = 2 * static_cast<std::int64_t>(kRuntimeCosts.full_tree_rows);
    return estimate_runtime(f).search_work;
  };
  const auto many = static_cast<std::int64_t>(kRuntimeCosts.many_classes);
  static_assert(kRuntimeCosts.class_exponent > 1);
  EXPECT_GT(work(many) / work(many / 2), 2.0);
  EXPECT_NEAR(work(4 * many) / work(2 * many), 2.0, 1e-9);
  EXPECT_NEAR(work(2 * many) / work(many), 2.0, 1e-9);
  // A regression's fits and a binary one's differ by their own factor.
  EXPECT_NEAR(work(1) / work(2), kRuntimeCosts.regression_trees_factor, 1e-9);
}

// An evolution fit's features are a fixed share of a tuning fit's, narrow
// data or wide: the phases' work per model keeps its ratio as the columns
// grow.
TEST(RuntimeEstimate, EvolutionFeaturesKeepTheirShareAtAnyWidth) {
  const auto per_model = [](std::int64_t cols, bool evolution) {
    RuntimeFacts f = base_facts();
    f.cols = cols;
    f.boosters = {"gbtree"};
    f.tuning_models = evolution ? 0 : 10;
    f.evolution_models = evolution ? 10 : 0;
    return estimate_runtime(f).search_work;
  };
  const double narrow = per_model(8, true) / per_model(8, false);
  EXPECT_NEAR(narrow, kRuntimeCosts.evolution_column_growth, 1e-9);
  EXPECT_NEAR(per_model(800, true) / per_model(800, false), narrow, 1e-9);
  EXPECT_GT(per_model(800, false), per_model(8, false));
}

// The search's row cap shortens the search's fits, not the final fold
// models, which train on a whole fold.
TEST(RuntimeEstimate, RowCapLeavesTheFinalFoldsWhole) {
  RuntimeFacts capped = base_facts();
  capped.search_rows = 1000;
  RuntimeFacts whole_final = capped;
  whole_final.final_fold_rows = 3334;
  const RuntimeEstimate c = estimate_runtime(capped), w = estimate_runtime(whole_final);
  EXPECT_EQ(w.evolution, c.evolution);
  EXPECT_GT(w.final, c.final);
  EXPECT_EQ(w.final, estimate_runtime(base_facts()).final);
}

// A GLM the tuning brings beside the search's tree families keeps one
// individual of the evolution's population: with three individuals it costs
// the evolution and the final pipeline what a third family of equal share
// does, and without the tuning's GLM only the tree families count.
TEST(RuntimeEstimate, TuningsGlmKeepsOneIndividual) {
  RuntimeFacts trees = base_facts();
  trees.boosters = {"lightgbm", "gbtree"};
  trees.individuals = 3;
  RuntimeFacts with_glm = trees;
  with_glm.tuning_glm = true;
  RuntimeFacts thirds = trees;
  thirds.boosters = {"lightgbm", "gbtree", "gblinear"};
  const RuntimeEstimate g = estimate_runtime(with_glm), t = estimate_runtime(thirds);
  EXPECT_DOUBLE_EQ(g.evolution, t.evolution);
  EXPECT_DOUBLE_EQ(g.final, t.final);
  EXPECT_DOUBLE_EQ(g.tuning, t.tuning);
  // A GLM fit costs other than a tree fit, so its individual shows.
  static_assert(kRuntimeCosts.glm_factor != 1.0);
  EXPECT_NE(g.evolution, estimate_runtime(trees).evolution);
  RuntimeFacts trees_only = thirds;
  trees_only.boosters = {"lightgbm", "gbtree"};
  EXPECT_DOUBLE_EQ(estimate_runtime(trees).evolution, estimate_runtime(trees_only).evolution);
}

// A GLM that fits once in place of walking its regularisation path costs
// less in every phase that trains it, and the tree families' cost stays.
TEST(RuntimeEstimate, GlmWithoutPathCostsOneFit) {
  static_assert(kRuntimeCosts.glm_fit_factor < kRuntimeCosts.glm_factor);
  RuntimeFacts one_fit = base_facts();
  one_fit.glm_path = false;
  const RuntimeEstimate path = estimate_runtime(base_facts()), fit = estimate_runtime(one_fit);
  EXPECT_LT(fit.tuning, path.tuning);
  EXPECT_LT(fit.evolution, path.evolution);
  EXPECT_LT(fit.final, path.final);
  EXPECT_EQ(fit.setup, path.setup);
  RuntimeFacts trees = base_facts();
  trees.boosters = {"lightgbm", "gbtree"};
  RuntimeFacts trees_one_fit = trees;
  trees_one_fit.glm_path = false;
  EXPECT_EQ(estimate_runtime(trees_one_fit).total, estimate_runtime(trees).total);
}

// Of equal shape, data of few-valued columns cost a tree fit fewer bins to
// split on than data of many-valued ones; the GLM's fits do not split, and
// columns past the histogram's bins split on no more of them.
TEST(RuntimeEstimate, FewValuedColumnsCostTreeFitsLess) {
  const auto at = [](double bins, std::vector<std::string> boosters = {"lightgbm", "gbtree"}) {
    RuntimeFacts f = base_facts();
    f.mean_bins = bins;
    f.boosters = std::move(boosters);
    return estimate_runtime(f);
  };
  static_assert(kRuntimeCosts.bins_exponent > 0);
  const RuntimeEstimate few = at(4), many = at(200);
  EXPECT_LT(few.search_work, many.search_work);
  EXPECT_LT(few.final_work, many.final_work);
  for (const auto& [what, lo, hi] : {std::tuple{"tuning", few.tuning, many.tuning},
                                     {"evolution", few.evolution, many.evolution},
                                     {"final", few.final, many.final}}) {
    SCOPED_TRACE(what);
    EXPECT_LT(lo, hi);
  }
  EXPECT_EQ(few.setup, many.setup);
  // Unknown bins read as the reference; more than the histogram holds, as its bins.
  EXPECT_EQ(at(0).total, at(kRuntimeCosts.bins_reference).total);
  constexpr auto histogram = static_cast<double>(kHistogramBins);
  EXPECT_EQ(at(10 * histogram).total, at(histogram).total);
  EXPECT_GT(at(histogram).total, at(histogram / 2).total);
  EXPECT_EQ(at(4, {"gblinear"}).total, at(200, {"gblinear"}).total);
}

// A regression's tree fits run more rounds on many-valued columns than a
// classification's: its work grows faster with the bins, classes of any
// count alike; unknown bins still read as the reference, and a GLM's fits
// stay blind to the bins.
TEST(RuntimeEstimate, RegressionsGrowFasterWithTheBins) {
  const auto work = [](std::int64_t classes, double bins,
                       std::vector<std::string> boosters = {"lightgbm", "gbtree"}) {
    RuntimeFacts f = base_facts();
    f.classes = classes;
    f.mean_bins = bins;
    f.boosters = std::move(boosters);
    return estimate_runtime(f).search_work;
  };
  static_assert(kRuntimeCosts.regression_bins_exponent > 0);
  const auto growth = [&](std::int64_t classes) { return work(classes, 200) / work(classes, 4); };
  EXPECT_GT(growth(1), 2 * growth(2));
  EXPECT_NEAR(growth(3), growth(2), 1e-9 * growth(2));
  EXPECT_EQ(work(1, 0), work(1, kRuntimeCosts.bins_reference));
  EXPECT_EQ(work(1, 4, {"gblinear"}), work(1, 200, {"gblinear"}));
}

// Below some thousands of rows a tree fit's work is mostly its nodes' split
// search over each feature's bins, which fewer rows do not shorten: a
// regression's work per row grows as its rows fall, the more so the more
// bins, where a GLM's stays; at many rows the work follows the rows. A
// classification's trees grow fewer nodes on few rows: its work follows the
// rows there, and stops shrinking with them only once its trees are full.
TEST(RuntimeEstimate, FewRowsKeepTheTreesNodeWork) {
  const auto per_row = [](double rows, double bins, std::int64_t classes = 1,
                          std::vector<std::string> boosters = {"lightgbm"}) {
    RuntimeFacts f = base_facts();
    f.rows = f.search_rows = static_cast<std::int64_t>(rows);
    f.cols = 8;
    f.classes = classes;
    f.mean_bins = bins;
    f.boosters = std::move(boosters);
    return estimate_runtime(f).search_work / rows;
  };
  // A narrow regression of 515 rows and many-valued columns: its nodes cost
  // more than its rows, so per row it costs a set of a hundred times its rows
  // several times over.
  static_assert(kRuntimeCosts.node_rows_per_bin * 169 > 515);
  EXPECT_GT(per_row(515, 169), 2 * per_row(51500, 169));
  EXPECT_GT(per_row(515, 169) / per_row(51500, 169), per_row(515, 16) / per_row(51500, 16));
  EXPECT_NEAR(per_row(4e5, 169) / per_row(8e5, 169), 1.0, 0.02);
  EXPECT_NEAR(per_row(515, 169, 1, {"gblinear"}) / per_row(51500, 169, 1, {"gblinear"}), 1.0, 1e-9);
  // A classification's trees are full from `full_tree_rows` on.
  const double full = kRuntimeCosts.full_tree_rows;
  static_assert(kRuntimeCosts.full_tree_rows > 400);
  EXPECT_NEAR(per_row(200, 169, 2) / per_row(400, 169, 2), 1.0, 1e-9);
  EXPECT_GT(per_row(full, 169, 2), per_row(4 * full, 169, 2));
  EXPECT_NEAR(per_row(full, 169, 3) / per_row(full / 2, 169, 3), 1.0, 1e-9);
  EXPECT_LT(per_row(300, 169, 2) / per_row(3e5, 169, 2), per_row(300, 169, 1) / per_row(3e5, 169, 1));
}

// A regression's target transforms are tried with the run's own family at
// the lowest learning rate: a tree family's target-transform model costs
// more than a tuning model of the same facts, and more so on columns of few
// values, whose tuning fits stop early; its work grows as the root of its
// rows beside its nodes, where a tuning model's grows with the rows. It
// sees the columns as they come (categorical ones add no features), and a
// GLM's costs what a tuning GLM's does.
TEST(RuntimeEstimate, TargetTransformModelsRunLonger) {
  const auto tuning = [](bool transforms, std::vector<std::string> boosters, double bins = 150,
                         std::int64_t rows = 3334, std::int64_t categorical = 0) {
    RuntimeFacts f = base_facts();
    f.classes = 1;
    f.mean_bins = bins;
    f.rows = f.search_rows = rows;
    f.categorical_cols = categorical;
    f.boosters = std::move(boosters);
    f.target_transform_models = transforms ? 18 : 0;
    f.tuning_models = transforms ? 0 : 18;
    return estimate_runtime(f).tuning;
  };
  const std::vector<std::string> trees = {"lightgbm", "gbtree"};
  EXPECT_GT(tuning(true, trees), tuning(false, trees));
  EXPECT_GT(tuning(true, trees, 16) / tuning(false, trees, 16), tuning(true, trees) / tuning(false, trees));
  EXPECT_LT(tuning(true, trees, 150, 40000) / tuning(true, trees, 150, 4000),
            tuning(false, trees, 150, 40000) / tuning(false, trees, 150, 4000));
  EXPECT_EQ(tuning(true, trees, 150, 3334, 10), tuning(true, trees));
  EXPECT_GT(tuning(false, trees, 150, 3334, 10), tuning(false, trees));
  EXPECT_NEAR(tuning(true, {"gblinear"}), tuning(false, {"gblinear"}), 1e-9 * tuning(false, {"gblinear"}));
  // The run's own family, the first of the search's, tries them.
  EXPECT_NEAR(tuning(true, {"gblinear", "lightgbm"}), tuning(false, {"gblinear"}),
              1e-9 * tuning(false, {"gblinear"}));
}

// A categorical column adds the features of its encodings: of equal shape
// and bins, more categorical columns cost more, up to all of them.
TEST(RuntimeEstimate, CategoricalColumnsAddFeatures) {
  const auto work = [](std::int64_t categorical) {
    RuntimeFacts f = base_facts();
    f.categorical_cols = categorical;
    f.mean_bins = 8;
    return estimate_runtime(f).search_work;
  };
  static_assert(kRuntimeCosts.categorical_features > 0);
  EXPECT_LT(work(0), work(5));
  EXPECT_LT(work(5), work(20));
  EXPECT_NEAR(work(20) / work(0), 1 + kRuntimeCosts.categorical_features, 1e-9);
  EXPECT_EQ(work(40), work(20));
}

TEST(RuntimeEstimate, FactsItCannotCost) {
  const std::pair<const char*, std::function<void(RuntimeFacts&)>> cases[] = {
      {"no rows", [](RuntimeFacts& f) { f.rows = 0; }},
      {"no columns", [](RuntimeFacts& f) { f.cols = 0; }},
      {"no threads", [](RuntimeFacts& f) { f.threads = 0; }},
      {"no family", [](RuntimeFacts& f) { f.boosters.clear(); }},
      {"an unknown family", [](RuntimeFacts& f) { f.boosters = {"tensorflow"}; }},
      {"negative categorical columns", [](RuntimeFacts& f) { f.categorical_cols = -1; }},
      {"negative bins", [](RuntimeFacts& f) { f.mean_bins = -1; }},
      {"bins not a number", [](RuntimeFacts& f) { f.mean_bins = std::nan(""); }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    RuntimeFacts f = base_facts();
    change(f);
    EXPECT_THROW(estimate_runtime(f), ValueError);
  }
}

TEST(RuntimeEstimate, CpuSlowdown) {
  EXPECT_EQ(cpu_slowdown(50000), 1.0);
  EXPECT_DOUBLE_EQ(cpu_slowdown(1600000), 2.0);
  EXPECT_EQ(cpu_slowdown(2000000000), 10.0);
}

class RuntimeEstimatePreview : public test_support::EngineTest {
 protected:
  RuntimeEstimatePreview() : EngineTest("vz_runtime_estimate_") {}
  static RuntimeRow row(std::int64_t rows, std::int64_t cols, std::int64_t classes) {
    return {.gpu = "disabled",
            .sys_cpu = 4,
            .sys_gpu = 0,
            .config_accu = 7,
            .config_time = 2,
            .config_lumex = 8,
            .nrows_train = rows,
            .ncols_train = cols,
            .target_binary_dist = 25,
            .target_nclasses = classes,
            .recipe_individuals = 8,
            .train_data_size = rows * cols};
  }
  static PreviewSources sources() {
    PreviewSources s;
    s.runtime_scorer = [](const std::vector<RuntimeRow>& rows) { return score_runtime_batch(rows, {}, 0.0); };
    return s;
  }
  testing::CollectingLogger log;
};

// The knobs of each feature row choose its counts, so the 1000 settings of
// one batch differ; the row's own knobs pick the printed one.
TEST_F(RuntimeEstimatePreview, BatchFollowsTheKnobs) {
  std::vector<RuntimeRow> rows(2, row(20000, 20, 2));
  rows[0].config_accu = 1, rows[0].config_time = 1;
  rows[1].config_accu = 10, rows[1].config_time = 10;
  const std::vector<double> p = score_runtime_batch(rows, {}, 0.0);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_LT(p[0], p[1]);
}

// The line the preview prints is the estimate's own seconds: the batch
// divides out the slowdown factor the preview multiplies CPU predictions by.
TEST_F(RuntimeEstimatePreview, PreviewLineCarriesTheEstimate) {
  for (const auto& [rows, cols, classes] :
       {std::tuple<std::int64_t, std::int64_t, std::int64_t>{200, 5, 2}, {40000, 40, 1}, {20000, 16, 26}}) {
    SCOPED_TRACE(rows * cols);
    const RuntimeRow r = row(rows, cols, classes);
    const double seconds = estimate_runtime(runtime_facts(r, {}, 0.0)).total;
    std::vector<std::string> res;
    preview_runtime(log.logger, res, r, false, r.config_time, dir_.string(), sources());
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0], "");
    // The preview truncates the prediction to whole seconds before scaling it.
    const double shown = std::trunc(seconds / cpu_slowdown(r.train_data_size)) * cpu_slowdown(r.train_data_size);
    EXPECT_EQ(res[1], "Estimated runtime: *" + runtime_text(shown) + "*");
    EXPECT_NE(res[1], "Estimated runtime: *N/A*");
  }
  // Tiny data reads the shortest text.
  std::vector<std::string> res;
  preview_runtime(log.logger, res, row(100, 3, 2), false, 2, dir_.string(), sources());
  EXPECT_EQ(res.back(), "Estimated runtime: *1 minute*");
}

// The tuning's special individual is a GLM whenever the GLM may run, at
// knobs that leave it out of the search's families too; switched off, it
// is not tried. The evolution's population comes from the knobs.
TEST_F(RuntimeEstimatePreview, TuningTriesTheGlmWheneverItMayRun) {
  RuntimeRow r = row(5000, 20, 2);
  r.config_accu = 8, r.config_time = 3, r.config_lumex = 7;
  const RuntimeFacts f = runtime_facts(r, {}, 0.0);
  EXPECT_TRUE(f.tuning_glm);
  EXPECT_EQ(std::count(f.boosters.begin(), f.boosters.end(), "gblinear"), 0);
  EXPECT_GT(f.individuals, 1);
  set("enable_glm", Value("off"));
  EXPECT_FALSE(runtime_facts(r, {}, 0.0).tuning_glm);
}

// The GLM walks its path as the settings say, and never without an
// ensemble; the printed estimate follows.
TEST_F(RuntimeEstimatePreview, GlmPathFollowsTheSettings) {
  const RuntimeRow r = row(5000, 20, 2);
  set("glm_do_lambda_search", Value(true));
  const RuntimeFacts path = runtime_facts(r, {}, 0.0);
  EXPECT_TRUE(path.glm_path);
  PreviewSources no_ensemble;
  no_ensemble.run_plan = [](KnobParameters& p) { p.ensemble_level = 0; };
  EXPECT_FALSE(runtime_facts(r, no_ensemble, 0.0).glm_path);
  const double with_path = score_runtime_batch({r}, {}, 0.0).front();
  set("glm_do_lambda_search", Value(false));
  EXPECT_FALSE(runtime_facts(r, {}, 0.0).glm_path);
  EXPECT_LT(score_runtime_batch({r}, {}, 0.0).front(), with_path);
}

// The columns' facts of the preview's row reach the estimate: the printed
// estimate of data of few-valued columns is the shorter one.
TEST_F(RuntimeEstimatePreview, ColumnFactsReachTheEstimate) {
  RuntimeRow few = row(40000, 10, 1), many = few;
  few.categorical_cols = 2, few.mean_column_bins = 6;
  many.mean_column_bins = 220;
  const RuntimeFacts f = runtime_facts(few, {}, 0.0);
  EXPECT_EQ(f.categorical_cols, 2);
  EXPECT_EQ(f.mean_bins, 6);
  EXPECT_LT(score_runtime_batch({few}, {}, 0.0).front(), score_runtime_batch({many}, {}, 0.0).front());
}

// A row the model cannot cost fails the batch: the preview reads "N/A".
TEST_F(RuntimeEstimatePreview, UncostableRowReadsNotAvailable) {
  std::vector<std::string> res;
  ::testing::internal::CaptureStderr();
  preview_runtime(log.logger, res, row(1000, 0, 2), false, 2, dir_.string(), sources());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(res, (std::vector<std::string>{"", "Estimated runtime: *N/A*"}));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace vennelcore::evolution

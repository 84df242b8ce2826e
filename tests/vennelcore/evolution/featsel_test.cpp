// The feature-selection strategies: the worked tables of the Boruta and
// permutation schemes and of the interaction scheme's ranking and pairs,
// the permutation selector, the safe entry, and seeded runs of each scheme
// on a small frame with informative and noise columns.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "evolution_test_util.h"
#include "framekit/matrix/to_matrix.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/featsel/boruta_score.h"
#include "vennelcore/evolution/featsel/fs_permute.h"
#include "vennelcore/evolution/featsel/orig_cols.h"
#include "vennelcore/evolution/featsel/populations.h"
#include "vennelcore/evolution/featsel/seed.h"
#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/evolution/featsel/strategy_hook.h"
#include "vennelcore/evolution/union/build.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/models/importance/expand.h"
#include "vennelcore/models/importance/split_features.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution::testing {
namespace {

namespace fk = framekit;
using Ids = std::vector<std::int64_t>;

TEST(featsel, BorutaScoresCombineWithTheRankingFallback) {
  // Nothing relevant: the best and second-best mean rankings get 0.01.
  EXPECT_EQ(combine_boruta_scores({{0, 0, 0, 0}}, {{1, 2, 2, 3}}),
            (std::vector<float>{0.01f, 0.01f, 0.01f, 0}));
  EXPECT_EQ(combine_boruta_scores({{0, 0}}, {{4, 4}}), (std::vector<float>{0.01f, 0.01f}));
  // Selected in one of two splits: 0.5; weakly selected in both: 1.0; a
  // zero stays 0 once something is relevant.
  EXPECT_EQ(combine_boruta_scores({{1, 1, 0}, {0, 1, 0}}, {{1, 2, 5}, {3, 2, 5}}),
            (std::vector<float>{0.5f, 1.0f, 0.0f}));
  EXPECT_THROW(combine_boruta_scores({}, {}), ValueError);
  EXPECT_THROW(combine_boruta_scores({{1, 0}, {1}}, {{1, 2}, {1}}), ValueError);
}

TEST(featsel, GenesGoOnlyWhenNoneOfTheirColumnsIsRelevant) {
  // Gene 2 makes one column per class: one relevant column keeps it.
  const std::vector<std::string> names{"0_x1", "1_x2", "2_c.0", "2_c.1", "2_c.2", "3_n"};
  EXPECT_EQ(genes_without_relevant_columns(names, {0.5f, 0, 0, 0.01f, 0, 0}), (Ids{1, 3}));
  EXPECT_EQ(genes_without_relevant_columns({"0_a", "1_b", "2_c", "3_d", "4_e"}, {0.5f, 0, 1.5f, 0.01f, 0}),
            (Ids{1, 4}));
  const std::string msg = message_of<ValueError>([] { genes_without_relevant_columns({"home_city"}, {0}); });
  EXPECT_NE(msg.find("home_city"), std::string::npos);
}

TEST(featsel, DepthPassesFollowTheParameterMap) {
  struct Case {
    Value param;
    std::vector<std::optional<std::int64_t>> depths;
    std::vector<std::pair<std::string, std::int64_t>> passes;  // key and value per applied pass
    std::size_t runs;
  };
  const std::vector<Case> cases{
      {.param = Value::dict({{Value("max_depth"), Value(8)}, {Value("max_leaves"), Value(255)}}),
       .depths = {6, 9},
       .passes = {{"max_depth", 6}, {"max_depth", 9}},
       .runs = 2},
      {.param = Value::dict({{Value("max_depth"), Value(0)}, {Value("max_leaves"), Value(31)}}),
       .depths = {6, 9},
       .passes = {{"max_leaves", 64}, {"max_leaves", 512}},
       .runs = 2},
      {.param = Value::dict({{Value("booster"), Value("gblinear")}}),
       .depths = {6, 9},
       .passes = {},
       .runs = 1},
      {.param = Value::dict({{Value("max_depth"), Value(8)}}),
       .depths = {std::nullopt, 6},
       .passes = {},
       .runs = 1},
      {.param = Value::dict({{Value("max_depth"), Value(6)}}),
       .depths = {3, std::nullopt, 5},
       .passes = {{"max_depth", 3}},
       .runs = 2},
  };
  for (const auto& c : cases) {
    Value p = c.param.deep_copy();
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::size_t runs = 0;
    for (const auto& d : c.depths) {
      const DepthStep s = apply_depth(p, d);
      ++runs;
      if (!s.applied) break;
      seen.emplace_back(*s.key, s.value);
      EXPECT_EQ(p.get(*s.key).as_int(), s.value);
    }
    EXPECT_EQ(seen, c.passes);
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(featsel, KeptPositionsIntersectInTheLaterOrder) {
  EXPECT_EQ(intersect_kept({{0, 1, 3}, {3, 1, 2}}), (Ids{3, 1}));
  EXPECT_EQ(intersect_kept({{0, 2}}), (Ids{0, 2}));
  EXPECT_THROW(intersect_kept({}), ValueError);
  std::set<std::int64_t> genes;
  for (const char* n : {"3_a_cnt", "3_b", "12_x"}) genes.insert(gene_id_or_throw(n));
  EXPECT_EQ(genes, (std::set<std::int64_t>{3, 12}));
  EXPECT_EQ(gene_id_or_throw("12_a_b"), 12);
}

TEST(featsel, RankingCutsAndPairTables) {
  const Ids indx{3, 0, 11, 2, 7, 5, 1, 9, 4, 8, 6, 10};
  const auto [best, rest] = cut_ranking(indx, 10);
  EXPECT_EQ(best, (Ids{3, 0, 11, 2, 7, 5, 1, 9, 4, 8}));
  EXPECT_EQ(rest, (Ids{6, 10}));
  EXPECT_EQ(cut_ranking({1, 2, 3, 4}, 10).second, Ids{});

  using S = PairGeneSpec;
  EXPECT_EQ(pair_gene_specs({"a", "b"}, {"c"}),
            (std::vector<S>{{.kind = "numeric", .num_cols = {"a", "b"}, .cat_cols = {}},
                            {.kind = "numcat", .num_cols = {"a"}, .cat_cols = {"c"}},
                            {.kind = "numcat", .num_cols = {"b"}, .cat_cols = {"c"}}}));
  // Six numeric and four categorical names: 15 + 6 + 24 pairs.
  const auto specs = pair_gene_specs({"n1", "n2", "n3", "n4", "n5", "n6"}, {"c1", "c2", "c3", "c4"});
  std::map<std::string, int> kinds;
  for (const auto& s : specs) ++kinds[s.kind];
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"numeric", 15}, {"categorical", 6}, {"numcat", 24}}));
  EXPECT_TRUE(pair_gene_specs({"a"}, {}).empty());
  // A column both numeric and categorical: (a, a) is skipped, the others are numeric.
  const auto both = pair_gene_specs({"a", "b"}, {"a"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].kind, "numeric");
  EXPECT_EQ(both[1].kind, "numeric");
}

TEST(featsel, GenesRankByTheirOwnColumnsWithNanLast) {
  // RMSE of a constant column against a zero target is the constant.
  const std::size_t n = 5;
  auto col = [&](double v) { return fk::Column::from_vector(std::vector<double>(n, v)); };
  const fk::Frame X({col(0.7), col(0.9), col(0.8), col(NAN)}, {"0_a", "1_b", "2_c", "12_a_b"});
  const fk::NdArray y = fk::NdArray::from_vector(std::vector<double>(n, 0.0));
  EXPECT_EQ(rank_genes_by_own_score(X, y, "RMSE", true), (Ids{1, 2, 0, 12}));
  EXPECT_EQ(rank_genes_by_own_score(X, y, "RMSE", false), (Ids{0, 2, 1, 12}));
}

// When no selector pass found a column that mattered, every column ranks
// with the share 0 (descending natural order), so the column limits still cut.
TEST(featsel, OriginalColumnsWithoutImportanceRankInDescendingNaturalOrder) {
  EXPECT_EQ(rank_orig_columns({}, {"c2", "c10", "c1", "c2", "b"}),
            (std::vector<std::string>{"c10", "c2", "c1", "b"}));
}

TEST(featsel, MissingValuesGetAConstantFillAndInfinitiesAreClamped) {
  // Three columns: [1, NaN, 3], all missing, [+inf, NaN, -5].
  std::vector<double> X{1, NAN, INFINITY, NAN, NAN, NAN, 3, NAN, -5};
  fill_missing_max_plus_one(X, 3, 3);
  EXPECT_EQ(X, (std::vector<double>{1, 0, -5, 4, 0, -4, 3, 0, -5}));
}

// The permutation passes' fill: infinities count and stay, and a column
// without a value stays missing.
TEST(featsel, PermutationFillKeepsInfinitiesAndEmptyColumns) {
  auto col = [](std::vector<double> v) { return fk::Column::from_vector(v); };
  const fk::Frame X({col({1, NAN, 3}), col({NAN, NAN, NAN}), col({INFINITY, NAN, -INFINITY})},
                    {"a", "b", "c"});
  const std::vector<double> M = fk::to_matrix<double>(filled_frame(X));
  const std::vector<double> want{1, NAN, INFINITY, 4, NAN, INFINITY, 3, NAN, -INFINITY};
  ASSERT_EQ(M.size(), want.size());
  for (std::size_t i = 0; i < M.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(M[i])) << i;
    } else {
      EXPECT_EQ(M[i], want[i]) << i;
    }
  }
}

// Small boosted trees on one thread (tiny data: no thread fan-out).
Value quick_params(int classes) {
  Value p = models::get_params_quick(classes, 7, std::string("gbtree"));
  p.set("n_jobs", 1);
  p.set("n_estimators", 20);
  return p;
}

// A frame of 300 rows: x1, x2 and c1 carry the target, n1..n3 and c2 are noise.
struct Data {
  std::string path;
  genes::ColumnMap cols{{"numeric", {"x1", "x2", "n1", "n2", "n3"}}, {"categorical", {"c1", "c2"}}};
};

Data write_fixture(const std::string& path, int classes) {
  core::RandomState rs(42);
  const std::size_t n = 300;
  std::vector<double> x1 = rs.normal(0, 1, n), x2 = rs.normal(0, 1, n), n1 = rs.normal(0, 1, n),
                      n2 = rs.normal(0, 1, n), n3 = rs.normal(0, 1, n), e = rs.normal(0, 0.3, n);
  std::vector<std::string> c1(n), c2(n);
  std::vector<std::int64_t> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = rs.randint(0, 3);
    c1[i] = std::string("abc").substr(static_cast<std::size_t>(k), 1);
    c2[i] = std::string("pqr").substr(static_cast<std::size_t>(rs.randint(0, 3)), 1);
    const double s = 1.5 * x1[i] + x2[i] + (static_cast<double>(k) - 1.0) * 1.5 + e[i];
    y[i] = classes == 2 ? (s > 0 ? 1 : 0) : (s < -1 ? 0 : (s < 1 ? 1 : 2));
  }
  const fk::Frame f({{"x1", fk::Column::from_vector(x1)},
                     {"x2", fk::Column::from_vector(x2)},
                     {"n1", fk::Column::from_vector(n1)},
                     {"n2", fk::Column::from_vector(n2)},
                     {"n3", fk::Column::from_vector(n3)},
                     {"c1", fk::Column::from_strings(c1)},
                     {"c2", fk::Column::from_strings(c2)},
                     {"y", fk::Column::from_vector(y)}});
  storage::write_dataframe_dt(f, path);
  return {.path = path};
}

class FeatselRun : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    set("enable_target_encoding", Value(true));
    set("hard_asserts", Value(true));
    set_union_factory(nullptr);
  }
  void TearDown() override {
    set_union_factory([](UnionBuild b) -> std::shared_ptr<transformers::FeatureUnion> {
      return make_feature_union(std::move(b));
    });
    EvolutionTest::TearDown();
  }
  StrategyCtx ctx(int classes, std::int64_t num = 3) {
    const Data d = write_fixture(path("train.bin"), classes);
    StrategyCtx c;
    c.num = num;
    c.classes = classes;
    c.score_f = classes == 2 ? "AUC" : "LOGLOSS";
    c.maximize = classes == 2;
    c.col_dict = std::make_shared<genes::ColumnMap>(d.cols);
    c.param = quick_params(classes);
    c.df_path = d.path;
    c.target = "y";
    std::vector<std::int64_t> tr, va;
    for (std::int64_t i = 0; i < 300; ++i) (i % 3 ? tr : va).push_back(i);
    c.folds = {{{tr, va}}};
    c.random_state = 1234;
    Value::List codes;
    for (int k = 0; k < classes; ++k) codes.emplace_back(static_cast<std::int64_t>(k));
    c.labels = Value::list(std::move(codes));
    // Low knobs: the permutation models stay at 50 trees.
    c.accuracy = 1;
    c.time_tolerance = 1;
    c.interpretability = 5;
    c.train_shape = genes::TrainShape{300, 7};
    c.genes_collection = std::make_shared<GenesCollection>();
    return c;
  }
  // Input columns of the active genes of an individual.
  static std::set<std::string> inputs(const Individual& ind) {
    std::set<std::string> out;
    for (const auto& g : ind.genome.iter_active())
      for (const auto& c : g->input_feature_names()) out.insert(c);
    return out;
  }
  static std::vector<std::string> reprs(const Population& pop) {
    std::vector<std::string> out;
    for (const auto& i : pop) out.push_back(i->genome.repr());
    return out;
  }
};

TEST_F(FeatselRun, featselPermutationSelectorKeepsSignalAndRepeats) {
  core::RandomState rs(3);
  const std::size_t n = 240;
  std::vector<double> a = rs.normal(0, 1, n), b = rs.normal(0, 1, n), noise = rs.normal(0, 1, n), y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = a[i] + 0.5 * b[i] > 0 ? 1 : 0;
  const fk::Frame X({{"0_a", fk::Column::from_vector(a)},
                     {"1_b", fk::Column::from_vector(b)},
                     {"2_noise", fk::Column::from_vector(noise)},
                     {"3_const", fk::Column::from_vector(std::vector<double>(n, 1.0))}});
  auto run = [&] {
    FSPermuteTransformer t({.num_classes = 2,
                            .score_f = "AUC",
                            .maximize = true,
                            .kfolds = 3,
                            .seed = 11,
                            .accuracy = 1,
                            .time_tolerance = 1,
                            .params = quick_params(2),
                            .train_shape = {static_cast<std::int64_t>(n), 4}});
    t.fit(X, fk::NdArray::from_vector(y), Value::list({Value(0), Value(1)}));
    return t;
  };
  const FSPermuteTransformer t = run();
  const auto& keep = t.cols_index_to_keep();
  EXPECT_NE(std::find(keep.begin(), keep.end(), 0), keep.end());
  EXPECT_NE(std::find(keep.begin(), keep.end(), 1), keep.end());
  EXPECT_EQ(std::find(keep.begin(), keep.end(), 3), keep.end());
  EXPECT_EQ(t.importances()[3], 0.0);
  EXPECT_EQ(t.kfolds(), 3);
  EXPECT_EQ(t.cols_names_to_keep().front(), "0_a");
  models::RawImportance imp = t.df_imp();
  EXPECT_EQ(imp.rows.size(), 4u);
  EXPECT_NO_THROW(models::imp_to_fullimp(imp));
  EXPECT_EQ(run().importances(), t.importances());
  // The shuffled copies are scored in batches; a batch of one copy gives the
  // same losses (80 validation rows of 4 columns: batches of 1, 2, and 3
  // then 1), so no copy is scored against another copy's rows.
  for (std::size_t cells : {1, 700, 1000}) {
    FSPermuteTransformer one({.num_classes = 2,
                              .score_f = "AUC",
                              .maximize = true,
                              .kfolds = 3,
                              .seed = 11,
                              .accuracy = 1,
                              .time_tolerance = 1,
                              .params = quick_params(2),
                              .train_shape = {static_cast<std::int64_t>(n), 4},
                              .batch_cells = cells});
    one.fit(X, fk::NdArray::from_vector(y), Value::list({Value(0), Value(1)}));
    EXPECT_EQ(one.importances(), t.importances()) << cells;
  }
  // Fewer rows than folds: the fold maker's message.
  FSPermuteTransformer small({.num_classes = 2,
                              .score_f = "AUC",
                              .maximize = true,
                              .kfolds = 5,
                              .params = models::get_params_quick(2, 7, std::string("gbtree"))});
  EXPECT_THROW(small.fit(X.rows(fk::Slice{0, 3, 1}), fk::NdArray::from_vector(std::vector<double>{0, 1, 0})),
               ValueError);
}

// The selector predicts only the shuffled rows that changed, in the columns
// some split reads; the losses are those of every copy predicted in full.
// Sparse 0/1 columns (most shuffled rows unchanged), a dense column, and
// noise and constant columns the trees may never split on, for a binary
// and a regression target, in one batch and in many.
TEST_F(FeatselRun, featselPermutationShortcutsGiveTheFullCopiesLosses) {
  core::RandomState rs(9);
  const std::size_t n = 300;
  std::vector<double> dense = rs.normal(0, 1, n), noise = rs.normal(0, 1, n), s1(n), s2(n), s3(n), yb(n),
                      yr(n);
  for (std::size_t i = 0; i < n; ++i) {
    s1[i] = rs.uniform() < 0.1 ? 1 : 0;
    s2[i] = rs.uniform() < 0.05 ? 1 : 0;
    s3[i] = rs.uniform() < 0.1 ? 1 : 0;
    yr[i] = dense[i] + 2 * s1[i] + s2[i];
    yb[i] = yr[i] + rs.normal(0, 0.5) > 0.5 ? 1 : 0;
  }
  const fk::Frame X({{"0_dense", fk::Column::from_vector(dense)},
                     {"1_s1", fk::Column::from_vector(s1)},
                     {"2_s2", fk::Column::from_vector(s2)},
                     {"3_s3", fk::Column::from_vector(s3)},
                     {"4_noise", fk::Column::from_vector(noise)},
                     {"5_const", fk::Column::from_vector(std::vector<double>(n, 1.0))}});
  struct Case {
    int classes;
    const char* score_f;
    bool maximize;
  };
  for (const Case& c : {Case{2, "AUC", true}, Case{1, "RMSE", false}}) {
    for (std::size_t cells : {10'000'000, 300}) {
      SCOPED_TRACE(std::string(c.score_f) + " " + std::to_string(cells));
      auto run = [&](bool full) {
        FSPermuteTransformer t({.num_classes = c.classes,
                                .score_f = c.score_f,
                                .maximize = c.maximize,
                                .kfolds = 3,
                                .seed = 5,
                                .accuracy = 1,
                                .time_tolerance = 1,
                                .params = quick_params(c.classes),
                                .train_shape = {static_cast<std::int64_t>(n), 6},
                                .batch_cells = cells,
                                .full_copies = full});
        t.fit(X, fk::NdArray::from_vector(c.classes == 2 ? yb : yr),
              c.classes == 2 ? Value::list({Value(0), Value(1)}) : Value());
        return t.importances();
      };
      const std::vector<double> fast = run(false);
      EXPECT_EQ(fast, run(true));
      EXPECT_GT(fast[1], 0.0);
      EXPECT_EQ(fast[5], 0.0);
    }
  }
  // What the shortcut reads: the split features of a tree model by X's
  // names, never the constant column; a linear booster answers none.
  const auto context = system::RundriverRuntimeContext::make(std::nullopt);
  for (const char* booster : {"gbtree", "lightgbm", "gblinear"}) {
    SCOPED_TRACE(booster);
    Value p = models::get_params_quick(2, 7, std::string(booster));
    p.set("n_jobs", 1);
    p.set("optimal_n_estimators", Value());
    auto m = models::get_model_fs(context, p, {static_cast<std::int64_t>(n), 6}, 1, 1, 5);
    m->fit(X, fk::NdArray::from_vector(yb));
    const auto names = models::split_feature_names(*m);
    if (std::string(booster) == "gblinear") {
      EXPECT_FALSE(names);
      continue;
    }
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->contains("1_s1"));
    EXPECT_FALSE(names->contains("5_const"));
  }
}

TEST_F(FeatselRun, featselSafeEntryWarnsAndFallsBackOrRaises) {
  StrategyCtx c = ctx(2);
  c.random_state = std::nullopt;
  const std::string msg = message_raised_from<RuntimeError>([&] { get_population_FS(c); });
  EXPECT_NE(msg.find("get_population_FS failed: random_state"), std::string::npos);
  EXPECT_NE(msg.find("full ex:"), std::string::npos);
  set("hard_asserts", Value(false));
  const FsResult r = get_population_FS(c);
  EXPECT_TRUE(r.pop.empty());
  EXPECT_EQ(r.models_trained, 0);
  EXPECT_EQ(r.genes_collection, c.genes_collection);
}

// A scheme needs its seed from the start; a training shape only where it
// makes a gene pool, so a ready base individual runs without one.
TEST_F(FeatselRun, featselSeedIsRequiredAndABaseIndividualNeedsNoTrainShape) {
  StrategyCtx none = ctx(2);
  none.random_state = std::nullopt;
  EXPECT_NE(message_of<AssertionError>([&] { get_population_DL2(none); }).find("random_state"),
            std::string::npos);
  StrategyCtx first = ctx(2, 1);
  const FsResult seed = get_population_FS(first);
  ASSERT_EQ(seed.pop.size(), 1u);
  StrategyCtx again = ctx(2, 2);
  again.base_indiv = seed.pop.front();
  again.train_shape.reset();
  const FsResult r = get_population_FS(again);
  EXPECT_EQ(r.pop.size(), 2u);
}

// The permutation passes copy the model parameters, so there must be a map.
TEST_F(FeatselRun, featselPermutationSchemeNeedsAParameterMap) {
  StrategyCtx c = ctx(2);
  c.param = Value();
  EXPECT_NE(message_raised_from<RuntimeError>([&] { get_population_FS(c); }).find("param must be a dict"),
            std::string::npos);
}

// An unset accuracy cannot be compared with 8 where the fold count or the
// model size depends on it; a given fold count needs no accuracy.
TEST_F(FeatselRun, featselUnsetKnobsFailWhereTheyAreCompared) {
  StrategyCtx c = ctx(2);
  c.accuracy = std::nullopt;
  EXPECT_NE(message_raised_from<RuntimeError>([&] {
              get_population_FS(c);
            }).find("'>' not supported between instances of 'NoneType' and 'int'"),
            std::string::npos);
  StrategyCtx ml = ctx(2);
  ml.accuracy = 9;
  ml.time_tolerance = std::nullopt;
  VZ_EXPECT_RAISED_FROM(get_population_ML(ml), TypeError);
}

// Without a genes collection the scheme still samples its rows and fits its
// seed before it fails, so the process generator moves on as it would.
TEST_F(FeatselRun, featselMissingGenesCollectionFailsAfterTheRowSample) {
  set("hard_asserts", Value(false));
  StrategyCtx c = ctx(2);
  c.genes_collection = nullptr;
  auto draw = [] { return core::process_rng().numpy().choice(1000, 3, false); };
  core::process_rng().seed(7);
  const auto untouched = draw();
  core::process_rng().seed(7);
  EXPECT_TRUE(get_population_FS(c, {.max_rows_fs = 50}).pop.empty());
  EXPECT_NE(draw(), untouched);
}

// Run as the search's strategy, the permutation scheme adds the features it
// created to the search's own genes collection.
TEST_F(FeatselRun, featselStrategyWorksOnTheSearchsGenesCollection) {
  StrategyCtx base = ctx(2);
  base.genes_collection = nullptr;
  PopulationRequest req;
  req.num = 2;
  req.random_state = 1234;
  req.accuracy = 1;
  req.time_tolerance = 1;
  req.interpretability = 5;
  req.param = base.param;
  req.genes_collection = std::make_shared<GenesCollection>();
  const auto [pop, models] = make_strategy_population(base)("FS", req);
  EXPECT_EQ(pop.size(), 2u);
  EXPECT_EQ(models, 3);  // three permutation folds at this accuracy
  EXPECT_FALSE(req.genes_collection->features_created.empty());
  // The search picks the fold count from the accuracy: unset, the search
  // fails at once rather than the scheme falling back to no individuals.
  set("hard_asserts", Value(false));
  req.accuracy = std::nullopt;
  EXPECT_NE(message_of<TypeError>([&] { make_strategy_population(base)("FS", req); })
                .find("'>' not supported between instances of 'NoneType' and 'int'"),
            std::string::npos);
}

// The pre-selection's individual: data as wide as the factor times the
// column limit keeps target encoding and numbers as categories; one more
// column switches both off; numeric columns above the non-numeric limit
// switch numbers as categories off alone.
TEST_F(FeatselRun, featselOriginalColumnSwitchesAtTheWideDataBoundary) {
  set("max_orig_cols_selected", Value(10));
  set("max_orig_cols_selected_simple_factor", Value(2.0));
  set("max_orig_nonnumeric_cols_selected", Value(3));
  struct Case {
    std::int64_t frame_columns, ncol_num;
    bool do_te, num_as_cat;
  };
  for (const Case& c : {Case{20, 3, true, true}, Case{21, 3, false, false}, Case{20, 4, true, false}}) {
    SCOPED_TRACE(c.frame_columns * 100 + c.ncol_num);
    const OrigColsSwitches s = orig_cols_switches(c.frame_columns, c.ncol_num);
    EXPECT_EQ(s.do_te, c.do_te);
    EXPECT_EQ(s.num_as_cat, c.num_as_cat);
  }
}

TEST_F(FeatselRun, featselBorutaPrunesNoiseGenesAndRepeats) {
  for (int classes : {2, 3}) {
    SCOPED_TRACE(classes);
    StrategyCtx c = ctx(classes);
    const StrategyResult r = get_population_DL2(c);
    ASSERT_EQ(r.pop.size(), 3u);
    EXPECT_EQ(r.models_trained, 50);
    const std::set<std::string> kept = inputs(*r.pop.front());
    SCOPED_TRACE(r.pop.front()->genome.repr());
    for (const char* s : {"x1", "x2", "c1"}) EXPECT_TRUE(kept.contains(s)) << s;
    // Every pruned gene is noise; with two classes every noise gene goes (a
    // multi-class encoding may keep one of its class columns by chance).
    int noise_kept = 0;
    for (const char* s : {"n1", "n2", "n3", "c2"}) noise_kept += kept.contains(s);
    if (classes == 2) {
      EXPECT_EQ(noise_kept, 0);
    } else {
      EXPECT_LT(noise_kept, 4);
    }
    // The caller's map is narrowed to the selected numeric columns.
    EXPECT_EQ(c.col_dict->front().second, (std::vector<std::string>{"x1", "x2"}));
    StrategyCtx again = ctx(classes);
    EXPECT_EQ(reprs(get_population_DL2(again).pop), reprs(r.pop));
  }
  // The engine's union in its in-process pool gives the same population.
  StrategyCtx seq = ctx(2);
  const auto expected = reprs(get_population_DL2(seq).pop);
  set("use_dummy_pool_final_munging", Value(true));
  set_union_factory([](UnionBuild b) -> std::shared_ptr<transformers::FeatureUnion> {
    return make_feature_union(std::move(b));
  });
  StrategyCtx pooled = ctx(2);
  EXPECT_EQ(reprs(get_population_DL2(pooled).pop), expected);
}

// A numeric entry without columns clears the way to the Boruta run with an
// empty seed, and the run fails on it; nothing was narrowed.
TEST_F(FeatselRun, featselBorutaOnAnEmptySeedFails) {
  StrategyCtx empty = ctx(2);
  empty.col_dict = std::make_shared<genes::ColumnMap>(genes::ColumnMap{{"numeric", {}}});
  EXPECT_EQ(message_of<IndexError>([&] { get_population_DL2(empty); }), "list index out of range");
  EXPECT_EQ(*empty.col_dict, (genes::ColumnMap{{"numeric", {}}}));
}

// The process title while a scheme runs: the boosted-tree library's load
// under "-import_xgboost", the permutation and interaction schemes under
// their "description" (the Boruta scheme under none); afterwards the title
// is what it was (a failure that leaves a scheme keeps its mark in the title).
TEST_F(FeatselRun, featselTitlesNameTheRunAndComeBack) {
  std::vector<std::string> titles;
  system::set_proctitle_observer([&titles](const std::string& t) { titles.push_back(t); });
  const std::string before = system::get_proctitle();
  auto seen = [&](const std::string& part) {
    return std::any_of(titles.begin(), titles.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  StrategyCtx c = ctx(2);
  const genes::GenePool pool = strategy_pool(c, std::string("gbtree"));
  const IndividualPtr indiv = strategy_individual(c, pool, {.activate = true});
  const fk::Frame df = read_training_frame(c.df_path);
  // The load's marks are debug prints.
  set("debug_tvnmodel_level", Value(1));
  set("debug_print", Value(true));
  for (bool xgb : {false, true}) {
    titles.clear();
    auto pipe = indiv->get_pipe_for_enc_y(1234, pipeline_context(c.context));
    ::testing::internal::CaptureStdout();
    get_boruta_score(*pipe, df, "y", c.folds, {.classes = 2, .nthreads = 1, .seed = 7, .use_xgboost = xgb});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), before + "-import_xgboost"), xgb ? 1 : 0);
    EXPECT_EQ(system::get_proctitle(), before);
    EXPECT_EQ(out.find("get_boruta_score importing xgboost/lightgbm in PID") != std::string::npos, xgb)
        << out;
    EXPECT_EQ(out.find("Done vennelcore::evolution::get_boruta_score importing") != std::string::npos, xgb);
  }
  set("debug_print", Value(false));
  set("debug_tvnmodel_level", Value(0));
  titles.clear();
  set("hard_asserts", Value(false));
  StrategyCtx fs = ctx(2);
  fs.random_state = std::nullopt;
  fs.kwargs.set(Value("description"), Value("feature selection (FS)"));
  EXPECT_TRUE(get_population_FS(fs).pop.empty());
  EXPECT_TRUE(seen(before + "feature_selection_(FS)"));
  EXPECT_EQ(system::get_proctitle(), before);
  titles.clear();
  StrategyCtx ml = ctx(2);
  ml.param = Value::dict();
  ml.kwargs.set(Value("description"), Value("feature selection (ML)"));
  VZ_EXPECT_RAISED_FROM(get_population_ML(ml), KeyError);
  EXPECT_TRUE(seen(before + "feature_selection_(ML)"));
  EXPECT_NE(system::get_proctitle(), before);
  system::set_proctitle(before);
  // The Boruta scheme runs untraced: its description never shows.
  titles.clear();
  StrategyCtx dl = ctx(2);
  dl.kwargs.set(Value("description"), Value("feature selection (Boruta)"));
  EXPECT_FALSE(get_population_DL2(dl).pop.empty());
  EXPECT_FALSE(seen("feature_selection_(Boruta)"));
  EXPECT_EQ(system::get_proctitle(), before);
  system::set_proctitle_observer({});
}

// Each boosted-tree fit is one round of 100 parallel trees, whatever forest
// size the selector asks for.
TEST_F(FeatselRun, featselBorutaOverBoostedTreesFindsTheSignalColumns) {
  const std::filesystem::path records = path("fit_records");
  set("debug_model_fit_records_dir", Value(records.string()));
  set("debug_model_fit_records_matrices", Value(false));
  StrategyCtx c = ctx(2);
  const genes::GenePool pool = strategy_pool(c, std::string("gbtree"));
  const IndividualPtr indiv = strategy_individual(c, pool, {.activate = true});
  const fk::Frame df = read_training_frame(c.df_path);
  auto score = [&] {
    auto pipe = indiv->get_pipe_for_enc_y(1234, pipeline_context(c.context));
    return get_boruta_score(*pipe, df, "y", c.folds,
                            {.classes = 2, .nthreads = 1, .seed = 7, .use_xgboost = true});
  };
  const BorutaScore b = score();
  EXPECT_EQ(b.models_trained, 50);
  ASSERT_EQ(b.score.size(), b.names.size());
  float signal = 0, noise = 0;
  for (std::size_t j = 0; j < b.names.size(); ++j) {
    auto has = [&](const char* col) { return b.names[j].find(col) != std::string::npos; };
    const bool x1 = has("x1");
    // Columns made of noise inputs alone.
    const bool n = (has("n1") || has("n2") || has("n3")) && !x1 && !has("x2") && !has("c1");
    if (x1) signal = std::max(signal, b.score[j]);
    if (n) noise = std::max(noise, b.score[j]);
  }
  EXPECT_GE(signal, 1.0f);
  EXPECT_LT(noise, signal);
  std::set<std::string> forests;
  for (const auto& e : std::filesystem::directory_iterator(records)) {
    const nlohmann::json j = nlohmann::json::parse(std::ifstream(e.path()));
    for (const auto& kv : j["params"])
      if (kv[0] == "num_parallel_tree") forests.insert(kv.dump() + " rounds " + j["rounds"].dump());
  }
  EXPECT_EQ(forests, (std::set<std::string>{R"(["num_parallel_tree","100"] rounds 1)"}));
  set("debug_model_fit_records_dir", Value());
  EXPECT_EQ(score().score, b.score);
}

// A regression target transform that forgets the target.
class ForgetfulStep : public transformers::TargetStep {
 public:
  fk::Column transform(const fk::Column& y) const override {
    return fk::Column::from_vector(std::vector<double>(y.nrows(), 0.0));
  }
  fk::Column fit_transform(const fk::Column& y) override { return transform(y); }
  fk::Column inverse_transform(const fk::Column& y) const override { return y; }
};

// Boruta weighs a regression's features against the target itself: a
// transform of it inside the pipeline changes nothing.
TEST_F(FeatselRun, featselBorutaRegressionUsesTheUntransformedTarget) {
  StrategyCtx c = ctx(3);
  c.classes = 1;
  const genes::GenePool pool = strategy_pool(c, std::string("gbtree"));
  const IndividualPtr indiv = strategy_individual(c, pool, {.activate = false});
  for (const char* col : {"x1", "n1"})
    indiv->genome.add(std::make_shared<genes::Gene>(genes::make_random_gene(
                          genes::gene_class("FilterGene"), {{"numeric", {col}}}, indiv->rnd())),
                      "", {});
  const auto base = indiv->get_pipe_for_enc_y(1234, pipeline_context(c.context));
  transformers::PipelineWrapper pipe(nullptr, base->pipe(), "y", std::make_shared<ForgetfulStep>(), 1);
  const BorutaScore b =
      get_boruta_score(pipe, read_training_frame(c.df_path), "y", c.folds, {.classes = 1, .nthreads = 1});
  ASSERT_EQ(b.names.size(), 2u);
  EXPECT_NE(b.names[0].find("x1"), std::string::npos);
  EXPECT_GE(b.score[0], 1.0f);
}

TEST_F(FeatselRun, featselPermutationSchemePrunesNoiseUnderBothSettings) {
  for (bool by_genes : {false, true}) {
    SCOPED_TRACE(by_genes);
    set("fs_prune_by_genes", Value(by_genes));
    StrategyCtx c = ctx(3);
    // Two depth passes when pruning columns, the default single pass for genes.
    FsOptions o{.kfolds = 3};
    if (!by_genes) o.depthlist = {3, 5};
    const FsResult r = get_population_FS(c, o);
    ASSERT_EQ(r.pop.size(), 3u);
    EXPECT_EQ(r.fs_list.size(), by_genes ? 1u : 2u);
    EXPECT_EQ(r.models_trained, by_genes ? 3 : 6);
    EXPECT_FALSE(r.genes_collection->features_created.empty());
    const Individual& first = *r.pop.front();
    SCOPED_TRACE(first.genome.repr());
    if (by_genes) {
      const std::set<std::string> kept = inputs(first);
      for (const char* s : {"x1", "x2"}) EXPECT_TRUE(kept.contains(s)) << s;
    } else {
      // Dropped columns go on their genes' drop lists; no gene goes.
      std::size_t dropped = 0;
      for (const auto& [id, g] : first.genome) {
        const Value* d = g->parameters().find(Value("output_features_to_drop"));
        if (d && d->is_sequence()) dropped += d->as_list().size();
      }
      EXPECT_GT(dropped, 0u);
    }
    StrategyCtx again = ctx(3);
    EXPECT_EQ(reprs(get_population_FS(again, o).pop), reprs(r.pop));
  }
}

TEST_F(FeatselRun, featselInteractionSchemeKeepsPairsOfTheBestColumns) {
  StrategyCtx c = ctx(2);
  const StrategyResult r = get_population_ML(c);
  ASSERT_EQ(r.pop.size(), 3u);
  EXPECT_EQ(r.models_trained, 3);
  EXPECT_GE(r.pop.front()->genome.len_active(), 1u);
  StrategyCtx again = ctx(2);
  EXPECT_EQ(reprs(get_population_ML(again).pop), reprs(r.pop));
  // Without a booster under the knobs, and above interpretability 7 with
  // numeric columns only, no seed gene passes the gate: the seed's pipeline
  // has no gene and is refused.
  StrategyCtx none = ctx(2);
  none.param = Value();
  EXPECT_EQ(message_raised_from<IndexError>([&] { get_population_ML(none); }), "list index out of range");
  StrategyCtx numeric = ctx(2);
  numeric.interpretability = 8;
  numeric.col_dict = std::make_shared<genes::ColumnMap>(genes::ColumnMap{{"numeric", {"x1", "x2", "n1"}}});
  EXPECT_EQ(message_raised_from<IndexError>([&] { get_population_ML(numeric); }), "list index out of range");
}

// Every numeric column is noise: pruning takes the "numeric" entry away, and
// the mutated copies still grow, from the categorical columns alone.
TEST_F(FeatselRun, featselBorutaPruningEveryNumericColumnStillBuildsThePopulation) {
  StrategyCtx c = ctx(2, 4);
  c.col_dict = std::make_shared<genes::ColumnMap>(
      genes::ColumnMap{{"numeric", {"n1", "n2", "n3"}}, {"categorical", {"c1", "c2"}}});
  const StrategyResult r = get_population_DL2(c);
  EXPECT_EQ(*c.col_dict, (genes::ColumnMap{{"categorical", {"c1", "c2"}}}));
  ASSERT_EQ(r.pop.size(), 4u);
  for (const auto& ind : r.pop)
    for (const char* s : {"n1", "n2", "n3"}) EXPECT_FALSE(inputs(*ind).contains(s)) << ind->genome.repr();
}

}  // namespace
}  // namespace vennelcore::evolution::testing

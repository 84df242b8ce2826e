/*
 * Tests LinearBlenderEx, which finds one weight per model for a matrix of stacked model
 * predictions and blends the columns with those weights. Some tests run the whole path through fit
 * or fit_all_rows: count the models, search from several seeds, pick the winner, store weights and
 * blender. Others drive one stage alone by setting n_models, weights or blender by hand. A
 * scripted scorer hands out preset scores through the global g_calls, which the fixture resets
 * before each test, so the choices of a search can be worked out in advance.
 */
#include "vennelcore/ensemble/blend/blender_ex.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/search_choice.h"
#include "vennelcore/ensemble/blend_test_util.h"
#include "vennelcore/ensemble/stack/final_fit.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::ensemble::test {
namespace {

using framekit::NdArray;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// What an infinite term of a blend is turned into, and also the score reported by a hill climb
// that accepted nothing.
constexpr double kMax = std::numeric_limits<double>::max();

// Scorers the tests steer. Each records how it was called.
struct Calls {
  int count = 0;
  bool got_labels = false;
  std::size_t rows = 0;
  std::vector<double> values;  // returned in turn, the last one repeated
};
// Global because the scorers are passed as plain functions and cannot carry state. The counter has
// no lock, so a fit that searches with `scripted` must use n_jobs 1.
Calls g_calls;

double scripted(const NdArray& actual, const NdArray&, const NdArray*, const NdArray* labels) {
  g_calls.got_labels = labels != nullptr;
  g_calls.rows = actual.rows();
  // The index stops at the last entry: with values {0.5, 0.4} the calls give 0.5, 0.4, 0.4 and so
  // on. An empty list scores 0.
  const auto i = static_cast<std::size_t>(g_calls.count++);
  return g_calls.values.empty() ? 0.0 : g_calls.values[std::min(i, g_calls.values.size() - 1)];
}
// Fails on fewer than 100 rows: a search that breaks on the sample only.
double fails_on_few_rows(const NdArray& actual, const NdArray& predicted, const NdArray*, const NdArray*) {
  // The limit lies between the 50 sampled rows and the 200 full rows of the fall-back test, so the
  // first search throws and the second succeeds.
  if (actual.rows() < 100) throw ValueError("too few rows");
  double s = 0;
  for (std::size_t i = 0; i < actual.rows(); ++i) s += std::fabs(actual.get(i) - predicted.get(i));
  return s;
}

// Wraps a bare function. Unlike a scorer from BlendScorer::from_key, it keeps a blender from being
// saved.
BlendScorer scorer(metrics::ScorerFn fn, bool takes_labels = false) {
  return {.fn = fn, .takes_labels = takes_labels, .name = "scripted", .key = ""};
}

class BlenderEx : public BlendTest {
 protected:
  void SetUp() override {
    BlendTest::SetUp();
    // A count left by an earlier test would start `scripted` in the middle of its list.
    g_calls = {};
  }
};

TEST_F(BlenderEx, ConstructionFollowsPrecisionClassesThreadsAndOptimizer) {
  struct Row {
    double precision;
    double popsize;
    double increment;
    std::int64_t rounds;
  };
  // The population size is five times the precision, with anything below 1 counted as 1: 1.5 gives
  // 7.5 and -3 gives 5. The step is 0.2 for 1, 0.1 for 2 and 0.0625 for 1.5 and 3.
  for (const Row r : {Row{1, 5, 0.2, 5}, Row{0, 5, 0.2, 5}, Row{-3, 5, 0.2, 5}, Row{2, 10, 0.1, 10},
                      Row{3, 15, 0.0625, 16}, Row{1.5, 7.5, 0.0625, 16}}) {
    SCOPED_TRACE(r.precision);
    const LinearBlenderEx b({.precision = r.precision});
    EXPECT_EQ(b.popsize, r.popsize);
    EXPECT_EQ(b.increment, r.increment);
    EXPECT_EQ(b.rounds, r.rounds);
    EXPECT_EQ(b.n_iter, 5);
    EXPECT_EQ(b.maxiter, 1000);
    // The largest weight offered is rounds steps, so the grid must end at exactly 1.0. For
    // precision 3, 16 x 0.0625 does so without rounding.
    EXPECT_EQ(b.rounds * b.increment, 1.0);
  }
  // pdim is the number of columns one model contributes: 1 for regression whatever the class
  // count, 1 for two classes, and k for k classes above that.
  EXPECT_EQ(LinearBlenderEx({.num_classes = 5, .classification = false}).pdim, 1);
  EXPECT_EQ(LinearBlenderEx({.num_classes = 2, .classification = true}).pdim, 1);
  EXPECT_EQ(LinearBlenderEx({.num_classes = 5, .classification = true}).pdim, 5);
  EXPECT_EQ(LinearBlenderEx({.n_jobs = -1}).n_jobs, utils::max_threads());
  EXPECT_EQ(LinearBlenderEx({.n_jobs = 4}).n_jobs, 4);
  // Only -1 stands for all threads; another negative number is kept as given.
  EXPECT_EQ(LinearBlenderEx({.n_jobs = -2}).n_jobs, -2);
  EXPECT_EQ(LinearBlenderEx({.optimizer = "evo"}).optimizer, BlendOptimizer::evo);
  // The optimizer name must match "evo" exactly; other text falls back to the hill climber without
  // an error.
  for (const char* o : {"hc", "HC", "", "evolution"})
    EXPECT_EQ(LinearBlenderEx({.optimizer = o}).optimizer, BlendOptimizer::hc);
  const LinearBlenderEx fresh;
  EXPECT_EQ(fresh.n_models, 0);
  EXPECT_FALSE(fresh.weights);
  EXPECT_FALSE(fresh.blender);
}

TEST_F(BlenderEx, FinalBlenderSearchesTheGridOfTheEnsembleLevel) {
  struct Row {
    std::int64_t level;
    double increment;
  };
  for (const Row r : {Row{1, 0.2}, Row{2, 0.1}, Row{3, 0.0625}}) {
    SCOPED_TRACE(r.level);
    experiment::FinalPipelineArgs a;
    a.ensemble_level = r.level;
    a.classification = true;
    a.num_classes = 3;
    a.labels = std::vector<std::string>{"a1", "a2", "a10"};
    a.score_f_name = "LOGLOSS";
    a.seed = 7;
    // The final model's threads, capped for a booster by its training rows,
    // do not bound the searches: they run on the budget in force.
    a.param = Value::dict({{Value("n_jobs"), Value(std::int64_t(1))}});
    const pools::ThreadBudget budget(pools::ThreadShare{3});
    const LinearBlenderExArgs ba = final_blender_args(a);
    // The three label names arrive as the codes 0, 1 and 2, in the order given.
    EXPECT_EQ(ba.labels, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(ba.repeats, 5);
    EXPECT_EQ(ba.seed, 7);
    EXPECT_EQ(ba.n_jobs, 3);
    // The ensemble level acts as the precision, so level 3 gives the finest step, 0.0625.
    EXPECT_EQ(LinearBlenderEx(ba).increment, r.increment);
  }
}

// The "blend_<uuid4>" directories inside `dir`.
std::vector<std::filesystem::path> scratch_dirs(const std::string& dir) {
  // A directory iterator promises no order, so the callers use only the number of entries.
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("blend_")) out.push_back(e.path());
  return out;
}

TEST_F(BlenderEx, AContextGivesAScratchDirectoryThatOnlyItsMakerRemoves) {
  const std::string work = path("work");
  std::filesystem::create_directories(work);
  {
    const LinearBlenderEx plain;
    EXPECT_FALSE(plain.tmp_dir);
  }
  const auto context = system::RundriverRuntimeContext::make(work);
  std::shared_ptr<MetaModel> copy;
  {
    const LinearBlenderEx a({.context = context});
    const LinearBlenderEx b({.context = context});
    ASSERT_TRUE(a.tmp_dir);
    const std::vector<std::filesystem::path> made = scratch_dirs(work);
    ASSERT_EQ(made.size(), 2u);  // one each
    EXPECT_NE(*a.tmp_dir, *b.tmp_dir);
    EXPECT_EQ(std::filesystem::path(*a.tmp_dir).parent_path(), std::filesystem::path(work));
    // "blend_" has 6 characters and the text form of a uuid has 36.
    EXPECT_EQ(std::filesystem::path(*a.tmp_dir).filename().string().size(), 6u + 36u);
    // Kept beyond the inner scope, so that `a` is destroyed while a copy still names its
    // directory. The directory must go all the same, because ownership stays with the maker and is
    // not shared.
    copy = a.clone();
    EXPECT_EQ(dynamic_cast<const LinearBlenderEx&>(*copy).tmp_dir, a.tmp_dir);
    // A blender read back from a file names no directory, so releasing it
    // removes nothing, whatever the file held.
    storage::save_obj(std::shared_ptr<MetaModel>(a.clone()), path("scratch_blender.pickle"));
    {
      const auto loaded = storage::load_obj<std::shared_ptr<MetaModel>>(path("scratch_blender.pickle"));
      EXPECT_FALSE(dynamic_cast<const LinearBlenderEx&>(*loaded).tmp_dir);
    }
    // Checked after the loaded blender has been destroyed and while `a` still lives.
    EXPECT_TRUE(std::filesystem::is_directory(*a.tmp_dir));
    // A copy released first leaves the directory to its maker.
    const auto temporary = b.clone();
  }
  EXPECT_TRUE(scratch_dirs(work).empty());
  // Neither a copy nor a restored blender removes the path it names.
  std::filesystem::create_directories(*dynamic_cast<const LinearBlenderEx&>(*copy).tmp_dir);
  // The directory was made again by hand above, so if the last copy removed it the count below
  // would be 0.
  copy.reset();
  EXPECT_EQ(scratch_dirs(work).size(), 1u);

  // A context without a work directory offers no place for a scratch directory, and the result is
  // a TypeError, not a blender without one.
  EXPECT_THROW(LinearBlenderEx({.context = system::RundriverRuntimeContext::make(std::nullopt)}), TypeError);
}

TEST_F(BlenderEx, ScaleWeightsClipsInPlaceAndNormalises) {
  struct Row {
    std::vector<double> in, out, after;
  };
  // Negative weights become 0, then all are divided by their sum: {0.5, -0.2, 1.5} becomes {0.5,
  // 0, 1.5} and, over 2, {0.25, 0, 0.75}. If the sum is zero or as tiny as 1e-16, 1 is added to
  // each weight first, so {-1, -2} ends as equal halves. `after` is the caller's vector, which
  // holds the clipped or shifted values but not the scaled ones.
  for (const Row& r : {Row{{0.5, -0.2, 1.5}, {0.25, 0, 0.75}, {0.5, 0, 1.5}},
                       Row{{0, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {1, 1, 1}},
                       Row{{-1, -2}, {0.5, 0.5}, {1, 1}}, Row{{1e-16, 0}, {0.5, 0.5}, {1 + 1e-16, 1}}}) {
    std::vector<double> w = r.in;
    const std::vector<double> s = LinearBlenderEx::scale_weights(w);
    ASSERT_EQ(s.size(), r.out.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], r.out[i], 1e-15);
    EXPECT_EQ(w, r.after);
  }
  std::vector<double> w{kNaN, 1.0};
  // One NaN makes the sum NaN, and dividing by it spreads NaN to the valid weight as well.
  for (const double v : LinearBlenderEx::scale_weights(w)) EXPECT_TRUE(std::isnan(v));
}

TEST_F(BlenderEx, WeightsGeneratorOffersEachModelsGridInTurn) {
  // The state is seed x passes + pass, reduced modulo 4294967295 into the non-negative range: 2 x
  // 5 + 0 = 10, and -1 x 5 becomes 4294967290. With five passes, neighbouring seeds therefore do
  // not share a state.
  EXPECT_EQ(WeightsGenerator::pass_random_state(0, 5, 4), 4);
  EXPECT_EQ(WeightsGenerator::pass_random_state(2, 5, 0), 10);
  EXPECT_EQ(WeightsGenerator::pass_random_state(858993459, 5, 0), 0);  // 5 x seed is the modulus
  EXPECT_EQ(WeightsGenerator::pass_random_state(-1, 5, 0), 4294967290);

  LinearBlenderEx b;
  b.n_models = 3;
  WeightsGenerator g = b.weights_generator(0);
  int count = 0;
  const std::vector<double>* first = nullptr;
  // The argument of next tells whether the candidate just tried was accepted. After false, the
  // generator puts the last accepted value back before it moves to another model.
  for (const std::vector<double>* w = g.next(); w; w = g.next(false)) {
    if (!first) first = w;
    // The same vector is changed in place between calls, so a caller that wants to keep a
    // candidate has to copy it.
    EXPECT_EQ(w, first);  // the working vector itself
    int nonzero = 0;
    for (const double v : *w) nonzero += v != 0;
    EXPECT_EQ(nonzero, 1);  // nothing accepted: one entry at a time
    ++count;
  }
  // 3 models x 5 grid values x 5 passes. The grid starts at 0.2, not at 0, so a candidate here is
  // never all zeros.
  EXPECT_EQ(count, 75);
  // A finished generator stays finished, even when told that the last candidate was accepted.
  EXPECT_EQ(g.next(true), nullptr);

  // An accepted value stays while the other models are tried.
  WeightsGenerator h = b.weights_generator(1);
  const std::vector<double>* w = h.next();
  std::size_t first_model = 0;
  while ((*w)[first_model] == 0) ++first_model;
  w = h.next(true);  // accept 0.2 for the first model; its later steps follow
  // After the accepted 0.2 the calls offer 0.4, 0.6, 0.8 and 1.0 for the same model. The last call
  // moves on to the next model, which brings the first one back to 0.2.
  for (int j = 1; j < 5; ++j) w = h.next(false);
  EXPECT_EQ((*w)[first_model], 0.2);

  LinearBlenderEx p2({.precision = 2});
  p2.n_models = 1;
  WeightsGenerator k = p2.weights_generator(0);
  const std::vector<double>* v = k.next();
  for (int j = 1; j < 8; ++j) v = k.next(false);
  EXPECT_EQ((*v)[0], 0.8);  // a product, not eight additions of 0.1

  LinearBlenderEx none;
  // With no models there is nothing to offer, so the first call already gives null.
  EXPECT_EQ(none.weights_generator(0).next(), nullptr);
}

TEST_F(BlenderEx, BlendMeansCleanEachTermAndDoNotNormalise) {
  const LinearBlenderEx b({.num_classes = 3, .classification = true});
  // The columns come model by model, three classes each. Class 0 is 0.5 x 1 + 2 x 10 = 20.5, and
  // the weight total of 2.5 is not divided out.
  const NdArray X = matrix(1, 6, {1, 2, 3, 10, 20, 30});
  const NdArray a = b.arithmetic_mean(X, std::vector<double>{0.5, 2});
  EXPECT_EQ(a.shape_str(), "(1, 3)");
  EXPECT_EQ(a.to_doubles(), (std::vector<double>{20.5, 41, 61.5}));
  // The last argument replaces the columns per model: with 1, the six columns count as six models
  // and need six weights.
  EXPECT_EQ(b.arithmetic_mean(X, std::vector<double>{1, 1, 1, 1, 1, 1}, 1).shape_str(), "(1, 1)");

  const LinearBlenderEx r;
  struct Row {
    std::vector<double> x, w;
    double arith;
  };
  // Cleaning happens after the multiplication. 0.7 x NaN becomes 0 and leaves 0.5 x 2 = 1;
  // infinity x 0 is NaN and also becomes 0; infinity x 0.5 stays infinite and becomes kMax.
  for (const Row& c : {Row{{kNaN, 2}, {0.7, 0.5}, 1}, Row{{kInf, 2}, {0, 0.5}, 1},
                       Row{{kInf, 2}, {0.5, 0}, kMax}, Row{{3, 3}, {2, 2}, 12}}) {
    EXPECT_EQ(r.arithmetic_mean(matrix(1, 2, c.x), c.w).get(0), c.arith);
  }
  struct GRow {
    std::vector<double> x, w;
    double geo;
  };
  // Each term is a power: 4^0.5 x 9^0.5 = 6. A zero weight makes its term 1 even for 0 or NaN,
  // which leaves 9^0.5 = 3. The root of -4 is NaN, which is cleaned to 0, so the product is 0.
  for (const GRow& c : {GRow{{4, 9}, {0.5, 0.5}, 6}, GRow{{0, 9}, {0.5, 0.5}, 0}, GRow{{0, 9}, {0, 0.5}, 3},
                        GRow{{kNaN, 9}, {0, 0.5}, 3}, GRow{{-4, 9}, {0.5, 0.5}, 0}}) {
    EXPECT_NEAR(r.geometric_mean(matrix(1, 2, c.x), c.w).get(0), c.geo, 1e-12);
  }
  // Three columns cannot be shared between two weights.
  EXPECT_THROW(r.arithmetic_mean(matrix(1, 3, {1, 2, 3}), std::vector<double>{1, 1}), ValueError);
  // No models at all: an empty sum and an empty product.
  const NdArray none = NdArray::zeros(framekit::DType::float64, {2, 0});
  EXPECT_EQ(r.arithmetic_mean(none, std::vector<double>{}).to_doubles(), (std::vector<double>{0, 0}));
  EXPECT_EQ(r.geometric_mean(none, std::vector<double>{}).to_doubles(), (std::vector<double>{1, 1}));
}

TEST_F(BlenderEx, MetricHandsLabelsOnlyToScorersThatTakeThemAndObjectiveMinimises) {
  g_calls.values = {0.9};
  const NdArray y = flat({0, 1});
  const NdArray p = matrix(2, 1, {0.2, 0.8});
  LinearBlenderEx with({.score_f = scorer(scripted, true), .labels = std::vector<std::int64_t>{0, 1}});
  EXPECT_EQ(with.compute_metric(y, p), 0.9);  // as the scorer gives it, never negated
  EXPECT_TRUE(g_calls.got_labels);
  LinearBlenderEx without({.score_f = scorer(scripted, false), .labels = std::vector<std::int64_t>{0, 1}});
  without.compute_metric(y, p);
  // The blender does hold labels here; the scorer's own flag decides whether they are passed.
  // got_labels is rewritten on each call, so the earlier true cannot linger.
  EXPECT_FALSE(g_calls.got_labels);

  LinearBlenderEx max({.score_f = scorer(scripted), .maximize = true});
  LinearBlenderEx min({.score_f = scorer(scripted), .maximize = false});
  max.n_models = min.n_models = 1;
  std::vector<double> w{1.0};
  const ObjectiveArgs args{.X = p, .y = y, .sample_weight = nullptr, .blend = BlendKind::arithmetic_mean};
  // The searches always minimise, so a score to be maximised changes sign here and nowhere
  // earlier.
  EXPECT_EQ(max.objective(w, args), -0.9);
  EXPECT_EQ(min.objective(w, args), 0.9);
}

TEST_F(BlenderEx, HillClimberKeepsOnlyStrictImprovements) {
  const NdArray y = flat({0, 1});
  const NdArray X = matrix(2, 2, {0.1, 0.2, 0.3, 0.4});
  const ObjectiveArgs args{.X = X, .y = y, .sample_weight = nullptr, .blend = BlendKind::arithmetic_mean};
  LinearBlenderEx b({.score_f = scorer(scripted)});
  b.n_models = 2;
  b.n_iter = 1;
  b.rounds = 3;
  // One pass over 2 models x 3 rounds makes six candidates. 0.5 is accepted, the equal 0.5 is
  // refused, 0.4 is accepted, and the three 0.45 are refused.
  g_calls.values = {0.5, 0.5, 0.4, 0.45, 0.45, 0.45};
  const SearchResult r = b.optimize_hc(args, 0);
  EXPECT_EQ(r.fun, 0.4);
  ASSERT_TRUE(r.x);
  EXPECT_EQ(r.blender, "arithmetic_mean");
  double total = 0;
  for (const double v : *r.x) total += v;
  EXPECT_DOUBLE_EQ(total, 1.0);
  // The third candidate is the first model alone at 0.6: scaled, (1, 0).
  EXPECT_EQ(std::max((*r.x)[0], (*r.x)[1]), 1.0);
  EXPECT_EQ(std::min((*r.x)[0], (*r.x)[1]), 0.0);

  // NaN does not compare as less than the best so far, so nothing is accepted and the result has
  // no weights.
  g_calls = {.values = {kNaN}};
  const SearchResult nan = b.optimize_hc(args, 0);
  EXPECT_FALSE(nan.x);
  EXPECT_EQ(nan.fun, kMax);

  b.n_models = 0;
  EXPECT_FALSE(b.optimize_hc(args, 0).x);
}

TEST_F(BlenderEx, SearchLineShowsTheScorersOwnValue) {
  LinearBlenderEx b({.maximize = true});
  // The stored -0.9 is the minimised form; for a maximising blender the line turns the sign back
  // and prints 0.90000.
  b.log_current_best(
      logger(), {.fun = -0.9, .x = std::vector<double>{0.5, 0.25, 0.25}, .blender = "arithmetic_mean"}, 3);
  LinearBlenderEx m({.maximize = false});
  m.log_current_best(logger(), {.fun = 0.9, .x = std::vector<double>{1.0}, .blender = "arithmetic_mean"}, 4);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"LinearBlenderEx: seed 3 0.90000 [0.50, 0.25, 0.25] (arithmetic_mean)",
                                      "LinearBlenderEx: seed 4 0.90000 [1.00] (arithmetic_mean)"}));
  // A result without weights has nothing to print, and this is an error, not an empty list.
  EXPECT_THROW(b.log_current_best(logger(), {.fun = 1, .x = std::nullopt, .blender = "arithmetic_mean"}, 1),
               TypeError);
}

TEST_F(BlenderEx, WinningSearchIgnoresNaNAndMissingWeights) {
  using R = SearchResult;
  const std::vector<double> w{1, 0};
  const std::string am = "arithmetic_mean";
  struct Row {
    std::vector<R> results;
    // Position in `results`, which are in seed order; empty when no result has weights.
    std::optional<std::size_t> winner;
  };
  for (const Row& c : {
           Row{{R{0.3, w, am}, R{0.2, w, am}, R{0.2, w, am}}, 1},  // a tie goes to the lower seed
           Row{{R{kNaN, w, am}, R{0.5, w, am}}, 1},                // NaN ranks last
           Row{{R{kNaN, w, am}, R{kNaN, w, am}}, 0},               // all NaN: the first
           Row{{R{kMax, std::nullopt, am}, R{0.9, w, am}}, 1},     // a result without weights
           Row{{R{kMax, std::nullopt, am}, R{kMax, std::nullopt, am}}, std::nullopt},
           Row{{R{0.1, w, "geometric_mean"}, R{0.4, w, am}}, 1},
       }) {
    // Only results of the named blend compete: in the last row the geometric 0.1 is passed over
    // for the arithmetic 0.4.
    EXPECT_EQ(winning_search(c.results, am), c.winner);
  }
}

TEST_F(BlenderEx, ModelCountFollowsColumnsAndClasses) {
  const NdArray y4 = flat({0, 1, 2, 0});
  struct Row {
    bool classification;
    std::int64_t classes;
    std::size_t cols;
    std::int64_t n_models;
  };
  // Regression and two classes use one column per model, so 4 columns are 4 models. With three
  // classes, 6 columns are 2 models.
  for (const Row r : {Row{false, 1, 3, 3}, Row{true, 2, 4, 4}, Row{true, 3, 6, 2}}) {
    LinearBlenderEx b({.num_classes = r.classes,
                       .score_f = BlendScorer::from_key(r.classification ? "LOGLOSS" : "RMSE"),
                       .classification = r.classification,
                       .repeats = 2,
                       .n_jobs = 2});
    std::vector<double> v(4 * r.cols);
    // The values run from 0.1 to 0.82, strictly inside (0, 1), so a log loss stays finite.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 + 0.8 * static_cast<double>((i * 7) % 10) / 10.0;
    b.fit_all_rows(matrix(4, r.cols, v), r.classification && r.classes == 2 ? flat({0, 1, 1, 0}) : y4);
    EXPECT_EQ(b.n_models, r.n_models);
    EXPECT_EQ(b.weights->size(), static_cast<std::size_t>(r.n_models));
  }
  LinearBlenderEx three(
      {.num_classes = 3, .score_f = BlendScorer::from_key("LOGLOSS"), .classification = true});
  try {
    // 7 columns over 3 classes leave 1 over. The fit must refuse this instead of dropping a
    // column.
    three.fit_all_rows(matrix(4, 7, std::vector<double>(28, 0.3)), y4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "LinearBlenderEx: dividing columns by n_classes leaves a remainder");
  }
  LinearBlenderEx reg({.score_f = BlendScorer::from_key("RMSE")});
  try {
    reg.fit_all_rows(NdArray::zeros(framekit::DType::float64, {4, 0}), y4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "LinearBlenderEx: number of models needs to be 1 or more");
  }
  // A one-dimensional X has no column axis to count models from.
  EXPECT_THROW(reg.fit_all_rows(flat({1, 2, 3, 4}), y4), IndexError);
}

TEST_F(BlenderEx, OneModelNeedsNoSearch) {
  // n_jobs 0 is refused as soon as a search is needed, so a fit that succeeds with it shows that
  // no search was started.
  LinearBlenderEx b({.experiment_id = "exp", .score_f = scorer(scripted), .n_jobs = 0});
  b.fit_all_rows(matrix(3, 1, {1, 2, 3}), flat({1, 2, 3}), nullptr, {.logger = logger()});
  EXPECT_EQ(g_calls.count, 0);
  EXPECT_EQ(*b.weights, std::vector<double>{1.0});
  EXPECT_EQ(b.blender, BlendKind::arithmetic_mean);
  // Fitting clears the experiment id given at construction.
  EXPECT_FALSE(b.experiment_id);
  EXPECT_EQ(lines(), std::vector<std::string>{"LinearBlenderEx: final weights = [1.000] (arithmetic_mean)"});
}

TEST_F(BlenderEx, SearchesThatNeverImproveFailAndLeaveNoWeights) {
  LinearBlenderEx b({.score_f = BlendScorer::from_key("RMSE"), .repeats = 2, .n_jobs = 1});
  const NdArray X = matrix(3, 2, {1, 2, 2, 3, 3, 5});
  // A successful fit comes first, so that the failing one below has old weights to clear.
  b.fit_all_rows(X, flat({1, 2, 3}));
  ASSERT_TRUE(b.weights);
  b.score_f = scorer(scripted);
  g_calls.values = {kNaN};
  // With NaN for each score, both searches end without weights. The missing weights are set to
  // zero, which the debug line reports, and the check for all-zero weights then throws.
  try {
    b.fit_all_rows(X, flat({1, 2, 3}), nullptr, {.logger = logger()});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "LinearBlenderEx: all weights are zero");
  }
  EXPECT_EQ(lines_at(logging::log_levels::DEBUG),
            std::vector<std::string>{"LinearBlenderEx: setting 'None' weights to zero"});
  EXPECT_FALSE(b.weights);
  EXPECT_FALSE(b.blender);
  // After the failure the blender counts as unfitted, so it cannot go on predicting with the
  // weights of the first fit.
  EXPECT_THROW(b.predict(X), ValueError);
}

double always_fails(const NdArray&, const NdArray&, const NdArray*, const NdArray*) {
  throw RuntimeError("scorer failed");
}

TEST_F(BlenderEx, PoolSettingsAndSearchErrorsReachTheCaller) {
  const NdArray X = matrix(3, 2, {1, 2, 2, 3, 3, 5});
  const NdArray y = flat({1, 2, 3});
  LinearBlenderEx no_threads({.score_f = BlendScorer::from_key("RMSE"), .n_jobs = 0});
  EXPECT_THROW(no_threads.fit_all_rows(X, y), ValueError);
  // Zero searches would leave no result to choose from, so this is refused just as zero threads
  // are.
  LinearBlenderEx no_repeats({.score_f = BlendScorer::from_key("RMSE"), .repeats = 0, .n_jobs = 2});
  EXPECT_THROW(no_repeats.fit_all_rows(X, y), ValueError);
  LinearBlenderEx failing({.score_f = scorer(always_fails), .repeats = 3, .n_jobs = 3});
  // The three searches may run on three threads; the scorer's exception must still reach the
  // caller with its own type and message.
  try {
    failing.fit_all_rows(X, y);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "scorer failed");
  }
  EXPECT_FALSE(failing.weights);
  // Rows of y or of the weights that do not match X are named.
  LinearBlenderEx b({.score_f = BlendScorer::from_key("RMSE"), .n_jobs = 1});
  EXPECT_THROW(b.fit_all_rows(X, flat({1, 2})), ValueError);
  const NdArray w = flat({1, 1});
  EXPECT_THROW(b.fit_all_rows(X, y, &w), ValueError);
}

TEST_F(BlenderEx, EvolutionWeightsAreClippedAndNormalised) {
  // The first model is the target itself; the others only add noise, so the
  // search drives their raw weights to or below zero.
  std::vector<double> v;
  std::vector<double> y;
  for (int i = 0; i < 40; ++i) {
    const double t = std::sin(i * 0.7);
    y.push_back(t);
    v.insert(v.end(), {t, t + std::cos(i * 1.3), -t});
  }
  LinearBlenderEx b(
      {.score_f = BlendScorer::from_key("RMSE"), .repeats = 2, .seed = 4, .n_jobs = 2, .optimizer = "evo"});
  b.fit(matrix(40, 3, v), flat(y));
  double total = 0;
  for (const double w : *b.weights) {
    EXPECT_GE(w, 0.0);
    total += w;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  // Exactly zero, not nearly: the third column is the negated target, its raw weight is clipped to
  // 0, and dividing by the sum keeps it 0.
  EXPECT_EQ((*b.weights)[2], 0.0);
  EXPECT_GT((*b.weights)[0], 0.9);
}

TEST_F(BlenderEx, FrameInputAndValidationSetChangeNothing) {
  std::vector<double> v;
  std::vector<double> y;
  for (int i = 0; i < 30; ++i) {
    y.push_back(i % 7);
    v.insert(v.end(), {i % 7 + 0.5 * std::sin(i), i % 7 + 0.9 * std::cos(i), 0.3 * i});
  }
  const NdArray X = matrix(30, 3, v);
  LinearBlenderEx plain({.score_f = BlendScorer::from_key("RMSE"), .n_jobs = 2});
  plain.fit(X, flat(y));
  // A copy keeps the seed and the options, so a second fit repeats the same search. The weights
  // are compared exactly, although the searches run on two threads.
  LinearBlenderEx framed = plain;
  framed.fit(framekit::to_frame(X), flat(y));
  EXPECT_EQ(framed.weights, plain.weights);
  LinearBlenderEx with_eval = plain;
  // The evaluation set is accepted, but it must not influence the weights.
  with_eval.fit(X, flat(y), nullptr, {.eval_set = std::vector<EvalPair>{{X, flat(y)}}});
  EXPECT_EQ(with_eval.weights, plain.weights);
}

TEST_F(BlenderEx, MetaLearnerSampleAndFallBack) {
  set("statistical_threshold_data_size_large", Value(1000));  // 10 rows
  const NdArray y10 = flat({0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
  std::vector<double> v10;
  for (int i = 0; i < 10; ++i) v10.insert(v10.end(), {0.1 * i, 0.05 * i});
  LinearBlenderEx b({.num_classes = 2,
                     .score_f = BlendScorer::from_key("LOGLOSS"),
                     .classification = true,
                     .repeats = 1,
                     .n_jobs = 1});
  b.fit(matrix(10, 2, v10), y10, nullptr, {.logger = logger()});
  // The one line is that of the final weights; a sample would have added a line of its own.
  EXPECT_EQ(lines_at(logging::log_levels::INFO).size(), 1u);  // exactly the limit: no sample

  // The rarest class occurs once: every row is kept, and the line says so.
  std::vector<double> v12 = v10;
  // Two more rows make 12, which is above the limit of 10, so sampling is considered this time.
  v12.insert(v12.end(), {0.2, 0.3, 0.4, 0.5});
  sink_->records.clear();
  b.fit(matrix(12, 2, v12), flat({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), nullptr, {.logger = logger()});
  EXPECT_EQ(lines_at(logging::log_levels::INFO).front(),
            "Using 12 samples of training data for meta-learner.");

  // A search that fails on the sample runs again on every row.
  std::vector<double> v200;
  std::vector<double> y200;
  for (int i = 0; i < 200; ++i) {
    y200.push_back(i % 5);
    v200.insert(v200.end(), {i % 5 + 0.1, i % 5 - 0.3});
  }
  set("statistical_threshold_data_size_large", Value(5000));  // 50 rows
  LinearBlenderEx r({.score_f = scorer(fails_on_few_rows), .repeats = 1, .n_jobs = 1});
  sink_->records.clear();
  r.fit(matrix(200, 2, v200), flat(y200), nullptr, {.logger = logger()});
  ASSERT_TRUE(r.weights);
  const std::vector<std::string> info = lines_at(logging::log_levels::INFO);
  // The third line gives the final weights, found on all 200 rows.
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0], "Using 50 samples of training data for meta-learner.");
  EXPECT_EQ(info[1], "LinearBlenderEx: Falling back to full data for meta-learner.");
  set("hard_asserts", Value(true));
  // With hard_asserts on, the error from the sample goes to the caller and there is no second
  // search. The weights of the fit before are cleared all the same.
  EXPECT_THROW(r.fit(matrix(200, 2, v200), flat(y200)), ValueError);
  EXPECT_FALSE(r.weights);
}

TEST_F(BlenderEx, PredictionShapesAndClassDecisions) {
  LinearBlenderEx two({.num_classes = 2, .classification = true});
  // Setting the model count, weights and blender by hand takes the place of a fit and gives round
  // numbers.
  two.n_models = 2;
  two.weights = std::vector<double>{0.5, 0.5};
  two.blender = BlendKind::arithmetic_mean;
  const NdArray X2 = matrix(3, 2, {0.5, 0.5, 0.6, 0.5, kNaN, 0.2});
  const NdArray p2 = two.predict_proba(X2);
  EXPECT_EQ(p2.shape_str(), "(3,)");
  // In the last row NaN counts as 0: 0.5 x 0 + 0.5 x 0.2 = 0.1.
  EXPECT_EQ(p2.to_doubles(), (std::vector<double>{0.5, 0.55, 0.1}));
  const NdArray c2 = two.predict(X2);
  EXPECT_EQ(c2.dtype(), framekit::DType::int64);
  EXPECT_EQ(c2.to_doubles(), (std::vector<double>{0, 1, 0}));  // 0.5 is class 0
  // A two-class blender rounds whatever it blended, contributions too.
  const NdArray c2c = two.predict(matrix(1, 6, {0.4, 0.2, 2.6, 0.4, 0.2, 2.6}), true);
  // Six columns over two models give three per model, and equal halves of equal values leave 0.4,
  // 0.2 and 2.6, rounded to 0, 0 and 3.
  EXPECT_EQ(c2c.shape_str(), "(1, 3)");
  EXPECT_EQ(c2c.to_doubles(), (std::vector<double>{0, 0, 3}));

  LinearBlenderEx three({.num_classes = 3, .classification = true});
  three.n_models = 2;
  three.weights = std::vector<double>{1.0, 0.0};
  three.blender = BlendKind::arithmetic_mean;
  // The second model has weight 0, so its values of 9 do not matter. The first row ties at 0.4
  // between classes 0 and 1; the second peaks at 0.6 in class 2.
  const NdArray X3 = matrix(2, 6, {0.4, 0.4, 0.2, 9, 9, 9, 0.1, 0.3, 0.6, 1, 0, 0});
  EXPECT_EQ(three.predict_proba(X3).shape_str(), "(2, 3)");
  EXPECT_EQ(three.predict(X3).to_doubles(), (std::vector<double>{0, 2}));  // a tie goes to the lower class

  LinearBlenderEx reg;
  reg.n_models = 2;
  reg.weights = std::vector<double>{0.25, 0.75};
  reg.blender = BlendKind::arithmetic_mean;
  // In the second row 0.25 x infinity is still infinite and its term becomes kMax; adding 0.75 x 4
  // is too small to change it.
  const NdArray Xr = matrix(2, 2, {1, 2, kInf, 4});
  EXPECT_EQ(reg.predict(Xr).to_doubles(), reg.predict_proba(Xr).to_doubles());
  EXPECT_EQ(reg.predict(Xr).get(1), kMax);  // an infinite prediction is made finite first
  // Contributions: two models of two features plus the bias.
  const NdArray contribs = matrix(1, 6, {1, 2, 3, 10, 20, 30});
  const NdArray pc = reg.predict_proba(contribs, true);
  EXPECT_EQ(pc.shape_str(), "(1, 3)");
  // The first column is 0.25 x 1 + 0.75 x 10 = 7.75. The bias column is blended with the same
  // weights.
  EXPECT_EQ(pc.to_doubles(), (std::vector<double>{7.75, 15.5, 23.25}));
  EXPECT_EQ(reg.predict_proba(matrix(1, 2, {1, 3}), true).shape_str(), "(1, 1)");

  LinearBlenderEx one;
  one.n_models = 1;
  one.weights = std::vector<double>{1.0};
  one.blender = BlendKind::arithmetic_mean;
  // A single model with weight 1 is still cleaned, so NaN comes out as 0.
  EXPECT_EQ(one.predict(matrix(2, 1, {kNaN, 3})).to_doubles(), (std::vector<double>{0, 3}));
  {
    // The result takes the working dtype in force at prediction time; the fixture's float64
    // applies again after this block.
    metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
    EXPECT_EQ(one.predict(matrix(1, 1, {0.1})).dtype(), framekit::DType::float32);
  }
  EXPECT_THROW(LinearBlenderEx().predict_proba(X2), ValueError);
}

TEST_F(BlenderEx, SavedBlenderPredictsAsTheOriginal) {
  std::vector<double> v;
  std::vector<double> y;
  for (int i = 0; i < 20; ++i) {
    y.push_back(i % 2);
    v.insert(v.end(), {0.3 + 0.4 * (i % 2) + 0.01 * i, 0.6 - 0.01 * i});
  }
  LinearBlenderEx b({.num_classes = 2,
                     .score_f = BlendScorer::from_key("AUC"),
                     .maximize = true,
                     .classification = true,
                     .labels = std::vector<std::int64_t>{0, 1},
                     .n_jobs = 2});
  b.fit(matrix(20, 2, v), flat(y));
  const std::shared_ptr<MetaModel> saved = b.clone();
  storage::save_obj(saved, path("blender.pickle"));
  const auto loaded = storage::load_obj<std::shared_ptr<MetaModel>>(path("blender.pickle"));
  ASSERT_EQ(loaded->class_name(), "LinearBlenderEx");
  EXPECT_EQ(loaded->model_weights(), b.weights);
  // Compared exactly: saving must not round the weights.
  EXPECT_EQ(loaded->predict_proba(matrix(20, 2, v)).to_doubles(),
            b.predict_proba(matrix(20, 2, v)).to_doubles());
  const auto& restored = dynamic_cast<const LinearBlenderEx&>(*loaded);
  // The scorer comes back through its key, so a loaded blender still knows its metric.
  EXPECT_EQ(restored.score_f->key, "AUC");
  EXPECT_EQ(restored.labels, b.labels);

  LinearBlenderEx unsaveable({.score_f = scorer(scripted)});
  // A scorer wrapped around a bare function cannot be restored that way, so saving throws.
  EXPECT_THROW(storage::save_obj(std::shared_ptr<MetaModel>(unsaveable.clone()), path("x.pickle")),
               ValueError);
}

}  // namespace
}  // namespace vennelcore::ensemble::test

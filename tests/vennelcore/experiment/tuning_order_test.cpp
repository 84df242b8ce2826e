// The scoring order of the tuning population and the orders of its re-sort.
#include <cmath>

#include <gtest/gtest.h>

#include "experiment_test_util.h"
#include "tuning_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/tuning/order.h"
#include "vennelcore/experiment/tuning/resort.h"

namespace vennelcore::experiment {
namespace {

using evolution::Population;
using testing::bare;
using testing::BareIndividual;

// Positions of `out`'s members in `in`.
std::vector<std::size_t> positions(const Population& in, const Population& out) {
  std::vector<std::size_t> p;
  for (const auto& o : out)
    p.push_back(static_cast<std::size_t>(std::find(in.begin(), in.end(), o) - in.begin()));
  return p;
}

class TuningOrderTest : public testing::EngineTest {};

TEST_F(TuningOrderTest, ScoringOrderKeys) {
  const double nan = std::nan("");
  const Population pop = {
      bare({.booster = "gbtree", .ngene = 5}),                            // 0
      bare({.booster = "tensorflow", .score = 0.3, .ngene = 9}),          // 1 scored first
      bare({.booster = "gbtree", .ngene = 3}),                            // 2 fewer genes
      bare({.booster = "lightgbm", .ngene = 3, .nfeatures_max = 200}),    // 3 more features: before 2
      bare({.booster = "gbtree", .ngene = 9, .from_brain = true}),        // 4 brain before others
      bare({.booster = "gbtree", .score = nan, .ngene = 1}),              // 5 NaN counts as unscored
      bare({.booster = "tensorflow", .ngene = 1, .nfeatures_max = 5}),    // 6 tensorflow last
      bare({.booster = "tensorflow", .ngene = 1, .nfeatures_max = 500}),  // 7 ties with 6
      bare({.booster = "gbtree", .ngene = 4, .nfeatures_max = 0}),        // 8 no feature room: infinite
  };
  const auto out = order_tuning_population(pop, nullptr);
  EXPECT_EQ(positions(pop, out.pop), (std::vector<std::size_t>{1, 4, 5, 3, 2, 8, 0, 6, 7}));
  ASSERT_EQ(out.ngenes_start_list.size(), pop.size());
  // Active genes now: these bare individuals hold none.
  EXPECT_EQ(out.ngenes_start_list[0].as_int(), 0);
  EXPECT_EQ(out.nfeatures_max_list[3].as_int(), 200);
  // An individual without a feature limit has no memory complexity.
  auto no_limit = bare({.booster = "gbtree"});
  no_limit->nfeatures_max.reset();
  try {
    order_tuning_population({pop[0], no_limit}, nullptr);
    ADD_FAILURE() << "ordered without a feature limit";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "unsupported operand type(s) for /: 'float' and 'NoneType'");
  }
}

TEST_F(TuningOrderTest, SortForPopMoreIsStableAndCanGoDescending) {
  const std::vector<bool> scored = {false, false, false};
  const std::vector<std::int64_t> zeros = {0, 0, 0}, ones = {1, 1, 1};
  const std::vector<Value> genes = {Value(2), Value(2), Value(1)};
  EXPECT_EQ(sort_for_pop_more(scored, zeros, ones, genes, {0.1, 0.1, 0.1}, false),
            (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(sort_for_pop_more(scored, zeros, ones, genes, {0.1, 0.1, 0.1}, true),
            (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_THROW(sort_for_pop_more(scored, zeros, ones, {Value(), Value(1), Value(1)}, {0.1, 0.1, 0.1}, false),
               TypeError);
}

TEST_F(TuningOrderTest, SamplingOrders) {
  // Boosters: groups gbtree (B, E), lightgbm (A, C, F), tensorflow (D).
  {
    const Population p = {bare({.booster = "lightgbm"}), bare({.booster = "gbtree"}),
                          bare({.booster = "lightgbm"}), bare({.booster = "tensorflow"}),
                          bare({.booster = "gbtree"}),   bare({.booster = "lightgbm"})};
    EXPECT_EQ(positions(p, pop_sort_by_sampling_boosters(p)), (std::vector<std::size_t>{1, 0, 3, 4, 2, 5}));
  }
  const auto f = [](int interp, bool nac, bool dte, const char* booster) {
    return bare({.booster = booster, .interpretability = interp, .num_as_cat = nac, .do_te = dte});
  };
  const Population p = {f(5, true, true, "lightgbm"), f(3, false, true, "gbtree"), f(5, true, true, "gbtree"),
                        f(5, false, false, "lightgbm"), f(3, false, true, "gbtree")};
  EXPECT_EQ(positions(p, pop_sort_by_sampling_feature_types(p)), (std::vector<std::size_t>{1, 3, 0, 4, 2}));
  EXPECT_EQ(positions(p, pop_sort_by_sampling_fullstack(p)), (std::vector<std::size_t>{1, 3, 2, 0, 4}));
  EXPECT_TRUE(pop_sort_by_sampling_fullstack({}).empty());
  // None beside numbers does not order.
  const Population mixed = {bare({.interpretability = std::nullopt}), bare({.interpretability = 3})};
  EXPECT_THROW(pop_sort_by_sampling_feature_types(mixed), TypeError);
  // One missing interpretability shared by all is a value list of one.
  const Population unset = {bare({.interpretability = std::nullopt}),
                            bare({.interpretability = std::nullopt, .num_as_cat = false})};
  EXPECT_EQ(positions(unset, pop_sort_by_sampling_feature_types(unset)), (std::vector<std::size_t>{1, 0}));
  auto no_booster = bare({});
  no_booster->special_parms().erase(Value("booster"));
  EXPECT_THROW(pop_sort_by_sampling_boosters({no_booster}), KeyError);
}

TEST_F(TuningOrderTest, ScoreOrderAndFullResort) {
  const Population p = {bare({.score = std::nullopt}), bare({.score = 0.7}),          bare({.score = 0.9}),
                        bare({.score = 0.9}),          bare({.score = std::nan("")}), bare({.score = 0.8})};
  EXPECT_EQ(positions(p, pop_sort_by_score(p, "def_auc")), (std::vector<std::size_t>{2, 3, 5, 1}));
  EXPECT_EQ(positions(p, pop_sort_by_score(p, "RMSE")), (std::vector<std::size_t>{1, 5, 2, 3}));
  EXPECT_EQ(scorer_key("Def_rmse"), "RMSE");
  EXPECT_THROW(pop_sort_by_score({bare({})}, "AUC"), ValueError);
  EXPECT_THROW(pop_sort_by_score(p, "NOPE"), KeyError);

  // The "model" style interleaves the families, each best first.
  set("tournament_style", Value("model"));
  const Population q = {bare({.booster = "gbtree", .score = 0.5}), bare({.booster = "gbtree", .score = 0.9}),
                        bare({.booster = "lightgbm", .score = 0.6}),
                        bare({.booster = "lightgbm", .score = 0.7})};
  EXPECT_EQ(positions(q, pop_full_resort(q, "AUC", 7, 5, 5)), (std::vector<std::size_t>{1, 3, 0, 2}));
  // The families come in their sorted order, each best first, also when the
  // best one overall is in a family that sorts after another.
  const Population g = {
      bare({.booster = "gblinear", .score = 1.4}), bare({.booster = "gbtree", .score = 1.2}),
      bare({.booster = "gblinear", .score = 1.5}), bare({.booster = "gbtree", .score = 1.3})};
  EXPECT_EQ(positions(g, pop_full_resort(g, "RMSE", 7, 5, 5)), (std::vector<std::size_t>{0, 1, 2, 3}));
  set("tournament_style", Value("uniform"));
  EXPECT_EQ(positions(q, pop_full_resort(q, "AUC", 7, 5, 5)), (std::vector<std::size_t>{1, 3, 2, 0}));
}

}  // namespace
}  // namespace vennelcore::experiment

/*
 * Pins the scorer catalogue to a hand-written copy, then checks what is built on it: the default
 * choice, the lists by class count, the perfect-score test and the ranking of NaN. The table test
 * walks both lists by index, so order counts as much as content. Two tests loop over
 * available_scorers() and branch on each entry's flags, so a new entry is exercised there without
 * further edits. The perfect-score test first sets the tolerance through use_metric_settings,
 * because is_perfect_score takes it from those settings and not from an argument.
 */
#include <gtest/gtest.h>

#include <set>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/metrics_test_util.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {
namespace {

namespace registry_test {

using namespace testing;

// Filled by position in kTable, and four bools stand side by side: reordering them here would
// still compile but change the meaning of every row.
struct Expected {
  const char* key;
  bool maximize, reg, bin, multi;
  const char* hint;  // nullptr: no hint
  int perfect;
  // False marks the scorers that must throw TypeError when given labels. GINI scores regression
  // too, yet accepts labels, so this is not the same as `reg`.
  bool labels;
};

// Row i is compared with catalogue entry i, so a scorer added to the catalogue needs its row at
// the same position. GINI alone serves regression and classes; MACROAUC alone serves multi-class
// without two-class.
constexpr Expected kTable[] = {
    {"GINI", true, true, true, true, nullptr, 1, true},
    {"R2", true, true, false, false, nullptr, 1, false},
    {"MSE", false, true, false, false, "RelBest", 0, false},
    {"RMSE", false, true, false, false, "RelBest", 0, false},
    {"RMSLE", false, true, false, false, "RelBest", 0, false},
    {"RMSPE", false, true, false, false, "CapPercentage", 0, false},
    {"MAE", false, true, false, false, "RelBest", 0, false},
    {"MER", false, true, false, false, "RelBest", 0, false},
    {"MAPE", false, true, false, false, "CapPercentage", 0, false},
    {"SMAPE", false, true, false, false, "CapPercentage", 0, false},
    {"MCC", true, false, true, true, nullptr, 1, true},
    {"F05", true, false, true, true, nullptr, 1, true},
    {"F1", true, false, true, true, nullptr, 1, true},
    {"F2", true, false, true, true, nullptr, 1, true},
    {"ACCURACY", true, false, true, true, nullptr, 1, true},
    {"LOGLOSS", false, false, true, true, nullptr, 0, true},
    {"AUC", true, false, true, true, nullptr, 1, true},
    {"AUCPR", true, false, true, true, nullptr, 1, true},
    {"MACROAUC", true, false, false, true, nullptr, 1, true},
};

TEST(ScorerRegistry, EveryEntryInOrderWithItsContract) {
  const auto entries = available_scorers();
  // Must stop the test on a mismatch: the loop indexes kTable by the catalogue's size and would
  // run past its end.
  ASSERT_EQ(entries.size(), std::size(kTable));
  // Entries are looked up by function pointer, so a function shared by two entries would make that
  // lookup ambiguous.
  std::set<ScorerFn> fns;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScorerEntry& e = entries[i];
    const Expected& x = kTable[i];
    SCOPED_TRACE(x.key);
    EXPECT_EQ(e.key, x.key);
    EXPECT_EQ(e.maximize, x.maximize);
    EXPECT_EQ(e.for_regression, x.reg);
    EXPECT_EQ(e.for_binomial, x.bin);
    EXPECT_EQ(e.for_multiclass, x.multi);
    EXPECT_EQ(e.limit_type.has_value(), x.hint != nullptr);
    if (x.hint) {
      EXPECT_EQ(*e.limit_type, x.hint);
    }
    EXPECT_EQ(e.perfect_score, x.perfect);
    EXPECT_EQ(e.takes_labels, x.labels);
    EXPECT_FALSE(e.description.empty());
    EXPECT_TRUE(fns.insert(e.score_f).second) << "one function per entry";
    // Compares addresses, so both the list and the lookup must hand out the same stored entry, not
    // a copy.
    EXPECT_EQ(find_scorer(e.score_f), &e);
    EXPECT_EQ(worst_score(e), e.maximize ? -kInf : kInf);
  }
  EXPECT_NO_THROW(check_scorer_catalogue());
  EXPECT_EQ(scorer_entry("AUC").score_f, &def_auc);
  // Keys are matched with their case.
  EXPECT_THROW(scorer_entry("auc"), KeyError);
  EXPECT_EQ(
      scorer_entry("ACCURACY").description,
      "(weighted) Classification Accuracy - fraction of correctly classified observations using the optimal "
      "probability threshold. Worst: 0, Best: 1");
}

TEST(ScorerRegistry, RegressionScorersRefuseLabels) {
  const NdArray a = vec({1, 2}), l = vec({1, 2});
  for (const ScorerEntry& e : available_scorers()) {
    if (e.takes_labels) continue;
    SCOPED_TRACE(std::string(e.key));
    // Actual and predicted are the same valid vector, which leaves the labels as the only thing to
    // refuse.
    EXPECT_THROW(e.score_f(a, a, nullptr, &l), TypeError);
  }
}

// With two classes the fraction decides: 0.1 and 0.9 already fall on the LOGLOSS side, while 0.5,
// NaN or no fraction gives AUC. Three or more classes ignore it. The class count is a double so
// that 1.5 and NaN can be passed; neither has a default.
TEST(ScorerRegistry, DefaultScorer) {
  const double nan = kNaN;
  struct Case {
    double classes;
    std::optional<double> frac;
    std::optional<std::string> want;
  } cases[] = {{3, std::nullopt, "LOGLOSS"},
               {50, 0.5, "LOGLOSS"},
               {2, std::nullopt, "AUC"},
               {2, 0.5, "AUC"},
               {2, nan, "AUC"},
               {2, 0.9, "LOGLOSS"},
               {2, 0.1, "LOGLOSS"},
               {2, 0.95, "LOGLOSS"},
               {2, 0.05, "LOGLOSS"},
               {2.0, 0.5, "AUC"},
               {1, 0.3, "RMSE"},
               {0, std::nullopt, "RMSE"},
               {1.5, 0.5, std::nullopt},
               {nan, 0.5, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(get_default_scorer(c.classes, c.frac), c.want) << c.classes;
}

// Lists keep catalogue order, which is why MACROAUC can simply be appended to the two-class list.
// A count of 2.5 is treated as multi-class, but 1.5 lies between regression and two classes and
// gives no list, as does NaN.
TEST(ScorerRegistry, AllScorersByClassCount) {
  const std::vector<std::string> reg{"GINI",  "R2",  "MSE", "RMSE", "RMSLE",
                                     "RMSPE", "MAE", "MER", "MAPE", "SMAPE"};
  const std::vector<std::string> bin{"GINI", "MCC", "F05", "F1", "F2", "ACCURACY", "LOGLOSS", "AUC", "AUCPR"};
  std::vector<std::string> multi = bin;
  multi.push_back("MACROAUC");
  EXPECT_EQ(get_all_scorers(1), reg);
  EXPECT_EQ(get_all_scorers(0), reg);
  EXPECT_EQ(get_all_scorers(2), bin);
  EXPECT_EQ(get_all_scorers(3), multi);
  EXPECT_EQ(get_all_scorers(50), multi);
  EXPECT_EQ(get_all_scorers(2.5), multi);
  EXPECT_EQ(get_all_scorers(1.5), std::nullopt);
  EXPECT_EQ(get_all_scorers(kNaN), std::nullopt);
}

TEST(ScorerRegistry, PerfectScore) {
  const auto quiet = logging::LoggerArg::discard();
  use_metric_settings(0.0);
  EXPECT_TRUE(is_perfect_score(quiet, &def_auc, 1.0));
  EXPECT_TRUE(is_perfect_score(quiet, &def_rmse, 0.0));
  EXPECT_FALSE(is_perfect_score(quiet, &def_auc, 0.99));
  EXPECT_TRUE(is_perfect_score(quiet, &def_auc, 1.0 - 1e-6));  // the fixed relative part
  EXPECT_FALSE(is_perfect_score(quiet, &def_rmse, 1e-6));      // none for a perfect value of 0
  EXPECT_FALSE(is_perfect_score(quiet, &def_auc, kNaN));
  EXPECT_FALSE(is_perfect_score(quiet, &def_rmse, kInf));
  // This function has no catalogue entry, so there is no perfect value to compare with.
  EXPECT_THROW(is_perfect_score(quiet, &def_r2_legacy, 1.0), IndexError);
  // Both scores below miss their perfect value by 0.04, inside the 0.05 tolerance. Unlike the
  // fixed relative part, this one also applies around a perfect value of 0.
  use_metric_settings(0.05);
  EXPECT_TRUE(is_perfect_score(quiet, &def_auc, 0.96));
  EXPECT_TRUE(is_perfect_score(quiet, &def_rmse, 0.04));
}

TEST(ScorerRegistry, NaNPredictionsScoreNaNForEveryScorer) {
  // A model that predicts NaN scores NaN, which the caller ranks worst (no
  // scorer may turn it into a fallback or a finite value); RMSLE alone gives
  // its out-of-domain value, the engine's infinity.
  ScopedDtypeGlobal f64(framekit::DType::float64);
  // Percentage scorers give a row with actual value 0 an error of 0, so a NaN placed there is the
  // one most easily lost.
  const NdArray reg_a = vec({0, 2, 3, 5}), reg_p = vec({kNaN, 2, 3, 4});  // NaN on a zero actual value
  const NdArray bin_a = vec({0, 1, 0, 1}), bin_p = vec({0.1, kNaN, 0.3, 0.8});
  const NdArray multi_a = vec({0, 1, 2}), multi_p = mat({0.8, 0.1, 0.1, kNaN, 0.5, 0.5, 0.1, 0.1, 0.8}, 3);
  for (const ScorerEntry& e : available_scorers()) {
    SCOPED_TRACE(std::string(e.key));
    if (e.key == "RMSLE") {
      // Outside the logarithm's domain: the engine's infinity.
      EXPECT_EQ(e.score_f(reg_a, reg_p, nullptr, nullptr), config::large_float);
      EXPECT_EQ(e.score_f(reg_p, reg_a, nullptr, nullptr), config::large_float);
    } else if (e.for_regression) {
      EXPECT_TRUE(std::isnan(e.score_f(reg_a, reg_p, nullptr, nullptr)));
      // Swapped arguments put the NaN among the actual values, which must not be hidden either.
      EXPECT_TRUE(std::isnan(e.score_f(reg_p, reg_a, nullptr, nullptr)));
    }
    if (e.for_binomial) {
      EXPECT_TRUE(std::isnan(e.score_f(bin_a, bin_p, nullptr, nullptr)));
    }
    // The threshold scorers' multi-class decisions are the rows' arg-max
    // classes, a NaN counting as the largest value: the middle row chooses
    // its first column (tp 2, fp 1, fn 1, tn 5 of the 9 pooled cells).
    const bool arg_max = e.key == "ACCURACY" || e.key == "F1" || e.key == "F05" || e.key == "F2" || e.key == "MCC";
    if (e.for_multiclass && !arg_max) {
      EXPECT_TRUE(std::isnan(e.score_f(multi_a, multi_p, nullptr, nullptr)));
    }
  }
  // From the pooled cells above: (2 + 5) / 9.
  EXPECT_DOUBLE_EQ(scorer_entry("ACCURACY").score_f(multi_a, multi_p, nullptr, nullptr), 7.0 / 9.0);
  // 2 * 2 / (2 * 2 + 1 + 1) = 4 / 6.
  EXPECT_DOUBLE_EQ(scorer_entry("F1").score_f(multi_a, multi_p, nullptr, nullptr), 2.0 / 3.0);
  // Here the middle row's first NaN is in column 1, its actual class, so all three rows are
  // decided correctly.
  const NdArray first_nan = mat({0.8, 0.1, 0.1, 0.2, kNaN, kNaN, 0.1, 0.1, 0.8}, 3);
  EXPECT_DOUBLE_EQ(scorer_entry("ACCURACY").score_f(multi_a, first_nan, nullptr, nullptr), 1.0);
}

// RMSE is minimised and AUC maximised, so their worst values have opposite signs; a score that is
// a number passes unchanged.
TEST(ScorerRegistry, NaNScoresRankWorst) {
  EXPECT_EQ(score_or_worst(scorer_entry("RMSE"), kNaN), kInf);
  EXPECT_EQ(score_or_worst(scorer_entry("AUC"), kNaN), -kInf);
  EXPECT_EQ(score_or_worst(scorer_entry("AUC"), 0.7), 0.7);
}

}  // namespace registry_test

}  // namespace
}  // namespace vennelcore::metrics

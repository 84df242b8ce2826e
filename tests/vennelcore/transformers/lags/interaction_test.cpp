// Lag interactions: the operator record and its evaluation, and the
// transformer that combines two lags of its inner lags transformer.
#include "vennelcore/transformers/lags/interaction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/lags/lag_derived_test_util.h"
#include "vennelcore/transformers/lags/lags_interaction.h"

namespace vennelcore::transformers {
namespace {

namespace interaction_test {

using namespace testing;
using InterP = LagsInteractionTransformer::Params;

std::vector<double> doubles(const Column& c) {
  // The cast lets integer results be compared with the same expected lists. The cast column needs
  // a name of its own because the span only views its memory until the values are copied out.
  const Column d = c.cast(framekit::SType::float64);
  const auto s = d.span<double>();
  return {s.begin(), s.end()};
}

// An operator may be given as a symbol or as a short name. Both forms are kept available: op()
// gives the symbol, used in descriptions, and operator_txt() the word, used in feature names.
TEST_F(TransformersTest, InteractionOperatorsNormaliseAndRefuse) {
  const LagsInteraction div(1, 7, "div");
  EXPECT_EQ(div.op(), "/");
  EXPECT_EQ(div.operator_txt(), "div");
  EXPECT_EQ(div.repr_str(), "LagsInteraction: Lag-1 / Lag-7");
  EXPECT_EQ(LagsInteraction(2, 3, "-").operator_txt(), "sub");
  EXPECT_EQ(LagsInteraction(2, 3, "mul").op(), "*");
  EXPECT_EQ(LagsInteraction::supported_operators(), (std::vector<std::string>{"+", "-", "*", "/"}));
  // Matching is exact: long words, capitals, a leading space and empty text are refused, with the
  // text repeated in the message.
  for (const char* bad : {"subtract", "divide", "ADD", " +", ""}) {
    try {
      // Reaching the line after this one means nothing was thrown, which is itself the failure.
      LagsInteraction(1, 2, bad);
      ADD_FAILURE() << bad;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("Invalid operator: {}.", bad));
    }
  }
  // A number as operator is a wrong type, but None counts as a wrong value and is reported through
  // the same message as a bad text.
  EXPECT_THROW(LagsInteraction::from_values(core::Value(1), core::Value(2), core::Value(3)), TypeError);
  try {
    LagsInteraction::from_values(core::Value(1), core::Value(2), core::Value());
    ADD_FAILURE() << "None";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Invalid operator: None.");
  }
}

// A row keeps the marker when either operand equals it or, for division, when the divisor is zero
// or nearly so. A divisor of 1e-09 counts as zero, while 1e-07 still divides and gives 1e7. Zero
// is an ordinary operand elsewhere: 5 * 0 = 0. A genuine result can equal the marker, as 4 - 5 =
// -1 does, and cannot be told apart from it. NaN operands are not the marker and pass through as
// NaN.
TEST_F(TransformersTest, InteractionEvaluationLeavesTheMarker) {
  const double nan = std::nan("");
  struct Case {
    const char* op;
    Column x, y;
    std::vector<double> want;
    framekit::SType type;
  };
  const Case cases[] = {
      {"/", reals({6, 5, 3, -1, 4, 1}), reals({3, 0, 1e-09, 2, -1, 1e-07}), {2, -1, -1, -1, -1, 1e7},
       framekit::SType::float64},
      {"*", reals({5}), reals({0}), {0}, framekit::SType::float64},
      {"-", reals({2.5, 4.0}), reals({1.0, 5.0}), {1.5, -1}, framekit::SType::float64},
      {"+", ints({1, -1, 3}), ints({2, 5, 4}), {3, -1, 7}, framekit::SType::int64},
      {"/", ints({6}), ints({4}), {1.5}, framekit::SType::float64},
      {"+", Column::from_vector(std::vector<std::int32_t>{1}), Column::from_vector(std::vector<std::int32_t>{2}), {3},
       framekit::SType::int64},
      {"/", reals({nan, 1}), reals({2, nan}), {nan, nan}, framekit::SType::float64},
      {"+", reals({}), reals({}), {}, framekit::SType::float64},
  };
  for (const Case& c : cases) {
    const Column z = LagsInteraction(1, 2, c.op).calculate(c.x, c.y, -1);
    // The result type is part of the contract: sums of integers come out as int64, even from int32
    // input, while division gives float64, as in 6 / 4 = 1.5.
    EXPECT_EQ(z.stype(), c.type) << c.op;
    const std::vector<double> got = doubles(z);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN is unequal to itself, so expected NaNs need a test of their own.
      if (std::isnan(c.want[i])) EXPECT_TRUE(std::isnan(got[i])) << c.op << " " << i;
      else EXPECT_DOUBLE_EQ(got[i], c.want[i]) << c.op << " " << i;
    }
  }
  // A NaN marker excludes nothing by equality; a zero divisor still gives it.
  const std::vector<double> z = doubles(LagsInteraction(1, 2, "/").calculate(reals({1, 1}), reals({0, 2}), nan));
  EXPECT_TRUE(std::isnan(z[0]));
  EXPECT_EQ(z[1], 0.5);
}

// Sales of store A at times 1..20: 100 + t, with a zero at time 6.
Frame store_sales() {
  // Consecutive times with known values let a result be traced to its lags: at time 11, lag 1 is
  // 110 and lag 5 is the zero of time 6, which serves as a zero divisor.
  std::vector<std::int64_t> t;
  std::vector<double> v;
  for (std::int64_t i = 1; i <= 20; ++i) {
    t.push_back(i);
    v.push_back(i == 6 ? 0.0 : 100.0 + static_cast<double>(i));
  }
  return Frame{{"date", Column::from_vector(t)}, {"sales", Column::from_vector(v)}};
}

InterP sales_interactions(std::vector<LagsInteraction> li) {
  // With mfr off, rows that were used for the fit can be transformed again; tests that need the
  // reduction switch it on themselves.
  return InterP{.time_column = "date",
                .tgc = {"date"},
                .pred_gap = 0,
                .pred_periods = 1,
                .lag_interactions = std::move(li),
                .lag_feature = "sales",
                .mfr = false};
}

TEST_F(TransformersTest, InteractionTransformerParametersNamesAndWarnings) {
  {
    logging::UserWarningCollector warned;
    // The pair (0, 7) is invalid because lag 0 is not above the gap. "sub" is normalised to "-"
    // before repeats are sought, so the fourth entry repeats the first.
    LagsInteractionTransformer t(
        InterP{.time_column = "date",
               .tgc = {"store", "date", "dept", "store"},
               .pred_gap = 0,
               .lag_interactions = {{1, 7, "-"}, {0, 7, "+"}, {7, 14, "/"}, {1, 7, "sub"}},
               .lag_feature = "sales"});
    // The list is compared as a whole, so the inner lags transformer, which gets the repaired
    // settings, must not warn a second time.
    EXPECT_EQ(warned.texts(), (std::vector<std::string>{"Invalid lag interactions found. They will be ignored.",
                                                        "Repeated lag interactions removed: LagsInteraction: Lag-1 - Lag-7",
                                                        "Time column should be first element of passed TGC."}));
    EXPECT_EQ(t.tgc(), (std::vector<std::string>{"date", "dept", "store"}));
    // These are the distinct lags of the remaining pairs in ascending order; lag 7 occurs in two
    // pairs but is computed once.
    EXPECT_EQ(t.lag_sizes(), (std::vector<std::int64_t>{1, 7, 14}));
    EXPECT_EQ(t.lags_transformer().lag_sizes(), t.lag_sizes());
    EXPECT_EQ(t.feature_names(), (std::vector<std::string>{"LagInteraction:dept:store.sales.1sub7",
                                                           "LagInteraction:dept:store.sales.7div14"}));
    EXPECT_EQ(t.feature_desc(), (std::vector<std::string>{
                                    "Lag interaction of feature sales for groups ['dept', 'store']: (1-7)",
                                    "Lag interaction of feature sales for groups ['dept', 'store']: (7/14)"}));
  }
  LagsInteractionTransformer target(
      InterP{.time_column = "date", .tgc = {"date"}, .lag_interactions = {{1, 7, "-"}}});
  EXPECT_EQ(target.feature_names(), std::vector<std::string>{"TargetLagInteraction:1sub7"});
  EXPECT_EQ(target.feature_desc(), std::vector<std::string>{"Lag interaction of target for groups []: (1-7)"});
  EXPECT_TRUE(target.lags_transformer().is_target_lag());
  EXPECT_THROW(LagsInteractionTransformer(sales_interactions({})), ValueError);
  // Lag 7 is not above the gap of 7, so the only pair falls away and nothing is left to compute.
  EXPECT_THROW(LagsInteractionTransformer(InterP{
                   .time_column = "date", .tgc = {"date"}, .pred_gap = 7, .lag_interactions = {{7, 8, "+"}}}),
               ValueError);
  EXPECT_THROW(LagsInteractionTransformer(InterP{.time_column = "date",
                                                 .tgc = {"date", "store"},
                                                 .lag_interactions = {{1, 2, "+"}},
                                                 .lag_feature = "store"}),
               ValueError);
}

// Compares the error and the warnings issued before it, which together show how far construction
// came.
TEST_F(TransformersTest, InteractionConstructionOrderOfChecksAndTgcRepairs) {
  const std::string elem = "Time column should be element of passed TGC.";
  const std::string first = "Time column should be first element of passed TGC.";
  const std::string dropped = "Invalid lag interactions found. They will be ignored.";
  struct Case {
    std::vector<std::string> tgc;
    std::int64_t pred_gap;
    std::vector<LagsInteraction> li;
    std::optional<std::string> lag_feature;
    std::vector<std::string> warnings;
    std::string error;                    // "" when construction succeeds
    std::vector<std::string> want_tgc{};  // then
    std::vector<std::int64_t> want_sizes{};
  };
  // A pair survives only if both lags exceed the gap, so (3, 9) goes at gap 7 although 9 would do.
  // A negative gap does not admit lags of 0 or below. The group list is repaired in two ways: an
  // absent time column is put in front and the rest stays as given, repeats included, whereas a
  // time column in a later place leads to a sorted list without repeats. A list that already
  // starts with the time column is left alone, even if it holds that column twice.
  const Case cases[] = {
      {{"date"}, 0, {}, "sales", {}, "At least one lag interaction has to be specified."},
      {{"date"},
       7,
       {{7, 8, "+"}, {3, 9, "-"}},
       "sales",
       {dropped},
       "None of the given lag interactions is valid."},
      {{"date"}, 7, {{7, 8, "+"}, {8, 9, "-"}}, "sales", {dropped}, "", {"date"}, {8, 9}},
      {{"date"}, -2, {{0, 1, "+"}, {-1, 1, "+"}, {1, 2, "*"}}, "sales", {dropped}, "", {"date"}, {1, 2}},
      {{"date"}, 0, {{14, 7, "-"}, {7, 28, "/"}, {7, 7, "+"}}, "sales", {}, "", {"date"}, {7, 14, 28}},
      // The group check runs on the given list, before any repair.
      {{"store"}, 0, {{1, 2, "+"}}, "store", {}, "A TGC-feature can't be lagged."},
      {{"store"}, 0, {{1, 2, "+"}}, "sales", {elem}, "", {"date", "store"}, {1, 2}},
      {{"store", "dept", "store"},
       0,
       {{1, 2, "+"}},
       "sales",
       {elem},
       "",
       {"date", "store", "dept", "store"},
       {1, 2}},
      {{"store", "date", "dept", "store"},
       0,
       {{1, 2, "+"}},
       "sales",
       {first},
       "",
       {"date", "dept", "store"},
       {1, 2}},
      {{"date", "store", "date"}, 0, {{1, 2, "+"}}, "sales", {}, "", {"date", "store", "date"}, {1, 2}},
      {{}, 0, {{1, 2, "+"}}, std::nullopt, {elem}, "", {"date"}, {1, 2}},
      // Passes this transformer's group check; the inner one refuses it.
      {{"store"}, 0, {{1, 2, "+"}}, "date", {elem}, "A TGC-feature can't be lagged."},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector warned;
    // The optional lets the object be built inside the lambda, where a throw is caught, and still
    // be examined after it.
    std::optional<LagsInteractionTransformer> t;
    const std::string error = error_of<ValueError>([&] {
      t.emplace(InterP{.time_column = "date",
                       .tgc = c.tgc,
                       .pred_gap = c.pred_gap,
                       .lag_interactions = c.li,
                       .lag_feature = c.lag_feature});
    });
    EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.tgc);
    EXPECT_EQ(warned.texts(), c.warnings) << ::testing::PrintToString(c.tgc);
    // After a failed construction the optional is empty and must not be dereferenced below.
    if (!c.error.empty()) continue;
    EXPECT_EQ(t->tgc(), c.want_tgc);
    EXPECT_EQ(t->lag_sizes(), c.want_sizes);
    // The inner transformer computes the lags that the interactions read, so its sizes and groups
    // have to agree with the outer ones.
    EXPECT_EQ(t->lags_transformer().lag_sizes(), c.want_sizes);
    EXPECT_EQ(t->lags_transformer().tgc(), c.want_tgc);
  }
  // Defaults: the target is lagged, with the marker -1 and one thread.
  LagsInteractionTransformer d(
      InterP{.time_column = "date", .tgc = {"date"}, .lag_interactions = {{1, 2, "+"}}});
  EXPECT_EQ(d.nan_value(), -1);
  EXPECT_EQ(d.n_jobs(), 1);
  EXPECT_TRUE(d.lags_transformer().is_target_lag());
  EXPECT_EQ(d.output_feature_names(), d.feature_names());
}

// Construction through the catalogue takes loosely typed values, so text arguments are checked at
// run time. The time column arrives as a list of one name, and random_state and copy are accepted
// along with the rest.
TEST_F(TransformersTest, InteractionMadeByNameChecksItsTextArguments) {
  // Only the two arguments under test vary; the remaining ones stay valid, so an error can come
  // from nothing else.
  auto kwargs = [](core::Value lag_feature, core::Value target) {
    return core::ValueMap{{core::Value("time_column"), core::Value::list({core::Value("date")})},
                          {core::Value("tgc"), core::Value::list({core::Value("date")})},
                          {core::Value("pred_gap"), core::Value(0)},
                          {core::Value("pred_periods"), core::Value(1)},
                          {core::Value("lag_interactions"),
                           core::Value::list({core::Value(std::make_shared<LagsInteraction>(1, 2, "+"))})},
                          {core::Value("lag_feature"), std::move(lag_feature)},
                          {core::Value("target"), std::move(target)},
                          {core::Value("random_state"), core::Value(7)},
                          {core::Value("copy"), core::Value(true)}};
  };
  const auto made =
      make_transformer("LagsInteractionTransformer", kwargs(core::Value("sales"), core::Value()));
  // A cast to a reference throws when the catalogue made another type, which ends the test before
  // a wrong object is used.
  const auto& t = dynamic_cast<const LagsInteractionTransformer&>(*made);
  EXPECT_EQ(t.tgc(), std::vector<std::string>{"date"});
  EXPECT_EQ(t.feature_names(), std::vector<std::string>{"LagInteraction:sales.1add2"});
  EXPECT_EQ(error_of<TypeError>([&] {
              make_transformer("LagsInteractionTransformer", kwargs(core::Value(5), core::Value()));
            }),
            "lag_feature must be a str or None, not int");
  EXPECT_EQ(error_of<TypeError>([&] {
              make_transformer("LagsInteractionTransformer", kwargs(core::Value("sales"), core::Value(1.5)));
            }),
            "target must be a str or None, not float");
}

// Covers states at the border of normal use: calls before fit, training rows after the memory
// reduction, input without rows and output without columns.
TEST_F(TransformersTest, InteractionTransformEdges) {
  InterP p = sales_interactions({{1, 2, "+"}, {1, 3, "-"}});
  p.output_features_to_drop = std::vector<std::string>{"4_LagInteraction:sales.1add2", "5_Unknown_column"};
  p.mfr = true;
  LagsInteractionTransformer t(p);
  const Frame later{{"date", ints({21, 22})}};
  // The message names LagsTransformer because the inner transformer holds the fitted state and
  // does the refusing.
  EXPECT_EQ(error_of<Exception>([&] { t.transform(later); }),
            "This LagsTransformer instance is not fitted yet.");
  EXPECT_EQ(error_of<Exception>([&] { t.update_history(later, Target()); }),
            "This LagsTransformer instance is not fitted yet.");
  const Frame first = t.fit_transform(store_sales());
  EXPECT_EQ(first.names(), std::vector<std::string>{"LagInteraction:sales.1sub3"});
  EXPECT_EQ(first.nrows(), 20u);
  // The dropped 1add2 column is missing from the frame above but still listed among the output
  // names.
  EXPECT_EQ(t.output_feature_names(), t.feature_names());
  // With mfr on, the training rows are refused once they were transformed.
  EXPECT_EQ(
      error_of<ValueError>([&] { t.transform(store_sales()); }),
      "Train cannot be transformed any longer, because LagsTransformer has been fitted with memory footprint "
      "reduction (mfr).");
  // Time 21 has lag 1 = 120 and lag 3 = 118. Time 22 would need the sale of time 21 as its lag 1,
  // which is not in the history, so the marker stays. The extra argument changes nothing.
  EXPECT_EQ(doubles(t.transform(later, std::nullopt, {{core::Value("ignored"), core::Value(1)}}).column(0)),
            (std::vector<double>{120 - 118, -1}));
  // No rows in: no rows out, with the kept columns.
  const Frame none = t.transform(Frame{{"date", ints({})}});
  EXPECT_EQ(none.names(), std::vector<std::string>{"LagInteraction:sales.1sub3"});
  EXPECT_EQ(none.nrows(), 0u);
  // Every column dropped: the rows stay, without columns.
  InterP all = sales_interactions({{1, 2, "+"}});
  all.output_features_to_drop = std::vector<std::string>{"4_LagInteraction:sales.1add2"};
  LagsInteractionTransformer a(all);
  a.fit(store_sales());
  const Frame empty = a.transform(later);
  EXPECT_EQ(empty.ncols(), 0u);
  // The row count has to survive without columns, so that the frame can still be matched with its
  // input.
  EXPECT_EQ(empty.nrows(), 2u);
}

TEST_F(TransformersTest, InteractionColumnsCombineTheirTwoLags) {
  // One and four jobs must give the same columns in the same order.
  for (const std::int64_t jobs : {1, 4}) {
    InterP p = sales_interactions({{1, 7, "-"}, {7, 14, "/"}, {1, 14, "*"}, {5, 5, "/"}});
    p.n_jobs = jobs;
    LagsInteractionTransformer t(p);
    EXPECT_THROW(t.transform(store_sales()), Exception);
    t.fit(store_sales());
    // The times are deliberately not ascending: results have to come back in the order of the
    // input rows.
    Frame rows{{"date", ints({20, 21, 11, 12})}};
    const Frame out = t.transform(rows);
    ASSERT_EQ(out.names(), (std::vector<std::string>{"LagInteraction:sales.1sub7", "LagInteraction:sales.7div14",
                                                     "LagInteraction:sales.1mul14", "LagInteraction:sales.5div5"}));
    // The input reaches into training, so time 20 is hidden: 21 has no lag
    // 1; its lag 7 is 114 and lag 14 107. 12: lag 14 is missing; 11: lag 5
    // is the zero of time 6.
    EXPECT_EQ(doubles(out.column(0)), (std::vector<double>{119 - 113, -1, 110 - 104, 111 - 105}));
    // Only the lag 1 of time 21 is hidden, so this column, which needs lags 7 and 14, still has a
    // value there.
    EXPECT_DOUBLE_EQ(doubles(out.column(1))[1], 114.0 / 107.0);
    EXPECT_EQ(doubles(out.column(1))[3], -1);
    EXPECT_EQ(doubles(out.column(2))[3], -1);
    EXPECT_EQ(doubles(out.column(3))[2], -1);
    // At time 12 lag 5 is the sale of time 7, so 107 / 107 = 1; a pair may use the same lag twice.
    EXPECT_EQ(doubles(out.column(3))[3], 1);
  }
}

TEST_F(TransformersTest, InteractionHistoryUpdatesAndStoredForm) {
  InterP p = sales_interactions({{1, 2, "+"}});
  // The name matches no feature, so the single column has to remain.
  p.output_features_to_drop = std::vector<std::string>{"9_Other"};
  auto t = std::make_shared<LagsInteractionTransformer>(p);
  Frame more{{"date", ints({21})}, {"sales", reals({1000})}};
  // There is no history to extend before the first fit, so the update is refused.
  EXPECT_THROW(t->update_history(more, Target()), Exception);
  t->fit_transform(store_sales());
  t->update_history(more, Target());
  const Frame rows{{"date", ints({22, 23})}};
  // Time 22 combines the added 1000 of time 21 with the 120 of time 20 from the fit. At time 23
  // lag 2 is that 1000, but lag 1 is missing, and one missing lag is enough to give the marker.
  EXPECT_EQ(doubles(t->transform(rows).column(0)), (std::vector<double>{1000 + 120, -1}));
  const auto back = round_trip(t);
  // The stored form has to carry the history including the update, or the first row would lose its
  // 1000.
  EXPECT_TRUE(back->transform(rows).equals(t->transform(rows)));
  EXPECT_EQ(back->feature_names(), t->feature_names());
}

}  // namespace interaction_test

}  // namespace
}  // namespace vennelcore::transformers

// The lags transformer: construction checks and repairs, names, the
// history and its lookups on training and later rows, the mfr cut, dropout,
// history updates, key types, threads and the stored form.
#include "vennelcore/transformers/lags/lags.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using LagP = LagsTransformer::Params;

// Copies the values out, because callers often pass the frame of a transform call as a temporary
// and a span into it would not outlive the statement. The column is read as double, the type the
// lag columns are compared in.
std::vector<double> lag_column(const Frame& f, std::string_view name) {
  const auto s = f.column(name).span<double>();
  return {s.begin(), s.end()};
}

// One group "a" with sales 10 x t at times 1..10.
Frame one_series(std::int64_t from = 1, std::int64_t to = 10) {
  // Both ends are included, so the defaults give ten rows, and a from above to gives a frame
  // without rows. Since each value is ten times its time, an expected lag can be read off
  // directly: 70 is the value of time 7.
  std::vector<std::int64_t> t;
  std::vector<double> v;
  std::vector<std::string> g;
  for (std::int64_t i = from; i <= to; ++i) {
    t.push_back(i);
    v.push_back(10.0 * static_cast<double>(i));
    g.push_back("a");
  }
  return Frame{{"t", Column::from_vector(t)}, {"g", Column::from_strings(g)}, {"sales", Column::from_vector(v)}};
}

// Rows to be transformed, in the given order. There is no sales column on purpose: the lagged
// values have to come from the fitted history, not from the input.
Frame at_times(std::initializer_list<std::int64_t> times, std::string_view group = "a") {
  std::vector<std::string> g(times.size(), std::string(group));
  return Frame{{"t", Column::from_vector(std::vector<std::int64_t>(times))}, {"g", Column::from_strings(g)}};
}

// With pred_gap 0 and pred_periods 2 the last two training times are hidden from training rows.
// The mfr flag is passed explicitly because the cut would make repeated transforms of training
// rows fail. The nan_value keeps its default, which shows up as -1 in the expectations.
LagP feature_lags(std::vector<std::int64_t> sizes, bool mfr = false) {
  return LagP{.time_column = "t",
              .tgc = {"t", "g"},
              .pred_gap = 0,
              .pred_periods = 2,
              .lag_sizes = std::move(sizes),
              .lag_feature = "sales",
              .mfr = mfr};
}

// A size is kept if it is at least 1 and strictly larger than pred_gap. For sizes 3, 1, 2, 5, 3
// and gap 2, the sizes 1 and 2 are dropped, the second 3 is removed and 3, 5 remain in ascending
// order. Size 0 with gap -1 shows that being larger than the gap is not enough.
TEST_F(TransformersTest, LagSizesAreCheckedWithTheirWarnings) {
  struct Case {
    std::vector<std::int64_t> sizes;
    std::int64_t gap;
    std::vector<std::int64_t> kept;
    std::vector<std::string> warnings;
    // An empty text means that construction has to succeed.
    std::string error;
  };
  const Case cases[] = {
      {{3, 1, 2, 5, 3}, 2, {3, 5}, {"Invalid lag sizes dropped: [1, 2]", "Repeated lag sizes removed: [3]"}, ""},
      {{1, 2, 3}, 3, {}, {"Invalid lag sizes dropped: [1, 2, 3]"},
       "None of the given lag sizes is valid, must be larger than pred_gap of 3"},
      {{0, 2}, -1, {2}, {"Invalid lag sizes dropped: [0]"}, ""},
      {{4, 7}, 4, {7}, {"Invalid lag sizes dropped: [4]"}, ""},
      {{}, 0, {}, {}, "At least one lag size has to be specified."},
      {{1, 7}, 0, {1, 7}, {}, ""},
  };
  for (const Case& c : cases) {
    // A collector per case keeps the warnings of one case out of the next. It has to exist before
    // the transformer is built, as the warnings come from the constructor.
    logging::UserWarningCollector warned;
    LagP p{.time_column = "t", .tgc = {"t"}, .pred_gap = c.gap, .pred_periods = 1, .lag_sizes = c.sizes};
    if (c.error.empty()) {
      const LagsTransformer t(p);
      EXPECT_EQ(t.lag_sizes(), c.kept);
    } else {
      try {
        LagsTransformer t(p);
        ADD_FAILURE() << c.error;
      } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
    // Checked for failing cases too: with sizes 1, 2, 3 and gap 3 the dropped sizes are warned
    // about before the constructor throws, while an empty list throws without a warning.
    EXPECT_EQ(warned.texts(), c.warnings);
  }
}

// The time column is added in front if missing and moved there if it stands elsewhere. The other
// groups are not sorted: b, a stays b, a. A repeated group is kept once, and in the third case b
// ends up after a.
TEST_F(TransformersTest, TimeColumnIsPutFirstInTheGroups) {
  struct Case {
    std::vector<std::string> tgc;
    std::vector<std::string> want;
    std::string warning;
  };
  const Case cases[] = {
      {{}, {"t"}, "Time column should be element of passed TGC."},
      {{"b", "a"}, {"t", "b", "a"}, "Time column should be element of passed TGC."},
      {{"b", "t", "a", "b"}, {"t", "a", "b"}, "Time column should be first element of passed TGC."},
      {{"t", "b", "a"}, {"t", "b", "a"}, ""},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector warned;
    const LagsTransformer t(
        LagP{.time_column = "t", .tgc = c.tgc, .pred_gap = 0, .pred_periods = 1, .lag_sizes = {1}});
    EXPECT_EQ(t.tgc(), c.want);
    EXPECT_EQ(warned.texts(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
  // A group column is part of the key of the history, so it is refused as the lagged value.
  EXPECT_THROW(
      LagsTransformer(LagP{.time_column = "t", .tgc = {"t", "s"}, .lag_sizes = {1}, .lag_feature = "s"}),
      ValueError);
  // The time column itself, also when the groups do not list it.
  EXPECT_THROW(LagsTransformer(LagP{.time_column = "t", .tgc = {"s"}, .lag_sizes = {1}, .lag_feature = "t"}),
               ValueError);
  // Built by keyword as genes build it: a list time column gives its first name.
  core::ValueMap bound;
  // Parameters with a default literal are first bound to an empty Value, and the calls below then
  // fill in what this case needs. The lag feature gets no name here, which is why the target name
  // is expected further down.
  for (const ParamSpec& ps : transformer_class("LagsTransformer").params)
    if (ps.default_literal) bound.set(core::Value(ps.name), core::Value());
  bound.set(core::Value("time_column"), core::Value::list({core::Value("t"), core::Value("x")}));
  bound.set(core::Value("tgc"), core::Value::list({core::Value("t")}));
  bound.set(core::Value("pred_gap"), core::Value(0));
  bound.set(core::Value("pred_periods"), core::Value(1));
  bound.set(core::Value("lag_sizes"), core::Value::list({core::Value(2)}));
  bound.set(core::Value("nan_value"), core::Value(-1));
  bound.set(core::Value("n_jobs"), core::Value(1));
  // The result of make is cast to reach the lag accessors; the assertion stops the test before a
  // null pointer could be used.
  auto made = std::dynamic_pointer_cast<LagsTransformer>(LagsTransformer::make(bound));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->time_column(), "t");
  EXPECT_EQ(made->lag_feature(), "__TARGET__");
  // The same map is used again with one entry changed, so the wrong kind of value for lag_feature
  // is what makes this call fail, and with a TypeError rather than a ValueError.
  bound.set(core::Value("lag_feature"), core::Value(5));
  EXPECT_THROW(LagsTransformer::make(bound), TypeError);
}

// Names and descriptions leave out the time column and sort the other groups, so store, dept
// becomes dept:store. The lagged feature comes after the groups and the size last. Feature
// descriptions end in a space while target descriptions do not, and the comparison is exact, so
// that space matters.
TEST_F(TransformersTest, LagNamesAndDescriptions) {
  struct Case {
    std::vector<std::string> tgc;
    std::optional<std::string> feature;
    std::int64_t size;
    std::string name, desc;
  };
  const Case cases[] = {
      {{"date", "store", "dept"}, std::nullopt, 7, "TargetLag:dept:store.7",
       "Lag of target for groups ['dept', 'store'] by 7 time periods"},
      {{"date", "store", "dept"}, "price", 7, "Lag:dept:store.price.7",
       "Lag of feature price for groups ['dept', 'store'] by 7 time periods "},
      {{"date"}, std::nullopt, 1, "TargetLag:1", "Lag of target for groups [] by 1 time period"},
      {{"date"}, "price", 3, "Lag:price.3", "Lag of feature price for groups [] by 3 time periods "},
  };
  for (const Case& c : cases) {
    LagsTransformer t(
        LagP{.time_column = "date", .tgc = c.tgc, .lag_sizes = {c.size}, .lag_feature = c.feature});
    EXPECT_EQ(t.feature_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(t.output_feature_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(t.feature_desc(), std::vector<std::string>{c.desc});
    ASSERT_NE(t.full_feature_desc().find(c.name), nullptr);
    EXPECT_EQ(t.pretty_name(), "Lags");
  }
}

TEST_F(TransformersTest, TrainingRowsHideTheLastPeriodsAndLaterRowsSeeThem) {
  const double M = -1;
  // The whole sequence runs with one thread and with four, since the values, the cut and the
  // refusal must not depend on n_jobs.
  for (const std::int64_t jobs : {1, 4}) {
    LagP p = feature_lags({3, 1}, /*mfr=*/true);
    p.n_jobs = jobs;
    LagsTransformer t(p);
    // Transforming before fit has to throw, as there is no history to look in yet.
    EXPECT_THROW(t.transform(at_times({11})), Exception);
    t.fit(one_series());
    EXPECT_EQ(t.t_end(), 10);
    // The hidden window ends at t_end and spans pred_gap plus pred_periods times, here 0 + 2,
    // hence 9 and 10.
    EXPECT_EQ(*t.t_na(), (std::vector<std::int64_t>{9, 10}));
    // Training input: times 9 and 10 are hidden; a row at 1 has no past.
    const Frame train = t.transform(at_times({8, 9, 10, 1}));
    // The sizes were given as 3, 1, but the columns come in ascending order of size.
    EXPECT_EQ(train.names(), (std::vector<std::string>{"Lag:g.sales.1", "Lag:g.sales.3"}));
    // By one step, time 8 finds 70 at time 7 and time 9 finds 80 at time 8. Time 10 would need the
    // hidden time 9 and gets the marker.
    EXPECT_EQ(lag_column(train, "Lag:g.sales.1"), (std::vector<double>{70, 80, M, M}));
    // By three steps, times 8, 9 and 10 reach back to 5, 6 and 7, which lie before the hidden
    // window. These values also show that the first training transform still had the whole history
    // and that the cut came after the lookup.
    EXPECT_EQ(lag_column(train, "Lag:g.sales.3"), (std::vector<double>{50, 60, 70, M}));
    // The cut leaves times 8..10 and refuses training input from then on.
    EXPECT_TRUE(t.mfr_applied());
    // The earliest later row is at time 11, and the largest lag of 3 takes it back to time 8, so
    // nothing older is needed.
    EXPECT_EQ(t.history()->frame().column("t").to_scalars(), (std::vector<Scalar>{8, 9, 10}));
    try {
      // The earliest time decides: because of the row at 10 the whole input counts as training
      // input and is refused, although the row at 11 alone would be served.
      t.transform(at_times({10, 11}));
      ADD_FAILURE();
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Train cannot be transformed any longer, because LagsTransformer has been fitted with memory "
                "footprint reduction (mfr).");
    }
    // Later rows, other groups and rows without a group value.
    Frame later = at_times({11, 12, 13, 11});
    later.set_column("g", Column::from_strings(std::vector<std::optional<std::string>>{"a", "a", "a", std::nullopt}));
    const Frame after = t.transform(later);
    // For later rows the window is open again: time 11 reads 100 at time 10. Times 12 and 13 would
    // need 11 and 12, which the history does not have, and the row without a group matches
    // nothing.
    EXPECT_EQ(lag_column(after, "Lag:g.sales.1"), (std::vector<double>{100, M, M, M}));
    EXPECT_EQ(lag_column(after, "Lag:g.sales.3"), (std::vector<double>{80, 90, 100, M}));
    // The time would match, but group b was never fitted, so the lookup on the full key gives the
    // marker.
    EXPECT_EQ(lag_column(t.transform(at_times({11}, "b")), "Lag:g.sales.1"), std::vector<double>{M});
    // No rows: not training input, served after the cut.
    EXPECT_EQ(t.transform(at_times({})).nrows(), 0u);
  }
}

// An input whose earliest time is the end of training is training input and
// misses the hidden window; one that starts a step later sees all of it.
TEST_F(TransformersTest, TheEndOfTrainingIsTheLastTrainingTime) {
  LagsTransformer t(feature_lags({1}));
  t.fit(one_series());
  // The lag of time 10 is at time 9, which has a value but lies in the window 9 to 10. For the row
  // at 11 the value 100 at time 10 is used although that time is in the window too.
  EXPECT_EQ(lag_column(t.transform(at_times({10})), "Lag:g.sales.1"), std::vector<double>{-1});
  EXPECT_EQ(lag_column(t.transform(at_times({11})), "Lag:g.sales.1"), std::vector<double>{100});
}

TEST_F(TransformersTest, WithoutMfrTheHistoryStaysWholeAndDropsAreHonoured) {
  LagP p = feature_lags({1, 3});
  // Drops are given by pipeline names, a number and an underscore before the feature name. An
  // entry such as 3_Other that matches no output is accepted and has no effect.
  p.output_features_to_drop = std::vector<std::string>{"12_Lag:g.sales.1", "3_Other"};
  LagsTransformer t(p);
  const Frame a = t.fit_transform(one_series());
  const Frame b = t.transform(one_series());
  // Training rows can be transformed again here because nothing was cut, and fitting and
  // transforming in one call must give the same frame as a later transform.
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(a.names(), std::vector<std::string>{"Lag:g.sales.3"});
  EXPECT_EQ(t.history()->size(), 10u);
  EXPECT_FALSE(t.mfr_applied());
  // Every column dropped: the input's rows and no column.
  p.output_features_to_drop = std::vector<std::string>{"12_Lag:g.sales.1", "12_Lag:g.sales.3"};
  LagsTransformer none(p);
  EXPECT_EQ(none.fit_transform(one_series()).shape(), (std::pair<std::size_t, std::size_t>{10, 0}));
  EXPECT_EQ(none.transform(at_times({11, 12})).shape(), (std::pair<std::size_t, std::size_t>{2, 0}));
}

TEST_F(TransformersTest, FitAveragesRepeatedKeysAndKeepsState) {
  // Two rows at one key average; a row with a missing group is left out.
  Frame X{{"t", ints({1, 1, 2, 2})},
          {"g", Column::from_strings(std::vector<std::optional<std::string>>{"a", "a", "a", std::nullopt})}};
  LagsTransformer t(
      LagP{.time_column = "t", .tgc = {"t", "g"}, .pred_gap = 1, .pred_periods = 2, .lag_sizes = {2}});
  // Asking for the target without y must fail before the transformer counts as fitted.
  EXPECT_THROW(t.fit(X), ValueError);  // the target is lagged: y is needed
  EXPECT_FALSE(t.fitted());
  t.fit(X, Column::from_vector(std::vector<std::int64_t>{1, 4, 7, 9}));
  const Frame& memo = t.history()->frame();
  EXPECT_EQ(memo.names(), (std::vector<std::string>{"t", "g", "__TARGET__"}));
  // Key 1, a holds the mean of 1 and 4, which is 2.5. Key 2, a holds 7, and the 9 is gone with its
  // row because its group is missing.
  EXPECT_EQ(memo.column("__TARGET__").to_scalars(), (std::vector<Scalar>{2.5, 7.0}));
  EXPECT_EQ(t.t_end(), 2);
  // The window is computed from t_end, gap 1 and periods 2, which gives three times ending at 2.
  // It contains 0 although no training row has that time.
  EXPECT_EQ(*t.t_na(), (std::vector<std::int64_t>{0, 1, 2}));
  // A failed refit changes nothing: a 32-bit time, a boolean feature.
  Frame narrow{{"t", Column::from_vector(std::vector<std::int32_t>{5, 6})}, {"g", texts({"a", "a"})}};
  try {
    t.fit(narrow, reals({1, 2}));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Time column has to be of dtype int.");
  }
  LagsTransformer f(LagP{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1}, .lag_feature = "b"});
  try {
    f.fit(Frame{{"t", ints({1})}, {"b", Column::from_scalars({Scalar(true)})}});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Lag feature has to be numeric.");
  }
  // The refused frame had times 5 and 6, so an unchanged 2 shows that the time type is checked
  // before the end of training moves.
  EXPECT_EQ(t.t_end(), 2);
  EXPECT_EQ(t.history()->size(), 2u);
  // A refit on earlier labels keeps the end of training and renews the history.
  t.fit(Frame{{"t", ints({0})}, {"g", texts({"b"})}}, reals({3}));
  EXPECT_EQ(t.t_end(), 2);
  EXPECT_EQ(t.history()->size(), 1u);
}

// A refit refused for a missing target leaves a cut history marked as cut:
// training rows stay refused instead of being served from the cut history.
TEST_F(TransformersTest, RefusedRefitKeepsTheCutMarked) {
  // The mfr flag is left at its default, which is on, so the transform of the training rows below
  // cuts the history.
  LagsTransformer t(LagP{.time_column = "t", .tgc = {"t", "g"}, .pred_periods = 2, .lag_sizes = {1}});
  const Frame X = one_series();
  t.fit_transform(X, X.column("sales"));
  ASSERT_TRUE(t.mfr_applied());
  // The frame runs to time 12 but comes without y. Neither the later end nor a fresh uncut state
  // may be taken over from it.
  EXPECT_THROW(t.fit(one_series(1, 12)), ValueError);
  EXPECT_TRUE(t.mfr_applied());
  EXPECT_EQ(t.t_end(), 10);
  EXPECT_THROW(t.transform(at_times({5})), ValueError);
}

TEST_F(TransformersTest, BinnedTargetLagsHoldBinNumbers) {
  Frame X{{"t", ints({1, 2, 3, 4})}};
  LagsTransformer t(LagP{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1}, .bins = 2, .mfr = false});
  t.fit(X, reals({10, 20, 30, 40}));
  // With two bins the history must hold the bin numbers 0 and 1 in place of 10 to 40. Which value
  // falls into which bin is left open here.
  for (const Scalar& v : t.history()->frame().column("__TARGET__").to_scalars()) {
    EXPECT_TRUE(v.as_double() == 0.0 || v.as_double() == 1.0) << v.as_double();
  }
}

TEST_F(TransformersTest, HistoryUpdatesReplaceAddAndKeep) {
  LagsTransformer t(feature_lags({1}));
  EXPECT_THROW(t.update_history(one_series(), Target()), Exception);
  t.fit(one_series(1, 5));
  // Times 4..7 arrive (4 and 5 with new values), out of order.
  Frame more{{"t", ints({7, 4, 6, 5})}, {"g", texts({"a", "a", "a", "a"})}, {"sales", reals({7, 4, 6, 5})}};
  // The target is empty because the lagged values come from the sales column of the frame.
  t.update_history(more, Target());
  const Frame& memo = t.history()->frame();
  EXPECT_EQ(memo.column("t").to_scalars(), (std::vector<Scalar>{1, 2, 3, 4, 5, 6, 7}));
  // New values replace old ones at the same key and are not averaged with them: time 4 goes from
  // 40 to 4, not to 22. Times 1 to 3 keep their values, and the rows end up in time order although
  // they arrived as 7, 4, 6, 5.
  EXPECT_EQ(memo.column("sales").to_scalars(), (std::vector<Scalar>{10.0, 20.0, 30.0, 4.0, 5.0, 6.0, 7.0}));
  EXPECT_EQ(t.t_end(), 7);
  // A failed update keeps the history it had.
  Frame bad{{"t", ints({8})}, {"g", ints({1})}, {"sales", reals({8})}};
  try {
    t.update_history(bad, Target());
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("'g'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t.history()->size(), 7u);
  EXPECT_EQ(t.t_end(), 7);
}

TEST_F(TransformersTest, KeyColumnsAreMatchedByTheFittedTypes) {
  // Integer groups fitted as int32 match int64 and whole real inputs.
  Frame X{{"t", ints({1, 1, 2, 2})},
          {"s", Column::from_vector(std::vector<std::int32_t>{1, 2, 1, 2})},
          {"v", reals({1, 2, 3, 4})}};
  LagsTransformer t(LagP{.time_column = "t",
                         .tgc = {"t", "s"},
                         .pred_periods = 0,
                         .lag_sizes = {1},
                         .lag_feature = "v",
                         .mfr = false});
  t.fit(X);
  const Frame wide{{"t", ints({3, 3, 2})}, {"s", reals({2, 1, 7})}};
  // Time 3 looks back to time 2, where s 2 has 4 and s 1 has 3. The earliest time 2 makes this
  // training input, but with pred_periods 0 the value at time 2 is not hidden. Group 7 is unknown
  // and gives the marker, written here as 2 - 3.
  EXPECT_EQ(lag_column(t.transform(wide), "Lag:s.v.1"), (std::vector<double>{4, 3, 2 - 3}));
  // Text is not parsed into a number: "1" is refused for an integer group instead of being treated
  // as unknown.
  const Frame text{{"t", ints({3})}, {"s", texts({"1"})}};
  try {
    t.transform(text);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("'s'"), std::string::npos) << e.what();
  }
}

TEST_F(TransformersTest, DropoutMatchesTheMissingShareOfTheHiddenWindow) {
  // Ten rows of one series at times 1..10, t_na 9 and 10; the lag-1 column
  // of the training frame has the marker at times 1 and 2 (no past, and a
  // hole at time 1) and at time 10 (9 is hidden).
  std::vector<std::int64_t> tt;
  std::vector<double> vv;
  for (std::int64_t i = 2; i <= 10; ++i) {
    tt.push_back(i);
    vv.push_back(static_cast<double>(i));
  }
  Frame hist{{"t", Column::from_vector(tt)}, {"v", Column::from_vector(vv)}};
  LagsTransformer t(LagP{.time_column = "t",
                         .tgc = {"t"},
                         .pred_gap = 0,
                         .pred_periods = 2,
                         .lag_sizes = {1},
                         .lag_feature = "v",
                         .dropout = true,
                         .mfr = false});
  t.fit(hist);
  Frame rows{{"t", ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}};
  // Masking picks rows at random, so the generator is seeded just before the transform. The checks
  // below rely on the number of masked rows, not on which ones they are.
  core::process_rng().seed(3);
  const std::vector<double> lag = lag_column(t.transform(rows), "Lag:v.1");
  // Outside the window 2 of 8 are marked, inside 1 of 2: two more are masked.
  int marked = 0;
  for (std::size_t i = 0; i < 8; ++i) marked += lag[i] == -1;
  // Inside the window half of the rows are marked, and half of the 8 rows outside is 4. Two are
  // marked already, so two of the six real values have to go.
  EXPECT_EQ(marked, 4);
  // Rows inside the window are not masked: time 9 keeps the 8 of time 8, and time 10 has the
  // marker because time 9 is hidden.
  EXPECT_EQ(lag[8], 8);
  EXPECT_EQ(lag[9], -1);
  // Later rows are never masked.
  EXPECT_EQ(lag_column(t.transform(Frame{{"t", ints({11})}}), "Lag:v.1"), std::vector<double>{10});
}

TEST_F(TransformersTest, LagThreadCountsAgreeAndZeroIsRefused) {
  LagP p = feature_lags({1, 2, 3, 5});
  LagsTransformer one(p);
  p.n_jobs = 4;
  LagsTransformer four(p);
  p.n_jobs = 0;
  LagsTransformer none(p);
  const Frame later = at_times({11, 12, 13});
  // All three can be fitted, also the one with n_jobs 0; the thread count is refused when
  // transform is called.
  for (LagsTransformer* t : {&one, &four, &none}) t->fit(one_series());
  EXPECT_TRUE(one.transform(one_series()).equals(four.transform(one_series())));
  EXPECT_TRUE(one.transform(later).equals(four.transform(later)));
  EXPECT_THROW(none.transform(later), ValueError);
}

TEST_F(TransformersTest, ReloadedLagsGiveTheSameFeatures) {
  auto t = std::make_shared<LagsTransformer>(feature_lags({1, 3}, true));
  // This transform also applies the cut, so the stored form below has to carry a shortened history
  // together with its mark.
  t->fit_transform(one_series());
  const Frame later = at_times({11, 12, 13});
  auto back = round_trip(t);
  EXPECT_TRUE(back->transform(later).equals(t->transform(later)));
  EXPECT_TRUE(back->mfr_applied());
  Frame more{{"t", ints({11})}, {"g", texts({"a"})}, {"sales", reals({111})}};
  t->update_history(more, Target());
  // The first copy was stored before time 11 was added, so a new round trip is needed to see the
  // update. Time 12 then finds 111 by one step, and time 14 finds it by three.
  back = round_trip(t);
  EXPECT_TRUE(back->transform(at_times({12, 14})).equals(t->transform(at_times({12, 14}))));
  EXPECT_EQ(lag_column(back->transform(at_times({12})), "Lag:g.sales.1"), std::vector<double>{111});
}

}  // namespace
}  // namespace vennelcore::transformers

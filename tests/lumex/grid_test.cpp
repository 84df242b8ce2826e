// The bins of a feature: the grid built from the data, the out-of-range
// points and the checks of given bins and of the grid resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumex/explanation/ice.h"
#include "lumex/lumex_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex {
namespace {

using explanation::AbstractIcePd;
using explanation::ICE;
using explanation::IceRequest;
using framekit::Column;
using framekit::Frame;
using vennelcore::core::py_repr;
using vennelcore::core::Value;

// NaN is unequal to every number, itself included, so the grid built from this bound is compared
// through its printed text.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The grid ICE builds for column `feature` of X, read off the columns of its
// explanation (so through the whole request path: checks, preparation and
// duplicate removal).
Value grid(const Frame& X, const std::string& feature, Value mins, Value maxs, Value resolution,
           Value meta = Value::none(), Value oor = Value(0), Value stds = Value::none()) {
  ICE ice("grid");
  // Designated initialisers have to follow the order in which IceRequest declares its fields. The
  // predictor returns one zero per row: the values do not matter, since the column labels alone
  // are read, but the row count has to match the data.
  ice.explain(
      {.features = Value::list({Value(feature)}),
       .X = &X,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
       .mins = std::move(mins),
       .maxs = std::move(maxs),
       .out_of_range_resolution = std::move(oor),
       .stds = std::move(stds),
       .grid_resolution = std::move(resolution),
       .features_meta = std::move(meta)});
  // A predictor that returns a series has one class, stored under "p_0". The columns of its table
  // are the grid points in grid order, so the tests see order as well as values.
  const auto& table = *ice.explanations()->find(Value(feature))->find("p_0");
  return Value::list(table.columns());
}

// The numeric grid as add_new_bin appends it (before duplicates are dropped).
Value numeric_grid(const Frame& X, Value min, Value max, Value resolution) {
  // add_new_bin takes the resolution from the ICE object and not as an argument, so the object
  // first goes through a request that stores it.
  ICE ice("numeric");
  // A run with given bins leaves the resolution set and no out-of-range points.
  ice.explain(
      {.features = Value::list({"x"}),
       .X = &X,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
       .bins = Value::list({Value::list({0})}),
       .grid_resolution = std::move(resolution)});
  Value bins = Value::list();
  // The 0 is the position of the feature and picks its entry from the one-element lists of bounds.
  // The grid is appended to bins, which started empty, so it is found at index 0.
  ice.add_new_bin(X, "x", 0, Value::list({std::move(min)}), Value::list({std::move(max)}), Value::none(),
                  bins);
  return bins.at(0);
}

// Compares printed forms, so that an int and a float of the same value count as different results:
// equal bounds 3 and 3 give [3], not [3.0].
TEST(IceGrid, NumericGridTable) {
  const Frame X = testing::numeric_frame({{"x", {0, 1, 2, 3}}});
  struct Case {
    Value min, max, resolution;
    std::string grid;
  };
  // For min below max and a resolution n of at least 2, the step is (max - min) / (n - 1): 0 to 9
  // with 10 points steps by 1. Resolution 1 gives the two bounds, as 2 does, and resolution 0 the
  // middle, 4.5. Reversed bounds collapse to one point: 5 and 1 give 3.0 with resolution 10 but
  // 1.0 with resolution 0. In the last row rounding ends the series at 1.0999999999999996, which
  // differs from 1.1, so both stay.
  const Case cases[] = {
      {.min = 0, .max = 9, .resolution = 10, .grid = "[0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0]"},
      {.min = 0, .max = 9, .resolution = 1, .grid = "[0.0, 9.0]"},
      {.min = 0, .max = 9, .resolution = 2, .grid = "[0.0, 9.0]"},
      {.min = 0, .max = 9, .resolution = 0, .grid = "[4.5]"},
      {.min = 0, .max = 4, .resolution = 1, .grid = "[0.0, 4.0]"},
      {.min = 0, .max = 4, .resolution = 2, .grid = "[0.0, 4.0]"},
      {.min = 0, .max = 10, .resolution = 0, .grid = "[5.0]"},
      {.min = 3, .max = 3, .resolution = 10, .grid = "[3]"},
      {.min = 5, .max = 1, .resolution = 10, .grid = "[3.0]"},
      {.min = 5, .max = 1, .resolution = 0, .grid = "[1.0]"},
      {.min = kNaN, .max = 1, .resolution = 10, .grid = "[nan]"},
      // 2.1 / 0.3 is a little above 7: arange gives eight values, the last
      // equal to the maximum, which follows once more.
      {.min = 0,
       .max = 2.1,
       .resolution = 8,
       .grid = "[0.0, 0.3, 0.6, 0.8999999999999999, 1.2, 1.5, 1.7999999999999998, 2.1, 2.1]"},
      {.min = 0.6,
       .max = 1.1,
       .resolution = 8,
       .grid = "[0.6, 0.6714285714285714, 0.7428571428571428, 0.8142857142857142, 0.8857142857142856, "
               "0.957142857142857, 1.0285714285714285, 1.0999999999999996, 1.1]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(py_repr(numeric_grid(X, c.min, c.max, c.resolution)), c.grid)
        << py_repr(c.min) << " " << py_repr(c.max) << " " << py_repr(c.resolution);
  // A request drops the repeated maximum.
  EXPECT_EQ(grid(X, "x", Value::list({0}), Value::list({2.1}), 8).size(), 8u);
  // Without bounds, the range falls back to the given entry's values.
  ICE ice("fallback");
  ice.explain(
      {.features = Value::list({"x"}),
       .X = &X,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
       .bins = Value::list({Value::list({0})}),
       .grid_resolution = 4});
  // The entry at the feature's position supplies the bounds: the null is skipped, and the smallest
  // and largest of the rest, 1 and 4, are used whatever their order. Resolution 4 then gives a
  // step of 1, and the grid is appended behind the entry, at index 1.
  Value bins = Value::list({Value::list({Value::none(), 4, 1})});
  ice.add_new_bin(X, "x", 0, Value::none(), Value::none(), Value::none(), bins);
  EXPECT_EQ(py_repr(bins.at(1)), "[1.0, 2.0, 3.0, 4.0]");
}

// A request with resolution 0 builds no grid, not even the midpoint that a direct call of
// add_new_bin gives. What is left are the out-of-range points: 0 - 1 and 0 - 2, then 10 + 1 and 10
// + 2.
TEST(IceGrid, ResolutionZeroWithOutOfRangeOnly) {
  const Frame X = testing::numeric_frame({{"x", {0, 1, 2, 3}}});
  EXPECT_EQ(py_repr(grid(X, "x", Value::list({0}), Value::list({10}), 0, Value::none(), 2, Value::list({1}))),
            "[-1, -2, 11, 12]");
  // With a grid, the out-of-range points follow it.
  EXPECT_EQ(py_repr(grid(X, "x", Value::list({0}), Value::list({4}), 2, Value::none(), 1, Value::list({2}))),
            "[0.0, 4.0, -2, 6]");
}

// The counts are c 3, a 2, b 2 and d 1. The resolution caps the number of levels: 2 keeps c and a,
// which wins its tie with b by sorting first, and 10 exceeds the four levels and keeps them all.
TEST(IceGrid, CategoricalLevelsMostFrequentFirstTiesAscending) {
  const Frame X(std::vector<Column>{Column::from_strings({"b", "a", "a", "c", "c", "c", "d", "b"})}, {"s"});
  // The bounds of 0 have no effect on text levels. They are passed because a request without bins
  // is refused when they are missing.
  EXPECT_EQ(py_repr(grid(X, "s", Value::list({0}), Value::list({0}), 2)), "['c', 'a']");
  EXPECT_EQ(py_repr(grid(X, "s", Value::list({0}), Value::list({0}), 10)), "['c', 'a', 'b', 'd']");
  // Categorical grids never get out-of-range points.
  EXPECT_EQ(py_repr(grid(X, "s", Value::list({0}), Value::list({0}), 1, Value::none(), 1, Value::list({1}))),
            "['c']");
  // The column is listed both as categorical and as quantile-bin, and categorical wins: the result
  // holds the levels themselves, 1 with its two occurrences first, then 2 and 3, which tie.
  // Interpolated deciles would include values such as 2.7.
  const Frame nums = testing::numeric_frame({{"n", {2, 1, 1, 3}}});
  EXPECT_EQ(py_repr(grid(nums, "n", Value::list({0}), Value::list({0}), 10,
                         Value::dict({{Value("categorical"), Value::list({"n"})},
                                      {Value("quantile-bin"), Value::list({"n"})}}))),
            "[1.0, 2.0, 3.0]");
  // A text column without one present value still yields a grid: its missing values form a single
  // level, shown as nan.
  const Frame missing(std::vector<Column>{Column::from_strings(
                          std::vector<std::optional<std::string>>{std::nullopt, std::nullopt})},
                      {"s"});
  EXPECT_EQ(py_repr(grid(missing, "s", Value::list({0}), Value::list({0}), 10)), "[nan]");
}

// The grid holds the deciles from 10% to 100%, interpolated linearly: for 1 to 10 the first lies
// at position 0.1 * 9 = 0.9, which is 1.9, and the last is the maximum. There are ten of them
// although the resolution is 3.
TEST(IceGrid, QuantileGridIgnoresResolution) {
  const Frame X = testing::numeric_frame({{"q", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
  const Value meta = Value::dict({{Value("quantile-bin"), Value::list({"q"})}});
  // The bounds 0 and 11 leave the deciles unchanged, but the out-of-range points start from them
  // and not from the data's 1 and 10: 0 - 2 = -2 and 11 + 2 = 13.
  const Value g = grid(X, "q", Value::list({0}), Value::list({11}), 3, meta, 1, Value::list({2}));
  const std::vector<double> want = {1.9, 2.8, 3.7, 4.6, 5.5, 6.4, 7.3, 8.2, 9.1, 10.0, -2, 13};
  ASSERT_EQ(g.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(g.at(static_cast<int64_t>(i)).as_double(), want[i], 1e-12);
}

// One step of 1 beyond the bounds 4 and 5 gives 3 and 6. The 3 equals a given bin and is dropped,
// so 6 alone is added at the end.
TEST(IceGrid, GivenBinsGainOutOfRangePointsWithoutDuplicates) {
  const Frame X = testing::numeric_frame({{"x", {4, 5}}});
  ICE ice("given");
  ice.explain(
      {.features = Value::list({"x"}),
       .X = &X,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
       .bins = Value::list({Value::list({3, 4})}),
       .mins = Value::list({4}),
       .maxs = Value::list({5}),
       .out_of_range_resolution = 1,
       .stds = Value::list({1})});
  EXPECT_EQ(py_repr(Value::list(ice.explanations()->find(Value("x"))->find("p_0")->columns())), "[3, 4, 6]");
}

// create_oor_bins takes minimum, maximum, standard deviation and number of steps. It lists the
// points below the minimum first, moving away from it, then those above the maximum. A zero
// deviation repeats the bounds, so removing duplicates is a separate step, and a float deviation
// turns the points into floats.
TEST(IceGrid, OutOfRangePointsAndStripNone) {
  EXPECT_EQ(py_repr(AbstractIcePd::create_oor_bins(0, 10, 2, 3)), "[-2, -4, -6, 12, 14, 16]");
  EXPECT_EQ(py_repr(AbstractIcePd::create_oor_bins(0, 10, 2, 0)), "[]");
  EXPECT_EQ(py_repr(AbstractIcePd::create_oor_bins(0, 10, 0, 2)), "[0, 0, 10, 10]");
  EXPECT_EQ(py_repr(AbstractIcePd::create_oor_bins(0, 10, 2.0, 1)), "[-2.0, 12.0]");
  // strip_none returns a new list and leaves its argument with all four entries, so a caller has
  // to use the return value.
  const Value with_none = Value::list({1, Value::none(), 2, Value::none()});
  EXPECT_EQ(py_repr(AbstractIcePd::strip_none(with_none)), "[1, 2]");
  EXPECT_EQ(with_none.size(), 4u);
  try {
    AbstractIcePd::strip_none(Value::tuple({1}));
    FAIL();
  } catch (const vennelcore::AssertionError& e) {
    EXPECT_STREQ(e.what(), "Parameter must be list");
  }
}

// The points are the Cartesian product of the members' bins, 2 * 3 = 6 here. A tuple without
// members has one point, the empty one, while a single empty member leaves no points at all.
TEST(IceGrid, PointsOfATupleFeatureFirstMemberSlowest) {
  EXPECT_EQ(py_repr(ICE::create_points_for_bins(Value::tuple({Value::list({1, 2}), Value::list({3, 4, 5})}))),
            "[[1, 3], [1, 4], [1, 5], [2, 3], [2, 4], [2, 5]]");
  EXPECT_EQ(py_repr(ICE::create_points_for_bins(Value::tuple({}))), "[[]]");
  EXPECT_EQ(py_repr(ICE::create_points_for_bins(Value::tuple({Value::list({1}), Value::list()}))), "[]");
}

// Every check of a request, in the order the request meets them.
TEST(IceRequestChecks, MessagesOfBadRequests) {
  const Frame X = testing::numeric_frame({{"a", {1, 2}}, {"b", {3, 4}}, {"c", {5, 6}}});
  const auto zeros = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); };
  // message is the whole text of the expected error, compared character by character, spacing
  // included.
  struct Case {
    std::string name;
    IceRequest request;
    std::string message;
  };
  const Value ab = Value::tuple({"a", "b"});
  // Some requests break more than one rule, and the message then also fixes which check comes
  // first: the first case lacks minima too, yet is refused for having nothing to compute. In
  // "missing column" both x and y are absent, and x, the earlier one, is named. In "bin
  // duplicates" 1 and 1.0 count as the same value despite their types. Where grid_resolution is
  // left out, its default counts as a resolution, which lets "no minima" get past the check of the
  // first case.
  std::vector<Case> cases = {
      {"nothing",
       {.features = Value::list({"a"}), .X = &X, .predict_method = zeros, .grid_resolution = 0},
       "Cannot compute ICE - no bins, no resolution and no out of range"},
      {"tuple of features",
       {.features = Value::tuple({"a"}), .X = &X, .predict_method = zeros},
       "Features must be of list type"},
      {"no features",
       {.features = Value::list(), .X = &X, .predict_method = zeros},
       "At least one target feature must be specified"},
      {"oor float",
       {.features = Value::list({"a"}), .X = &X, .predict_method = zeros, .out_of_range_resolution = 2.5},
       "Out of range parameter must be of integer type"},
      {"oor minima",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::tuple({0}),
        .out_of_range_resolution = 2},
       "Out of range requires minima for each feature "},
      {"oor stds",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({0}),
        .maxs = Value::list({1}),
        .out_of_range_resolution = 2},
       "Out of range requires list of standard deviations for each feature"},
      {"no predict", {.features = Value::list({"a"}), .X = &X}, "Predict method must be specified"},
      {"no data", {.features = Value::list({"a"}), .predict_method = zeros}, "Data cannot be undefined"},
      {"negative",
       {.features = Value::list({"a"}), .X = &X, .predict_method = zeros, .grid_resolution = -1},
       "Resolution must not be negative integer"},
      {"float resolution",
       {.features = Value::list({"a"}), .X = &X, .predict_method = zeros, .grid_resolution = 10.0},
       "Resolution must be integer"},
      {"no minima",
       {.features = Value::list({"a"}), .X = &X, .predict_method = zeros},
       "If bins not specified, then minima are mandatory"},
      {"minima count",
       {.features = Value::list({"a", "b", "c"}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({0, 0}),
        .maxs = Value::list({1, 1, 1})},
       "Minimum for every feature must be provided"},
      {"maxima tuple",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({0}),
        .maxs = Value::tuple({1})},
       "Maxima must be of list type"},
      {"missing column",
       {.features = Value::list({"x", "y"}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({0, 0}),
        .maxs = Value::list({1, 1})},
       "Feature 'x' is not label of any input data column"},
      {"missing member",
       {.features = Value::list({"a", Value::tuple({"b", "z"})}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({0, 0}),
        .maxs = Value::list({1, 1})},
       "Tuple feature 'z' is not label of any input data column"},
      {"meta unknown",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::list({1})}),
        .features_meta = Value::dict({{Value("categorical"), Value::list({"a", "zz"})}})},
       "Feature metadata 'categorical' names 'zz', which is not a column of the data"},
      {"meta not dict",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::list({1})}),
        .features_meta = Value::list({"a"})},
       "Feature metadata must be a dict of feature lists, not list"},
      {"empty bins",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list(),
        .mins = Value::list({0}),
        .maxs = Value::list({1})},
       "Bins cannot be empty"},
      {"bins tuple",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::tuple({Value::list({1})})},
       "Bins must be of list type"},
      {"bin count",
       {.features = Value::list({"a", "b"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::list({1})})},
       "Bin count must correspond to target features"},
      {"bin duplicates",
       {.features = Value::list({"a"}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::list({1, 1.0})})},
       "Bins cannot contain duplicate values: [1, 1.0]"},
      {"n-bin list",
       {.features = Value::list({ab}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::list({Value::list({1}), Value::list({2})})})},
       "For multidimensional feature '('a', 'b')' bin must be tuple"},
      {"tuple maxima",
       {.features = Value::list({ab}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({Value::tuple({0, 0})}),
        .maxs = Value::list({Value::list({1, 1})})},
       "Maxima for feature tuple ('a', 'b')must be tuple"},
      {"tuple maxima count",
       {.features = Value::list({ab}),
        .X = &X,
        .predict_method = zeros,
        .mins = Value::list({Value::list({0})}),
        .maxs = Value::list({Value::tuple({1})})},
       "Every feature in tuple ('a', 'b') must have maximum"},
      {"tuple bins count",
       {.features = Value::list({ab}),
        .X = &X,
        .predict_method = zeros,
        .bins = Value::list({Value::tuple({Value::list({1}), Value::list({2}), Value::list({3})})})},
       "Bin count must correspond to features('a', 'b')"},
  };
  for (const auto& c : cases) {
    // A new object per case keeps a refused request from influencing the next one. The handler
    // takes the common base of the errors, so this table checks their text and leaves their type
    // open.
    ICE ice("checks");
    try {
      ice.explain(c.request);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
  // A null resolution only reaches a grid through a direct call (a request
  // without one builds out-of-range points alone); the numeric grid's
  // arithmetic refuses it, a categorical grid keeps every level.
  ICE ice("null resolution");
  ice.explain({.features = Value::list({"a"}),
               .X = &X,
               .predict_method = zeros,
               .mins = Value::list({0}),
               .maxs = Value::list({1}),
               .out_of_range_resolution = 1,
               .stds = Value::list({1}),
               .grid_resolution = Value::none()});
  EXPECT_EQ(py_repr(Value::list(ice.explanations()->find(Value("a"))->find("p_0")->columns())), "[-1, 2]");
  Value bins = Value::list();
  // The object still holds the null resolution of the run above, which is how this direct call
  // meets it. Another request in between would change what is tested.
  EXPECT_THROW(ice.add_new_bin(X, "a", 0, Value::list({0}), Value::list({1}), Value::list({1}), bins),
               vennelcore::TypeError);
  const Frame empty = testing::numeric_frame({{"a", {}}});
  try {
    ice.explain({.features = Value::list({"a"}),
                 .X = &empty,
                 .predict_method = zeros,
                 .bins = Value::list({Value::list({1})})});
    FAIL();
  } catch (const vennelcore::ValueError& e) {
    EXPECT_STREQ(e.what(), "Data cannot be empty");
  }
}

// A tuple feature after a plain one is evaluated on its own prepared entry;
// with given bins and out-of-range points the caller's bins keep the
// prepared tuple, whose members end with their own out-of-range points.
TEST(IceGrid, TupleFeatureBinsAfterAPlainFeatureAndWithOutOfRangePoints) {
  const Frame X = testing::numeric_frame({{"a", {0, 1}}, {"b", {0, 1}}, {"c", {0, 1}}});
  const auto zeros = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); };
  const Value bc = Value::tuple({"b", "c"});
  ICE ice("tuple");
  // The bounds and deviations run parallel to features: a number for the plain one, a tuple with
  // one number per member for the pair. The values of b become 10, 11, 9, 12 and those of c 20,
  // 21, 18, 23.
  ice.explain({.features = Value::list({"a", bc}),
               .X = &X,
               .predict_method = zeros,
               .mins = Value::list({0, Value::tuple({10, 20})}),
               .maxs = Value::list({1, Value::tuple({11, 21})}),
               .out_of_range_resolution = 1,
               .stds = Value::list({1, Value::tuple({1, 2})}),
               .grid_resolution = 2});
  EXPECT_EQ(py_repr(Value::list(ice.explanations()->find(Value("a"))->find("p_0")->columns())),
            "[0.0, 1.0, -1, 2]");
  const auto& pair = *ice.explanations()->find(bc)->find("p_0");
  // Four values per member make 4 * 4 = 16 points. The last one pairs the upper out-of-range
  // points, 11 + 1 and 21 + 2.
  ASSERT_EQ(pair.ncols(), 16u);
  EXPECT_EQ(py_repr(pair.columns().front()), "(10.0, 20.0)");
  EXPECT_EQ(py_repr(pair.columns().back()), "(12, 23)");

  // given shares its contents with the request, so the prepared bins show up in it after the run.
  // b gets 6 - 1 = 5, which it already has, and 8 + 1 = 9; c gets 7 - 1 = 6 and 9 + 1 = 10. The
  // true passed as out-of-range resolution counts as the integer 1. Three values per member then
  // make nine columns.
  const Value given = Value::list({Value::tuple({Value::list({5, 6}), Value::list({7})})});
  ice.explain({.features = Value::list({bc}),
               .X = &X,
               .predict_method = zeros,
               .bins = given,
               .mins = Value::list({Value::tuple({6, 7})}),
               .maxs = Value::list({Value::tuple({8, 9})}),
               .out_of_range_resolution = true,
               .stds = Value::list({Value::tuple({1, 1})})});
  EXPECT_EQ(py_repr(given), "[([5, 6, 9], [7, 6, 10])]");
  EXPECT_EQ(ice.explanations()->find(bc)->find("p_0")->ncols(), 9u);

  // Without out-of-range points the given tuple is used unchanged.
  const Value plain = Value::list({Value::tuple({Value::list({5, 6}), Value::list({7})})});
  ice.explain({.features = Value::list({bc}), .X = &X, .predict_method = zeros, .bins = plain});
  EXPECT_EQ(py_repr(plain), "[([5, 6], [7])]");
  EXPECT_EQ(ice.explanations()->find(bc)->find("p_0")->ncols(), 2u);
}

}  // namespace
}  // namespace lumex

// The checks an interpretation's rows and column roles pass before any work.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/base/errors.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/interpretation/input_check.h"

namespace vennelcore::interpretation {
namespace {

namespace fk = framekit;
using Texts = std::vector<std::optional<std::string>>;

class InputCheckTest : public test_support::EngineTest {
 protected:
  InputCheckTest() : EngineTest("vz_interp_input_check_") {}

  // The error text of the checks, "" when they pass.
  static std::string refusal(const InputCheckArgs& a, const fk::Frame& df, std::vector<std::string>& ids) {
    try {
      input_check(a, df, ids);
      return "";
    } catch (const InvalidDataError& e) {
      return e.what();
    }
  }
  static std::string refusal(const InputCheckArgs& a, const fk::Frame& df) {
    std::vector<std::string> ids;
    return refusal(a, df, ids);
  }

  static InputCheckArgs fitted(std::string target = "y", std::optional<std::string> weight = std::nullopt) {
    return {.logger = logging::LoggerArg::discard(),
            .weight_col = std::move(weight),
            .standalone = false,
            .target = std::move(target),
            .actual_col = std::nullopt,
            .use_raw_features = false};
  }
  static fk::Column texts(const Texts& v) { return fk::Column::from_strings(v); }
  static fk::Column reals(const std::vector<double>& v) { return fk::Column::from_vector(v); }
  static fk::Column ints(int n, int levels) {
    std::vector<std::int64_t> v;
    for (int i = 0; i < n; ++i) v.push_back(i % levels);
    return fk::Column::from_vector(v);
  }
};

TEST_F(InputCheckTest, RawFeaturesAreRefusedWhenEveryPredictorIsTextOfTooManyLevels) {
  set("lumex_max_numeric_enum_cardinality", Value(3));
  const std::string refused =
      "All input columns are of type string and have cardinality > max allowed(3), which is currently not useful for LUMEX";
  const fk::Column y = reals({1, 2, 3, 4, 5});
  const struct {
    const char* what;
    fk::Frame df;
    bool raw;
    std::vector<std::string> ids;
    std::string error;
  } cases[] = {
      {.what = "as many levels as the limit",
       .df = fk::Frame{{"t", texts({"a", "b", "c", "a", "b"})}, {"y", y}},
       .raw = true,
       .ids = {},
       .error = ""},
      {.what = "one level more",
       .df = fk::Frame{{"t", texts({"a", "b", "c", "d", "b"})}, {"y", y}},
       .raw = true,
       .ids = {},
       .error = refused},
      {.what = "a missing value is a level",
       .df = fk::Frame{{"t", texts({"a", "b", "c", std::nullopt, "b"})}, {"y", y}},
       .raw = true,
       .ids = {},
       .error = refused},
      {.what = "a numeric predictor beside it",
       .df = fk::Frame{{"t", texts({"a", "b", "c", "d", "b"})}, {"n", reals({1, 1, 2, 2, 3})}, {"y", y}},
       .raw = true,
       .ids = {},
       .error = ""},
      {.what = "no predictor left",
       .df = fk::Frame{{"id", reals({1, 2, 3, 4, 5})}, {"y", y}},
       .raw = true,
       .ids = {"id"},
       .error = refused},
      {.what = "transformed features",
       .df = fk::Frame{{"t", texts({"a", "b", "c", "d", "b"})}, {"y", y}},
       .raw = false,
       .ids = {},
       .error = ""},
  };
  for (const auto& c : cases) {
    InputCheckArgs a = fitted();
    a.use_raw_features = c.raw;
    std::vector<std::string> ids = c.ids;
    EXPECT_EQ(refusal(a, c.df, ids), c.error) << c.what;
  }
}

TEST_F(InputCheckTest, WeightsAreNumbersNeverNegativeSomewherePositiveAndComplete) {
  const fk::Column y = reals({1, 2, 3});
  const struct {
    fk::Column w;
    const char* error;
  } cases[] = {
      {.w = texts({"1", "2", "3"}), .error = "Weight column cannot be a string type"},
      {.w = reals({-1, NAN, 2}), .error = "Weights must be >= 0"},
      {.w = reals({0, 0, 0}), .error = "Max of weights column must be > 0"},
      {.w = reals({NAN, NAN, NAN}), .error = "Weights cannot have missing values"},
      // Read from an empty column: no value gives it a type.
      {.w = fk::Column::make_na(fk::SType::bool8, 3), .error = "Weights cannot have missing values"},
      {.w = reals({0, 1, 2}), .error = ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(fitted("y", "w"), fk::Frame{{"w", c.w}, {"y", y}}), c.error) << c.error;
  }
}

TEST_F(InputCheckTest, StandalonePredictionsAreNoIntegersOfFewerThan25Values) {
  const struct {
    fk::Column p;
    const char* error;
  } cases[] = {
      {.p = ints(50, 24), .error = "Prediction column cannot be an integer with < 25 unique values."},
      {.p = ints(50, 25), .error = ""},
      {.p = reals({0.25, 0.75, 0.25, 0.75}), .error = ""},
  };
  for (const auto& c : cases) {
    InputCheckArgs a = fitted("p");
    a.standalone = true;
    EXPECT_EQ(refusal(a, fk::Frame{{"p", c.p}}), c.error) << c.p.nrows();
  }
}

TEST_F(InputCheckTest, AResponseMustVaryOverAllRowsAndOverThoseOfPositiveWeight) {
  const struct {
    const char* what;
    fk::Column y;
    std::optional<fk::Column> w;
    const char* error;
  } cases[] = {
      {.what = "constant numbers",
       .y = reals({2, 2, 2}),
       .w = std::nullopt,
       .error = "Cannot run LUMEX on constant response column. Response column variance is: 0.0"},
      {.what = "one number present", .y = reals({2, NAN, NAN}), .w = std::nullopt, .error = ""},
      {.what = "one class",
       .y = texts({"a", std::nullopt, "a"}),
       .w = std::nullopt,
       .error = "Categorical target column cannot be constant"},
      {.what = "no class present",
       .y = texts({std::nullopt, std::nullopt, std::nullopt}),
       .w = std::nullopt,
       .error = ""},
      {.what = "numbers constant where weighted",
       .y = reals({1, 2, 2}),
       .w = reals({0, 1, 3}),
       .error = "Weight column and response column creates constant target. Cannot proceed."},
      {.what = "one class where weighted",
       .y = texts({"a", "b", "b"}),
       .w = reals({0, 1, 3}),
       .error = "Weight column and response column creates constant target. Cannot proceed."},
      {.what = "varying where weighted", .y = texts({"a", "b", "b"}), .w = reals({1, 1, 0}), .error = ""},
  };
  for (const auto& c : cases) {
    fk::Frame df{{"y", c.y}};
    if (c.w) df.set_column("w", *c.w);
    EXPECT_EQ(refusal(fitted("y", c.w ? "w" : ""), df), c.error) << c.what;
  }
}

TEST_F(InputCheckTest, TheDroppedListLosesTheFirstWeightAndTargetNamesEvenWhenALaterCheckFails) {
  const fk::Frame df{{"y", reals({1, 2, 3})}, {"w", reals({1, 1, 1})}, {"id", reals({1, 2, 3})}};
  std::vector<std::string> ids{"y", "id", "w", "y", ""};
  EXPECT_EQ(refusal(fitted("y", "w"), df, ids), "");
  EXPECT_EQ(ids, (std::vector<std::string>{"id", "y", ""}));

  // A target missing from the rows is a test set, and the target against
  // the actual column still fails.
  ids = {"q", "id"};
  InputCheckArgs same = fitted("q");
  same.actual_col = "q";
  EXPECT_EQ(refusal(same, df, ids), "Error: Target column cannot be the same as prediction score column");
  EXPECT_EQ(ids, (std::vector<std::string>{"id"}));
}

// A role given as the empty name is a name; one not given names nothing.
// (A frame has no column named "": it names such a column itself.)
TEST_F(InputCheckTest, AnEmptyRoleNameIsANameAnAbsentOneIsNot) {
  const std::string same = "Error: Target column cannot be the same as prediction score column";
  const fk::Frame df{{"y", reals({1, 2, 3})}};
  const struct {
    const char* what;
    std::optional<std::string> weight;
    std::string target;
    std::optional<std::string> actual;
    std::vector<std::string> ids_after;
    std::string error;
  } cases[] = {
      // The dropped list loses the weight's name.
      {.what = "empty weight",
       .weight = "",
       .target = "y",
       .actual = std::nullopt,
       .ids_after = {"", "id"},
       .error = ""},
      {.what = "no weight",
       .weight = std::nullopt,
       .target = "y",
       .actual = std::nullopt,
       .ids_after = {"", "", "id"},
       .error = ""},
      // Two names, or two roles not given, are the same; a name and no role are not.
      {.what = "empty target and actual",
       .weight = std::nullopt,
       .target = "",
       .actual = "",
       .ids_after = {"", "id"},
       .error = same},
      {.what = "empty target, no actual",
       .weight = std::nullopt,
       .target = "",
       .actual = std::nullopt,
       .ids_after = {"", "id"},
       .error = ""},
  };
  for (const auto& c : cases) {
    InputCheckArgs a = fitted(c.target, c.weight);
    a.actual_col = c.actual;
    std::vector<std::string> ids{"", "", "id"};
    EXPECT_EQ(refusal(a, df, ids), c.error) << c.what;
    EXPECT_EQ(ids, c.ids_after) << c.what;
  }
}

TEST_F(InputCheckTest, AContinuousActualNeedsContinuousStandalonePredictions) {
  const std::string refused =
      "Detected a continuous variable for target actual with a non continuous prediction column. Cannot proceed";
  const struct {
    fk::Column p;
    bool standalone;
    std::string error;
  } cases[] = {
      {.p = ints(40, 30), .standalone = true, .error = refused},
      {.p = texts({"a", "b", "a", "b"}), .standalone = true, .error = refused},
      {.p = reals({0.1, 0.2, 0.3, 0.4}), .standalone = true, .error = ""},
      {.p = texts({"a", "b", "a", "b"}), .standalone = false, .error = ""},
  };
  for (const auto& c : cases) {
    InputCheckArgs a = fitted("p");
    a.standalone = c.standalone;
    a.actual_col = "a";
    std::vector<double> act;
    for (std::size_t i = 0; i < c.p.nrows(); ++i) act.push_back(static_cast<double>(i) + 0.5);
    EXPECT_EQ(refusal(a, fk::Frame{{"p", c.p}, {"a", reals(act)}}), c.error)
        << c.p.nrows() << " " << c.standalone;
  }
}

TEST_F(InputCheckTest, ARoleColumnTheRowsLackFailsTheFramesOwnLookup) {
  const fk::Frame df{{"y", reals({1.5, 2.5, 3.5})}};
  const struct {
    const char* what;
    std::string weight;
    bool standalone;
    std::string target;
    std::string actual;
  } cases[] = {
      {.what = "weight", .weight = "w", .standalone = false, .target = "y", .actual = ""},
      {.what = "prediction", .weight = "", .standalone = true, .target = "w", .actual = ""},
      {.what = "actual", .weight = "", .standalone = true, .target = "y", .actual = "w"},
  };
  for (const auto& c : cases) {
    InputCheckArgs a = fitted(c.target, c.weight);
    a.standalone = c.standalone;
    a.actual_col = c.actual;
    std::vector<std::string> ids;
    try {
      input_check(a, df, ids);
      ADD_FAILURE() << c.what << ": passed";
    } catch (const fk::KeyError& e) {
      EXPECT_STREQ(e.what(), "Column `w` does not exist in the Frame") << c.what;
    }
  }
}

}  // namespace
}  // namespace vennelcore::interpretation

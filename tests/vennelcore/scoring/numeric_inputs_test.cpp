// The scoring package's numeric inputs: a text that is no number, or a
// number beyond a float32 column's range, is refused naming the column, the
// value and the row, whether the rows came as CSV text (texts) or as a
// frame's numbers; and an input column named twice is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/scoring/numeric_inputs.h"

namespace vennelcore::scoring {
namespace {

namespace fk = framekit;

SchemaColumn input(std::string raw, std::string dtype) {
  SchemaColumn c;
  c.name = raw + "_in";
  c.raw_name = std::move(raw);
  c.dtype = std::move(dtype);
  return c;
}

std::string refusal(const std::vector<SchemaColumn>& inputs, const fk::Frame& X) {
  try {
    check_numeric_inputs(inputs, X, {"?"});
  } catch (const ValueError& e) {
    return e.what();
  }
  return "";
}

TEST(PackageNumericInputs, TextAndOutOfRangeNumbersAreRefusedNamingTheColumn) {
  const std::vector<SchemaColumn> f32{input("x", "float32")};
  auto texts = [](const std::vector<std::optional<std::string>>& t) {
    return fk::Frame({fk::Column::from_strings(t)}, {"x"});
  };
  auto numbers = [](std::vector<double> v) { return fk::Frame({fk::Column::from_vector(v)}, {"x"}); };
  struct Case {
    fk::Frame X;
    std::vector<SchemaColumn> inputs;
    std::string refused;  // empty: passes
  };
  const Case cases[] = {
      // Numbers, missing values in every form, blanks around a number.
      {texts({"1.5", " 2 ", "-3e2", "inf", std::nullopt, "", "?", "nan", "NaN", "-nan"}), f32, ""},
      {numbers({1.0, NAN, INFINITY, -3.4e38}), f32, ""},
      {texts({"1", "oops"}), f32, "the numeric input column 'x' holds 'oops' (row 1), which is no number"},
      {texts({"0x10"}), f32, "the numeric input column 'x' holds '0x10' (row 0), which is no number"},
      {texts({"1", "1e300"}), f32, "the numeric input column 'x' holds 1e+300 (row 1), beyond the range of float32"},
      {numbers({-1e39}), f32, "the numeric input column 'x' holds -1e+39 (row 0), beyond the range of float32"},
      // A float64 column holds what a double holds; text columns any text;
      // a column the frame lacks is not looked at here.
      {numbers({1e300}), {input("x", "float64")}, ""},
      {texts({"oops"}), {input("x", "object")}, ""},
      {numbers({1e300}), {input("y", "float32")}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.inputs, c.X), c.refused);
}

TEST(PackageNumericInputs, AnInputNamedTwiceIsRefused) {
  const std::vector<SchemaColumn> inputs{input("x", "float32")};
  EXPECT_NO_THROW(check_repeated_inputs(inputs, {"x", "y", "y"}));  // not an input
  // A column under its name in the data and under its training name is
  // named twice too: the scorer would take one of them without a word.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"x", "y", "x"}, "the frame names the input column 'x' more than once"},
      {{"x_in", "x_in"}, "the frame names the input column 'x_in' more than once"},
      {{"x_in", "y", "x"}, "the frame names the input column 'x' twice: as 'x' and as 'x_in'"},
  };
  for (const auto& [names, refused] : cases) {
    try {
      check_repeated_inputs(inputs, names);
      ADD_FAILURE() << refused;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), refused);
    }
  }
}

}  // namespace
}  // namespace vennelcore::scoring

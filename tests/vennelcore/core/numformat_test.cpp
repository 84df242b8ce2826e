// The report's number formats against the texts Python prints for the same
// floats (tests/tools/make_number_formats.py): grouping, rounding of exact
// ties and of values stored just beside a tie, non-finite values.
#include "vennelcore/core/numformat.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {
namespace {

nlohmann::json golden() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/core/number_formats.json");
  return nlohmann::json::parse(in);
}

TEST(NumberFormats, FloatsMatchPython) {
  // Held for the loop: a range over a member of a temporary outlives it.
  const nlohmann::json rows = golden();
  for (const auto& row : rows["floats"]) {
    const std::string text = row["x"];
    const double x = std::strtod(text.c_str(), nullptr);
    SCOPED_TRACE(text);
    EXPECT_EQ(format_thousands(Value(x)), row["thousands"]);
    EXPECT_EQ(format_fixed(x, 3), row["fixed3"]);
    EXPECT_EQ(format_fixed(x, 2), row["fixed2"]);
    EXPECT_EQ(format_fixed(x, 4, false), row["plain4"]);
    EXPECT_EQ(round_repr(x, 3), row["round3"]);
    EXPECT_EQ(round_repr(x, -1), row["round_neg1"]);
    EXPECT_EQ(py_float_repr(numpy_round(x, 4)), row["np4"]);
    EXPECT_EQ(format_percent0(x), row["pct0"]);
    EXPECT_EQ(format_decimal_sci2(x), row["sci2"]);
  }
}

TEST(NumberFormats, IntsMatchPython) {
  const nlohmann::json rows = golden();
  for (const auto& row : rows["ints"]) {
    const std::string text = row["x"];
    EXPECT_EQ(format_thousands(Value(static_cast<std::int64_t>(std::stoll(text)))), row["thousands"]) << text;
  }
  EXPECT_EQ(format_thousands(Value(true)), "1");
  EXPECT_THROW(format_thousands(Value("12")), ValueError);
  EXPECT_THROW(format_thousands(Value()), TypeError);
}

}  // namespace
}  // namespace vennelcore::core

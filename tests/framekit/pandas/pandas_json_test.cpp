// Series JSON text against pandas 1.5.3 (tests/tools/framekit/make_pandas_json_fixture.py).
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "framekit/pandas/pandas_json.h"
#include "test_paths.h"

namespace {

// Turns each pair of hex digits into one byte, so "612f" gives "a/". A lone last digit is ignored.
// In hex, a label may contain tabs or line breaks without upsetting the tab-separated lines.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(PandasJson, NumbersAndLabelsAreWrittenAsTheSeriesWriterWritesThem) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/framekit/pandas_series_json.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int numbers = 0, labels = 0;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string kind, given, want;
    std::getline(cells, kind, '\t');
    std::getline(cells, given, '\t');
    std::getline(cells, want, '\t');
    if (kind == "label") {
      EXPECT_EQ(framekit::pandas_json_string(from_hex(given)), want) << given;
      ++labels;
    } else {
      // The kind decides, not the text: for "nan" the second cell is not parsed, and any kind
      // other than "label" and "nan" is read as a number.
      const double x = kind == "nan" ? std::nan("") : std::strtod(given.c_str(), nullptr);
      EXPECT_EQ(framekit::pandas_json_number(x), want) << given;
      ++numbers;
    }
  }
  // These floors make a truncated or empty fixture fail, since the loop alone would pass without
  // comparing anything.
  EXPECT_GT(numbers, 800);
  EXPECT_GT(labels, 10);
  EXPECT_EQ(framekit::pandas_series_json({{"a/b", 0.25}, {"bias", std::nan("")}}), R"({"a\/b":0.25,"bias":null})");
}

}  // namespace

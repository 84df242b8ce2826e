/*
 * Pins the text numpy_ndarray_text produces from a flat list of values, a shape and an element
 * type, which follows NumPy's own array printing. A table covers small arrays, where one format is
 * fitted to all elements together, so a single value can change how its neighbours look. The
 * second test covers what depends on size: wrapping long rows, shortening large arrays and
 * refusing a shape that does not fit the values.
 */
#include "vennelcore/core/array_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace vennelcore::core {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table. The values are flat with the last axis running fastest, so {1, 2, 3, 4}
// with shape {2, 2} gives the rows 1 2 and 3 4. The expected text doubles as the failure label.
struct ArrayCase {
  std::vector<double> values;
  std::vector<std::size_t> shape;
  // Values are held as double whatever the array's type; this field tells the printer which type
  // they stand for, and so which digits to show.
  ArrayElements elements = ArrayElements::float64;
  std::string text;
};

TEST(NumpyArrayTextTest, ElementsRowsAndFormats) {
  // Exponents appear for the whole array when the largest magnitude reaches 1e8, the smallest
  // non-zero one is below 1e-4, or their ratio exceeds 1000. That is why {0.5, 600}, with a ratio
  // of 1200, is printed as 5.e-01 and 6.e+02. Otherwise fractions are padded on the right and
  // whole parts on the left, so that columns line up.
  const std::vector<ArrayCase> cases = {
      {.values = {0.25, 0.75}, .shape = {2}, .text = "[0.25 0.75]"},
      {.values = {1, 0}, .shape = {2}, .text = "[1. 0.]"},
      {.values = {0.25, 0.5}, .shape = {2}, .text = "[0.25 0.5 ]"},
      {.values = {-1.5, 10}, .shape = {2}, .text = "[-1.5 10. ]"},
      {.values = {1.0 / 3}, .shape = {1}, .text = "[0.33333333]"},
      {.values = {1, 2, 3, 4}, .shape = {2, 2}, .text = "[[1. 2.]\n [3. 4.]]"},
      {.values = {1, 2, 3, 4}, .shape = {2, 1, 2}, .text = "[[[1. 2.]]\n\n [[3. 4.]]]"},
      {.values = {1e-5, 1}, .shape = {2}, .text = "[1.e-05 1.e+00]"},
      {.values = {1.5e-5, 1}, .shape = {2}, .text = "[1.5e-05 1.0e+00]"},
      {.values = {1e8, 0}, .shape = {2}, .text = "[1.e+08 0.e+00]"},
      {.values = {0.5, 600}, .shape = {2}, .text = "[5.e-01 6.e+02]"},
      {.values = {kNan, 1.5}, .shape = {2}, .text = "[nan 1.5]"},
      {.values = {-kInf, 1}, .shape = {2}, .text = "[-inf   1.]"},
      {.values = {kNan, kNan}, .shape = {2}, .text = "[nan nan]"},
      {.values = {1, 10}, .shape = {2}, .elements = ArrayElements::integer, .text = "[ 1 10]"},
      {.values = {-3, 7}, .shape = {2}, .elements = ArrayElements::integer, .text = "[-3  7]"},
      // A float's own shortest digits, not those of the double it widens to.
      {.values = {static_cast<double>(0.3f)},
       .shape = {1},
       .elements = ArrayElements::float32,
       .text = "[0.3]"},
      {.values = {static_cast<double>(0.3f)}, .shape = {1}, .text = "[0.30000001]"},
      {.values = {}, .shape = {0}, .text = "[]"},
      {.values = {}, .shape = {0, 3}, .text = "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(numpy_ndarray_text(c.values, c.shape, c.elements), c.text) << c.text;
}

TEST(NumpyArrayTextTest, LongRowsWrapAndLargeArraysAreSummarised) {
  std::vector<double> v(30);
  std::iota(v.begin(), v.end(), 0.0);
  // Lines hold at most 75 characters. The bracket, 18 elements of three characters and the 17
  // blanks between them make 72; another blank and element would make 76, so 18. moves to the next
  // line, indented by one to stand under the first element.
  EXPECT_EQ(numpy_ndarray_text(v, std::vector<std::size_t>{30}, ArrayElements::float64),
            "[ 0.  1.  2.  3.  4.  5.  6.  7.  8.  9. 10. 11. 12. 13. 14. 15. 16. 17.\n"
            " 18. 19. 20. 21. 22. 23. 24. 25. 26. 27. 28. 29.]");

  // Above 1000 elements the format is fitted on the shown ones alone.
  std::vector<double> big(1001);
  std::iota(big.begin(), big.end(), 0.0);
  // Index 500 is outside the three elements shown at each end. The width therefore comes from
  // 1000, four characters, and not from the ten digits of this value.
  big[500] = 1e9;
  EXPECT_EQ(numpy_ndarray_text(big, std::vector<std::size_t>{1001}, ArrayElements::integer),
            "[   0    1    2 ...  998  999 1000]");
  // The limit applies to the total, here 2002, but only an axis too long to show is shortened:
  // three rows remain at each end, and the axis of length 2 stays whole.
  EXPECT_EQ(numpy_ndarray_text(std::vector<double>(2002, 0.0), std::vector<std::size_t>{1001, 2},
                               ArrayElements::float64),
            "[[0. 0.]\n [0. 0.]\n [0. 0.]\n ...\n [0. 0.]\n [0. 0.]\n [0. 0.]]");
  // 1000 elements are all shown.
  EXPECT_EQ(numpy_ndarray_text(std::vector<double>(1000, 1.0), std::vector<std::size_t>{1000},
                               ArrayElements::float64)
                .find("..."),
            std::string::npos);

  // The shape must account for exactly the values given; here it asks for 4 and there are 30.
  EXPECT_THROW(numpy_ndarray_text(v, std::vector<std::size_t>{2, 2}, ArrayElements::float64),
               std::invalid_argument);
}

}  // namespace
}  // namespace vennelcore::core

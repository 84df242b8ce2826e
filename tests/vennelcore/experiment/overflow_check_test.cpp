// The cumulative-sum overflow check: NumPy's decisions on wrapping int64 sums
// and on float sums that land within rounding of the largest finite value,
// the cases where the rule is widened (a type's minimum, no finite value),
// and the frame-level search with its pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "framekit/frame/frame.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/diagnostics/datacheck.h"

namespace vennelcore::experiment {
namespace {

namespace fk = framekit;

template <class T>
bool check(std::initializer_list<T> v) {
  return cumsum_overflow(std::span<const T>(v.begin(), v.size()));
}

TEST(OverflowCheck, AgreesWithNumpyOnItsCases) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/diagnostics/overflow_cases.json");
  ASSERT_TRUE(in) << "missing fixture";
  const auto cases = nlohmann::json::parse(in);
  ASSERT_GT(cases.size(), 20u);
  for (const auto& c : cases) {
    const std::string dtype = c["dtype"];
    bool got = false;
    if (dtype == "int64" || dtype == "int32") {
      std::vector<std::int64_t> v;
      for (const auto& x : c["values"]) v.push_back(x.get<std::int64_t>());
      if (dtype == "int64") {
        got = cumsum_overflow(std::span<const std::int64_t>(v));
      } else {
        const std::vector<std::int32_t> w(v.begin(), v.end());
        got = cumsum_overflow(std::span<const std::int32_t>(w));
        // The same values as a frame column.
        EXPECT_EQ(cumsum_overflow(fk::Column::from_vector(w)), c["threatened"].get<bool>()) << c["name"];
      }
    } else {
      std::vector<double> v;
      for (const auto& x : c["values"]) v.push_back(std::strtod(x.get<std::string>().c_str(), nullptr));
      if (dtype == "float64") {
        got = cumsum_overflow(std::span<const double>(v));
        EXPECT_EQ(cumsum_overflow(fk::Column::from_vector(v)), c["threatened"].get<bool>()) << c["name"];
      } else {
        const std::vector<float> w(v.begin(), v.end());
        got = cumsum_overflow(std::span<const float>(w));
      }
    }
    EXPECT_EQ(got, c["threatened"].get<bool>()) << c["name"];
  }
}

TEST(OverflowCheck, TypesThatCannotOverflowAndWidenedCases) {
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(check<std::uint64_t>({1ull << 63, 1ull << 63}));  // wraps to 0, never negative
  EXPECT_FALSE(check<bool>({true, true, true}));
  EXPECT_FALSE(check<double>({5.0}));
  // A minimum has no absolute value in its type: threatened, alone or not.
  EXPECT_TRUE(check<std::int64_t>({i64min, 1ll << 62, 1ll << 62}));
  EXPECT_TRUE(check<std::int8_t>({-128}));
  // Nothing finite to sum.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(check<double>({nan, inf, -inf}));
  EXPECT_FALSE(check<double>({}));
  // In a frame the minimum is the missing value, and missing values are dropped.
  EXPECT_FALSE(cumsum_overflow(fk::Column::from_vector(std::vector<std::int64_t>{i64min, 1ll << 62})));
}

TEST(OverflowCheck, FrameSearchInColumnOrderWhateverTheJobs) {
  const std::vector<std::int64_t> big{1ll << 62, 1ll << 62};
  const std::vector<std::int64_t> small{1, 2};
  fk::Frame df{{"a", fk::Column::from_vector(small)},
               {"b", fk::Column::from_vector(big)},
               {"text", fk::Column::from_strings({"x", "y"})},
               {"c", fk::Column::from_vector(std::vector<double>{1.0, 2.0})},
               {"d", fk::Column::from_vector(std::vector<double>{1e308, 1e308})}};
  const fk::Frame before = df;
  for (const std::int64_t jobs : {1, 2, 8}) {
    const auto got = find_overflow_threatened_columns(df, jobs);
    ASSERT_TRUE(got.has_value()) << jobs;
    EXPECT_EQ(*got, (std::vector<std::string>{"b", "d"})) << jobs;
    EXPECT_TRUE(is_overflow_threatened(df, jobs));
  }
  EXPECT_TRUE(df.equals(before));
  EXPECT_THROW(find_overflow_threatened_columns(df, 0), ValueError);

  // Nothing threatened is none, never an empty list.
  const fk::Frame calm{{"a", fk::Column::from_vector(small)}};
  EXPECT_FALSE(find_overflow_threatened_columns(calm).has_value());
  EXPECT_FALSE(is_overflow_threatened(calm, 4));
  // Nothing to examine: none, whatever n_jobs holds.
  const fk::Frame text{{"t", fk::Column::from_strings({"x"})}};
  EXPECT_FALSE(find_overflow_threatened_columns(text, 0).has_value());
  EXPECT_FALSE(find_overflow_threatened_columns(fk::Frame{}, 0).has_value());
  EXPECT_FALSE(find_overflow_threatened_columns(calm.head(0), 0).has_value());
}

}  // namespace
}  // namespace vennelcore::experiment

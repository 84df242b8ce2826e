// The comparison of the vexo pipeline's predictions with the package's: the
// binary complement, shapes, names in order, values within tolerances. The
// whole checks on a real experiment are in test_run_package_test.cpp.
#include <gtest/gtest.h>

#include <cmath>

#include "framekit/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/scoring/prediction_checks.h"

namespace vennelcore::scoring {
namespace {

namespace fk = framekit;

fk::Frame table(const std::vector<std::string>& names, const std::vector<std::vector<double>>& cols) {
  std::vector<fk::Column> c;
  for (const auto& v : cols) c.push_back(fk::Column::from_vector(v));
  return fk::Frame(std::move(c), names);
}

TEST(VexoComparison, ChecksInTheirOrder) {
  const auto both = std::vector<std::string>{"y.0", "y.1"};
  const std::optional<std::vector<std::string>> two = std::vector<std::string>{"0", "1"};
  struct Case {
    const char* what;
    fk::Frame package, vexo;
    std::optional<std::vector<std::string>> labels;
    const char* kind;  // "" passes
    const char* message_start;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"complementary", table(both, {{0.3, 0.3}, {0.7, 0.7}}), table(both, {{0.3, 0.3}, {0.7, 0.7}}), two, "", ""},
      {"not complementary, whatever the package has", table(both, {{0.3}, {0.6}}), table(both, {{0.3}, {0.6}}), two,
       "AssertionError", "expected binary probabilities"},
      {"a missing probability", table(both, {{0.3}, {0.7}}), table(both, {{nan}, {0.7}}), two, "AssertionError",
       "expected binary probabilities"},
      {"one vexo column", table({"y"}, {{0.3}}), table({"y"}, {{0.3}}), two, "IndexError", "the VEXO predictions"},
      {"no binary check for one label", table({"y"}, {{0.3}}), table({"y"}, {{0.3}}),
       std::vector<std::string>{"1"}, "", ""},
      {"rows and names differ: shapes only", table({"a", "b"}, {{1, 2}, {1, 2}}),
       table({"c", "d"}, {{1, 2, 3}, {1, 2, 3}}), std::nullopt, "AssertionError",
       "shapes differ: (2, 2) vs (3, 2)"},
      {"names in another order", table({"y.1", "y.0"}, {{0.5}, {0.5}}), table(both, {{0.5}, {0.5}}), two,
       "AssertionError", "column names differ: ['y.1', 'y.0'] vs ['y.0', 'y.1']"},
      {"within atol + rtol * |v|", table({"y"}, {{0.5014, nan}}), table({"y"}, {{0.5, nan}}), std::nullopt, "", ""},
      {"beyond it", table({"y"}, {{0.5016}}), table({"y"}, {{0.5}}), std::nullopt, "AssertionError",
       "Predictions mismatch between Python and VEXO scoring packages!"},
      {"missing in one file only", table({"y"}, {{nan}}), table({"y"}, {{0.5}}), std::nullopt, "AssertionError",
       "Predictions mismatch between Python and VEXO scoring packages!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!*c.kind) {
      EXPECT_NO_THROW(compare_vexo_predictions(c.package, c.vexo, c.labels, 0.001, 0.001));
      continue;
    }
    try {
      compare_vexo_predictions(c.package, c.vexo, c.labels, 0.001, 0.001);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0U) << e.what();
    }
  }
}

}  // namespace
}  // namespace vennelcore::scoring

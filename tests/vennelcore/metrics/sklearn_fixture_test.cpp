// Every scorer against the reference values in
// tests/data/metrics/sklearn_reference.json (made by
// tests/tools/metrics/make_metric_fixtures.py), in both working precisions.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "vennelcore/metrics/metrics_test_util.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/metrics/working.h"
#include "test_paths.h"

namespace vennelcore::metrics {
namespace {

using namespace testing;
using framekit::DType;

// Opens and parses the JSON again on each call, so the tests share no document. A file that cannot
// be opened leaves nothing to parse, and the parser throws, which fails the test.
nlohmann::json load() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/metrics/sklearn_reference.json");
  return nlohmann::json::parse(in);
}

std::vector<double> numbers(const nlohmann::json& j) {
  return j.get<std::vector<double>>();
}

void check_group(const nlohmann::json& cases, const std::vector<std::string>& keys, DType precision) {
  // Lives until the function returns, so the arrays are built and the scorers run inside the same
  // scope.
  ScopedDtypeGlobal scope(precision);
  // float32 rounds the inputs: agreement within float32 tolerance only.
  const double rtol = precision == DType::float32 ? 2e-5 : 1e-10;
  for (const auto& c : cases) {
    const NdArray actual = vec(numbers(c["actual"]));
    // A case without "cols" has one prediction per row and becomes a vector. With more than one
    // column, the flat list goes to mat along with the column count.
    const size_t cols = c.contains("cols") ? c["cols"].get<size_t>() : 1;
    const NdArray predicted = cols > 1 ? mat(numbers(c["predicted"]), cols) : vec(numbers(c["predicted"]));
    // The "weights" key must be present in each case, with null meaning unweighted, because
    // operator[] on a const JSON object does not tolerate a missing key.
    const bool weighted = !c["weights"].is_null();
    const NdArray w = weighted ? vec(numbers(c["weights"])) : NdArray();
    for (const std::string& key : keys) {
      // Cases may carry values for only some scorers. This skip is silent, so
      // expect_every_key_has_values separately catches a key that no case covers.
      if (!c.contains(key)) continue;
      SCOPED_TRACE(c["name"].get<std::string>() + " " + key);
      const double want = c[key].get<double>();
      // The coefficient of determination is a module function outside the catalogue.
      const ScorerFn f = key == "R2_LEGACY" ? &def_r2_legacy : scorer_entry(key).score_f;
      const double got = f(actual, predicted, weighted ? &w : nullptr, nullptr);
      // The tolerance is relative above magnitude 1 and absolute below it. In float32, a reference
      // of 250 allows 0.005, while 0.02 still allows 2e-5.
      EXPECT_NEAR(got, want, rtol * std::max(1.0, std::fabs(want)));
    }
  }
}

class SklearnFixture : public ::testing::TestWithParam<DType> {};

// Every catalogue key that serves the group's problem type, so a scorer added
// to the catalogue without reference values fails here.
std::vector<std::string> keys_for(bool ScorerEntry::*flag) {
  std::vector<std::string> keys;
  // The flag is a pointer to a bool member, so one loop serves all three problem types.
  for (const ScorerEntry& e : available_scorers())
    if (e.*flag) keys.emplace_back(e.key);
  return keys;
}

// One case holding the key is enough. EXPECT rather than ASSERT lets a single run report every
// uncovered key.
void expect_every_key_has_values(const nlohmann::json& cases, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    bool found = false;
    for (const auto& c : cases) found = found || c.contains(key);
    EXPECT_TRUE(found) << key << " has no reference value";
  }
}

TEST_P(SklearnFixture, RegressionScorers) {
  const auto doc = load();
  std::vector<std::string> keys = keys_for(&ScorerEntry::for_regression);
  expect_every_key_has_values(doc["regression"], keys);
  // Added after the coverage check, which therefore covers catalogue keys only; check_group maps
  // this name to def_r2_legacy.
  keys.push_back("R2_LEGACY");
  check_group(doc["regression"], keys, GetParam());
}

TEST_P(SklearnFixture, BinaryScorers) {
  const auto doc = load();
  const std::vector<std::string> keys = keys_for(&ScorerEntry::for_binomial);
  expect_every_key_has_values(doc["binary"], keys);
  check_group(doc["binary"], keys, GetParam());
}

TEST_P(SklearnFixture, MulticlassScorers) {
  const auto doc = load();
  const std::vector<std::string> keys = keys_for(&ScorerEntry::for_multiclass);
  expect_every_key_has_values(doc["multiclass"], keys);
  check_group(doc["multiclass"], keys, GetParam());
}

// Runs each test once per precision, passed through GetParam() to check_group.
INSTANTIATE_TEST_SUITE_P(Precisions, SklearnFixture, ::testing::Values(DType::float64, DType::float32));

}  // namespace
}  // namespace vennelcore::metrics

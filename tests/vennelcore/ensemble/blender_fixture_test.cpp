// The blender's weights and its final line against a reference fit of the
// same search on seeded out-of-fold matrices.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/ensemble/blend_test_util.h"
#include "vennelcore/ensemble/blend/blender_ex.h"

namespace vennelcore::ensemble::test {
namespace {

using framekit::NdArray;

// Each JSON case carries its own matrices, blender settings, expected weights and expected log
// lines. fit_case turns one case into a fitted blender and returns its weights, so the two tests
// differ only in what they compare those weights with. The file is parsed on the first call and
// kept for the rest of the process. Settings, the log sink and the process generator are shared
// between cases, so each case has to set or clear what it depends on.
const nlohmann::json& fixture() {
  static const nlohmann::json f = [] {
    std::ifstream in(VENNEL_TEST_DATA_DIR "/ensemble/blender.json");
    return nlohmann::json::parse(in);
  }();
  return f;
}

// Values are laid out row by row and the width comes from the last row, so all rows must have the
// same length. For example, [[1,2],[3,4],[5,6]] becomes six values shaped 3 by 2, and no rows give
// a 0 by 0 array.
NdArray rows_of(const nlohmann::json& rows) {
  std::vector<double> v;
  std::size_t cols = 0;
  for (const auto& r : rows) {
    cols = r.size();
    for (const auto& x : r) v.push_back(x.get<double>());
  }
  return NdArray::from_vector(v, rows.size(), cols);
}

class BlenderFixture : public BlendTest {
 protected:
  // Fits the case's blender with `n_jobs` threads; the weights it settles.
  std::vector<double> fit_case(const nlohmann::json& c, std::int64_t n_jobs) {
    set("statistical_threshold_data_size_large", Value(c.at("threshold").get<double>()));
    // The process generator keeps its state between fits, so a case with a seed restarts it here.
    // Two fits of that case then draw the same numbers, whatever ran before.
    if (c.contains("numpy_seed")) core::process_rng().seed(c.at("numpy_seed").get<std::int64_t>());
    const bool classification = c.at("kind") != "regression";
    const auto k = c.at("num_classes").get<std::int64_t>();
    std::optional<std::vector<std::int64_t>> labels;
    // Three classes give the labels 0, 1 and 2; a regression leaves the optional unset.
    if (classification) {
      labels.emplace();
      for (std::int64_t i = 0; i < k; ++i) labels->push_back(i);
    }
    LinearBlenderEx b({.num_classes = k,
                       .score_f = BlendScorer::from_key(c.at("scorer").get<std::string>()),
                       .maximize = c.at("scorer") == "R2",
                       .classification = classification,
                       .labels = labels,
                       .precision = c.at("precision").get<double>(),
                       .repeats = c.at("repeats").get<std::int64_t>(),
                       .seed = c.at("seed").get<std::int64_t>(),
                       .n_jobs = n_jobs,
                       .optimizer = c.at("optimizer").get<std::string>()});
    const NdArray X = rows_of(c.at("X"));
    const NdArray y = NdArray::from_vector(c.at("y").get<std::vector<double>>());
    std::optional<NdArray> w;
    // fit takes the weights by pointer, so the array is held in a local that outlives the call; a
    // JSON null becomes a null pointer.
    if (!c.at("sample_weight").is_null())
      w = NdArray::from_vector(c.at("sample_weight").get<std::vector<double>>());
    b.fit(X, y, w ? &*w : nullptr, {.logger = logger()});
    return *b.weights;
  }
};

TEST_F(BlenderFixture, WeightsAndLinesMatchTheReference) {
  for (const auto& c : fixture().at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    // The sink gathers records across the loop, and without this a case would also be compared
    // with the lines of the cases before it.
    sink_->records.clear();
    const std::vector<double> got = fit_case(c, 1);
    const auto want = c.at("expected_weights").get<std::vector<double>>();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
    EXPECT_EQ(lines_at(logging::log_levels::INFO), c.at("expected_lines").get<std::vector<std::string>>());
  }
}

// Results are read in submission order, so the thread count never changes
// which search wins.
TEST_F(BlenderFixture, OneAndEightThreadsSettleTheSameWeights) {
  for (const auto& c : fixture().at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    // Exact equality of doubles, with no tolerance: a sum taken in another order could already
    // fail here.
    EXPECT_EQ(fit_case(c, 1), fit_case(c, 8));
  }
}

}  // namespace
}  // namespace vennelcore::ensemble::test

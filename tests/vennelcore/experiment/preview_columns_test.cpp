#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/experiment/driver/preview_task.h"

namespace vennelcore::experiment {
namespace {

framekit::Column counting(std::int64_t rows, std::int64_t values) {
  std::vector<double> v;
  for (std::int64_t i = 0; i < rows; ++i) v.push_back(static_cast<double>(i % values));
  return framekit::Column::from_vector(v);
}

// The target is left out; a text column counts as categorical; a column's
// bins stop at the histogram's; NA is no value of its own.
TEST(PreviewColumns, KindsAndBinsOfTheFeatures) {
  std::vector<std::optional<std::string>> levels;
  for (int i = 0; i < 600; ++i)
    levels.push_back(i % 7 == 0 ? std::nullopt : std::optional(std::to_string(i % 3)));
  const framekit::Frame frame{{"many", counting(600, 600)},
                              {"few", counting(600, 4)},
                              {"level", framekit::Column::from_strings(levels)},
                              {"target", counting(600, 600)}};
  const evolution::PreviewColumns c = preview_columns(frame, "target");
  EXPECT_EQ(c.categorical, 1);
  EXPECT_DOUBLE_EQ(c.mean_bins, (evolution::kHistogramBins + 4 + 3) / 3.0);
  // The whole frame when the target is no column of it.
  EXPECT_DOUBLE_EQ(preview_columns(frame, "none").mean_bins, (2.0 * evolution::kHistogramBins + 4 + 3) / 4.0);
  EXPECT_EQ(preview_columns(framekit::Frame{{"target", counting(10, 2)}}, "target").mean_bins, 0);
}

// Past 20,000 rows the values are counted on rows spread over the frame: a
// column whose values repeat with the period a fixed stride would fall on
// keeps them all.
TEST(PreviewColumns, LongFramesCountRowsSpreadOverTheFrame) {
  const framekit::Frame frame{{"cycle", counting(100'003, 5)}, {"few", counting(100'003, 2)}};
  const evolution::PreviewColumns c = preview_columns(frame, "target");
  EXPECT_EQ(c.categorical, 0);
  EXPECT_DOUBLE_EQ(c.mean_bins, 3.5);
}

// The columns' facts travel with the preview's task; a map without them
// leaves them unknown.
TEST(PreviewColumns, TravelWithThePreviewsFacts) {
  PreviewFacts f;
  f.train_shape = {1000, 12};
  f.columns = {.categorical = 3, .mean_bins = 41.5};
  const PreviewFacts back = decode_preview_facts(encode_preview_facts(f));
  EXPECT_EQ(back.columns.categorical, 3);
  EXPECT_EQ(back.columns.mean_bins, 41.5);
  Value kwargs = encode_preview_facts(f);
  ValueMap& m = kwargs.as_dict();
  ValueMap without;
  for (const auto& [k, v] : m)
    if (k.as_string() != "categorical_columns" && k.as_string() != "mean_column_bins") without.set(k, v);
  const PreviewFacts old = decode_preview_facts(Value(without));
  EXPECT_EQ(old.columns.categorical, 0);
  EXPECT_EQ(old.columns.mean_bins, 0);
  EXPECT_EQ(old.train_shape, f.train_shape);
}

}  // namespace
}  // namespace vennelcore::experiment

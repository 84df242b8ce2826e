/*
 * Checks that FilterTransformer passes the selected columns through in the order they were given,
 * casting them to the working precision. A small frame of mixed types is fitted first; the
 * transformer is then stored, reloaded and run under other precision settings, so the reloaded
 * copy must follow the setting in force at the call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framekit/ops/groupby.h"
#include "vennelcore/config/config.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::transformers {
namespace {

using framekit::SType;
using namespace testing;

Frame numbers() {
  return Frame({ints({20200101, 20200315}), Column::from_scalars({Scalar(true), Scalar(false)}), ints({3, 4}),
                texts({"u", "v"}), reals({0.5, 1.5})},
               {"day", "flag", "age", "name", "score"});
}

TEST_F(TransformersTest, FilterPassesColumnsInGeneOrderAtTheEnginePrecision) {
  const Frame X = numbers();
  // The drop entry has a number before the column name: "3_age" takes age out of the frame and the
  // descriptions, while output_feature_names() still lists all four.
  FilterTransformer t({"score", "age", "flag", "day"}, {"3_age"});
  const Frame out = t.fit_transform(X, reals({1, 2}), {{core::Value("k"), core::Value(1)}});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"score", "flag", "day"}));
  // The packaged precision is float32.
  EXPECT_EQ(out.stypes(), (std::vector<SType>{SType::float32, SType::float32, SType::int64}));
  // Booleans become numbers in the cast, true 1.0 and false 0.0.
  EXPECT_EQ(values(out, "flag"), (std::vector<Scalar>{1.0, 0.0}));
  EXPECT_EQ(t.output_feature_names(), (std::vector<std::string>{"score", "age", "flag", "day"}));
  EXPECT_EQ(t.feature_desc(),
            (std::vector<std::string>{"score (original)", "flag (original)", "day (original)"}));
  EXPECT_TRUE(X.equals(numbers()));

  // The setting is read at every call; a value that names no width means
  // the width fixed at start-up (float32 here).
  const auto loaded = round_trip(std::make_shared<FilterTransformer>(t));
  // Only score and flag follow the setting; day stays int64 at either width.
  const std::vector<SType> wide = {SType::float64, SType::float64, SType::int64};
  config::config().set("transformer_precision", core::Value("float64"));
  EXPECT_EQ(loaded->transform(X).stypes(), wide);
  config::config().set("transformer_precision", core::Value("auto"));
  EXPECT_EQ(loaded->transform(X).stypes(), out.stypes());
}

}  // namespace
}  // namespace vennelcore::transformers

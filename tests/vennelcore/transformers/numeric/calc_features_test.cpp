/*
 * Checks a transformer that adds columns computed by named functions. The functions are put in a
 * registry first, and the transformer's state refers to them by name, so registration has to come
 * before the transform that uses them. Entries run in list order on a growing frame, which lets a
 * later function read an earlier result. Building through the catalogue is refused, so the
 * instances here come from stored state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/calc_features.h"

namespace vennelcore::transformers {
namespace {

namespace calc_features_test {

using namespace testing;

// The cast lets an integer column be read as doubles too, and the values are copied out before
// adding, so the source column keeps its own.
Column plus(const Column& a, double d) {
  const Column f = a.cast(framekit::SType::float64);
  std::vector<double> out(f.span<double>().begin(), f.span<double>().end());
  for (double& v : out) v += d;
  return Column::from_vector(out);
}

TEST_F(TransformersTest, CalculatedColumnsAreRefusedAtConstructionAndComputedInOrder) {
  try {
    make_transformer("CalcFeaturesTransformer", {{core::Value("new_features_dict"), core::Value::dict()}});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.kind(), "Exception");
    EXPECT_EQ(e.message(), "unsupported");
  }
  EXPECT_THROW(make_transformer("CalcFeaturesTransformer", {}), TypeError);

  register_calc_feature("a_plus_1", [](const Frame& f) { return plus(f.column("a"), 1); });
  register_calc_feature("b_plus_10", [](const Frame& f) { return plus(f.column("b"), 10); });
  // b reads the column the first function made; a replaces the input column.
  const auto t = CalcFeaturesTransformer::from_state(
      {{"b", "a_plus_1"}, {"c", "b_plus_10"}, {"a", "b_plus_10"}}, true, {"9_c"});
  const Frame X({reals({1, 2}), reals({5, 5})}, {"a", "z"});
  EXPECT_THROW(t->input_feature_names(), AttributeError);
  const Frame out = t->fit_transform(X);
  // With a = {1, 2}, b becomes {2, 3}, then c and the new a both become b + 10 = {12, 13}. The
  // replaced a keeps its first place, and "9_c" removes c from the frame though the name lists
  // below still hold it.
  EXPECT_EQ(out.names(), (std::vector<std::string>{"a", "z", "b"}));
  EXPECT_EQ(values(out, "a"), (std::vector<Scalar>{12.0, 13.0}));
  EXPECT_EQ(t->output_feature_names(), (std::vector<std::string>{"a", "z", "b", "c"}));
  EXPECT_EQ(t->input_feature_names(), (std::vector<std::string>{"a", "z", "b", "c"}));
  EXPECT_EQ(values(X, "a"), (std::vector<Scalar>{1.0, 2.0}));

  const auto only = CalcFeaturesTransformer::from_state({{"b", "a_plus_1"}}, false, {});
  EXPECT_EQ(only->transform(X).names(), std::vector<std::string>{"b"});
  EXPECT_TRUE(round_trip(only)->transform(X).equals(only->transform(X)));
  // Every computed column pruned, or none to compute: the rows stay.
  const auto pruned = CalcFeaturesTransformer::from_state({{"b", "a_plus_1"}}, false, {"9_b"});
  EXPECT_EQ(pruned->transform(X).shape(), (std::pair<size_t, size_t>{2, 0}));
  // With nothing to compute, the flag true passes a and z through, and the drop list then removes
  // both.
  const auto all_pruned = CalcFeaturesTransformer::from_state({}, true, {"9_a", "9_z"});
  EXPECT_EQ(all_pruned->transform(X).shape(), (std::pair<size_t, size_t>{2, 0}));
}

}  // namespace calc_features_test

}  // namespace
}  // namespace vennelcore::transformers

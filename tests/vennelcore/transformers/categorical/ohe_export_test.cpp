// The one-hot encoder of binned categories in the scoring pipeline: the
// runtime on its export equals transform, for categories of every column
// type (their text forms must match fitting's), missing values, unseen keys,
// several key columns and pruned outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/ohe.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace ohe_export_test {

using namespace testing;

::testing::AssertionResult agrees(OHETransformer& t, const Frame& score) {
  const Frame want = t.transform(score);
  return vexo::check_export(static_cast<const vexo::VexoExporter&>(t), score, want);
}

TEST_F(TransformersTest, OneHotExportAgreesForEveryCategoryType) {
  struct Case {
    const char* what;
    Column train, score;
  };
  const Scalar na = Scalar::na();
  const std::vector<Case> cases = {
      {"text with missing", scalars({"blue", "green", "red", na, "red"}),
       scalars({"red", "blue", "purple", na, ""})},
      {"int", ints({3, 7, 7, -1}), ints({7, 3, 4, -1})},
      {"float", reals({3, 0.1, 2.5, NAN}), reals({3, 0.1, 1e20, NAN})},
      {"float32", Column::from_vector(std::vector<float>{0.1f, 2.5f, 1e-7f}),
       Column::from_vector(std::vector<float>{0.1f, 1e-7f, 3.0f})},
      {"bool", Column::from_scalars({true, false, true}),
       Column::from_scalars({false, true, na}, framekit::SType::bool8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OHETransformer t({"c"}, 20);
    t.fit_transform(Frame({c.train}, {"c"}), reals({}));
    EXPECT_TRUE(agrees(t, Frame({c.score}, {"c"})));
  }
}

TEST_F(TransformersTest, OneHotExportOfSeveralColumnsWithPruning) {
  const Frame train({texts({"a", "a", "b", "b"}), ints({1, 2, 1, 1}), reals({0, 0, 0, 0})},
                    {"k", "n", "other"});
  // The second output is pruned; the columns come in another order than the fit's.
  OHETransformer t({"n", "k"}, 20, "lexical", false, {"3_OHE:k:n.1"});
  t.fit_transform(train, reals({}));
  const Frame score({reals({5, 5, 5, 5}), ints({2, 1, 2, 1}), texts({"a", "a", "b", "c"})},
                    {"other", "n", "k"});
  EXPECT_TRUE(agrees(t, score));  // (b, 2) was never seen together: all zeros

  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("n", "int64"), vexo::VexoColumn("k", "str")};
  const vexo::VexoFrame out = t.write_to_vexo(w, in);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"OHE:k:n.0", "OHE:k:n.2"}));
  // k's text needs no cast: n's cast, two fills, the bin lookup, the one-hot
  // lookup (the bin column is already an integer), two float casts.
  std::vector<std::string> ops;
  for (const auto& op : w.ops()) ops.push_back(std::string(op->class_name()));
  EXPECT_EQ(ops, (std::vector<std::string>{"VqT_AsType", "VqT_FillNa", "VqT_FillNa", "VqT_Map", "VqT_Map",
                                           "VqT_AsType", "VqT_AsType"}));

  // Every output pruned: nothing is left to cast.
  OHETransformer all({"k"}, 20, "lexical", false, {"1_OHE:k.0", "1_OHE:k.1"});
  all.fit_transform(train, reals({}));
  vexo::VexoWriter w2;
  EXPECT_TRUE(all.write_to_vexo(w2, in).empty());
  EXPECT_EQ(w2.ops().size(), 3u);  // the fill and the two lookups
}

TEST_F(TransformersTest, OneHotExportNeedsTheFitAndItsOutputNames) {
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("c", "str")};
  // Unfitted: no lookup table ('mapping'), in the export and in transform;
  // transform reads its input columns first, the export fails after the fill.
  try {
    OHETransformer({"c"}).write_to_vexo(w, in);
    FAIL() << "no error";
  } catch (const AttributeError& e) {
    EXPECT_EQ(e.message(), "'OHETransformer' object has no attribute 'mapping'");
  }
  std::vector<std::string> ops;
  for (const auto& op : w.ops()) ops.push_back(std::string(op->class_name()));
  EXPECT_EQ(ops, (std::vector<std::string>{"VqT_FillNa"}));
  EXPECT_THROW(OHETransformer({"c"}).transform(Frame({texts({"x"})}, {"c"})), AttributeError);
  EXPECT_THROW(OHETransformer({"c"}).transform(Frame({texts({"x"})}, {"d"})), framekit::KeyError);
  OHETransformer t({"c"});
  EXPECT_THROW(t.fit(Frame({texts({"x", "y"})}, {"c"})), TypeError);  // no target
  t.fit(Frame({texts({"x", "y"})}, {"c"}), reals({}));
  // Fitted without a transform: no output names, after the two lookups.
  vexo::VexoWriter w2;
  EXPECT_THROW(t.write_to_vexo(w2, in), AttributeError);
  ops.clear();
  for (const auto& op : w2.ops()) ops.push_back(std::string(op->class_name()));
  EXPECT_EQ(ops, (std::vector<std::string>{"VqT_FillNa", "VqT_Map", "VqT_Map"}));
}

}  // namespace ohe_export_test

}  // namespace
}  // namespace vennelcore::transformers

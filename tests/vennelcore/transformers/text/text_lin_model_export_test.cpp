// The text linear-model transformer in the scoring pipeline: the runtime on
// its nested pipeline equals transform, for two classes, three classes and
// regression, on text columns with missing cells and on numeric columns.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_lin_model.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using testing::TransformersTest;
using Texts = std::vector<std::optional<std::string>>;

const char* const kWords[] = {"great film loved it", "dull plot poor acting", "fine cast", "awful boring"};

TEST_F(TransformersTest, TextLinearModelExportAgreesWithTheRuntime) {
  Texts text;
  std::vector<double> numbers, two, three;
  for (int i = 0; i < 30; ++i) {
    text.push_back(i % 7 == 3 ? std::nullopt : std::optional<std::string>(kWords[i % 4]));
    numbers.push_back(i % 5 == 1 ? NAN : (i % 3) + 0.5);
    two.push_back(i % 2);
    three.push_back(i % 3);
  }
  struct Case {
    const char* what;
    framekit::Column column;
    std::vector<double> y;
    bool classification;
    std::size_t outputs;
  };
  const std::vector<Case> cases = {
      {"two classes", framekit::Column::from_strings(text), two, true, 1},
      {"three classes", framekit::Column::from_strings(text), three, true, 3},
      {"regression on numbers", framekit::Column::from_vector(numbers), three, false, 1},
      {"two classes on numbers", framekit::Column::from_vector(numbers), two, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const framekit::Frame X({c.column}, {"review"});
    TextLinModelTransformer t({.txt_cols = {"review"}, .cv_type = "KFold", .max_ngram = 2,
                               .classification = c.classification});
    t.fit_transform(X, framekit::Column::from_vector(c.y));
    const framekit::Frame want = t.transform(X);
    ASSERT_EQ(want.ncols(), c.outputs);
    EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(t), X, want, {.rtol = 1e-6, .atol = 1e-7}));
  }
}

TEST_F(TransformersTest, TextLinearModelExportNestsItsPipeline) {
  Texts text;
  std::vector<double> y;
  for (int i = 0; i < 20; ++i) {
    text.push_back(std::string(kWords[i % 2]));
    y.push_back(i % 2);
  }
  const framekit::Frame X({framekit::Column::from_strings(text)}, {"review"});
  TextLinModelTransformer t({.txt_cols = {"review"}, .cv_type = "KFold", .output_features_to_drop = {"4_TxtTE:review.0"}});
  t.fit(X, framekit::Column::from_vector(y));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("other", "float64"), vexo::VexoColumn("review", "str")};
  // Its only output is pruned; the nested pipeline still gives 1 - p and p.
  EXPECT_TRUE(t.write_to_vexo(w, in).empty());
  ASSERT_EQ(w.ops().size(), 1u);  // a text column needs no cast
  const auto* exec_op = dynamic_cast<const vexo::VqT_ExecPipe*>(w.ops()[0].get());
  ASSERT_TRUE(exec_op);
  const vexo::VqT_ExecPipe& exec = *exec_op;
  EXPECT_EQ(exec.oframe().size(), 2u);
  const std::string pwd = exec.pwd();
  EXPECT_EQ(pwd, "text_lin_model_transformer_" + t.uuid());
  EXPECT_TRUE(is_canonical_uuid(t.uuid()));
  const auto& sub = exec.writer();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->ops().front()->class_name(), "VqT_FillNa");
  EXPECT_EQ(sub->ops().front()->iframe().ids(), exec.iframe().ids());

  // A numeric column is cast first; the same fit names the same folder, a refit another.
  vexo::VexoWriter w2;
  t.write_to_vexo(w2, vexo::VexoFrame{vexo::VexoColumn("review", "int64")});
  ASSERT_EQ(w2.ops().size(), 2u);
  EXPECT_EQ(w2.ops()[0]->class_name(), "VqT_AsType");
  EXPECT_EQ(dynamic_cast<const vexo::VqT_ExecPipe&>(*w2.ops()[1]).pwd(), pwd);
  t.fit(X, framekit::Column::from_vector(y));
  vexo::VexoWriter w3;
  t.write_to_vexo(w3, in);
  EXPECT_NE(dynamic_cast<const vexo::VqT_ExecPipe&>(*w3.ops()[0]).pwd(), pwd);

  // Three classes, the second pruned: the result is the nested pipeline's
  // output itself, without the pruned column.
  std::vector<double> y3;
  for (int i = 0; i < 20; ++i) y3.push_back(i % 3);
  Texts text3;
  for (int i = 0; i < 20; ++i) text3.push_back(std::string(kWords[i % 3]));
  TextLinModelTransformer t3({.txt_cols = {"review"}, .cv_type = "KFold", .output_features_to_drop = {"2_TxtTE:review.1"}});
  const framekit::Frame X3({framekit::Column::from_strings(text3)}, {"review"});
  t3.fit(X3, framekit::Column::from_vector(y3));
  EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(t3), X3, t3.transform(X3), {.rtol = 1e-6, .atol = 1e-7}));
  vexo::VexoWriter w4;
  const vexo::VexoFrame three = t3.write_to_vexo(w4, in);
  EXPECT_EQ(three.names(), (std::vector<std::string>{"TxtTE:review.0", "TxtTE:review.2"}));
  EXPECT_EQ(dynamic_cast<const vexo::VqT_ExecPipe&>(*w4.ops()[0]).oframe().ids(), three.ids());

  // Every output pruned: the nested pipeline gives nothing back, and the
  // saved pipeline still runs.
  TextLinModelTransformer none({.txt_cols = {"review"}, .cv_type = "KFold",
                                .output_features_to_drop = {"2_TxtTE:review.0", "2_TxtTE:review.1", "2_TxtTE:review.2"}});
  none.fit(X3, framekit::Column::from_vector(y3));
  EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(none), X3, none.transform(X3)));

  // Unfitted: the cast of a numeric column stays appended, no ExecPipe.
  vexo::VexoWriter w5;
  EXPECT_THROW(TextLinModelTransformer({.txt_cols = {"review"}})
                   .write_to_vexo(w5, vexo::VexoFrame{vexo::VexoColumn("review", "int64")}),
               ValueError);
  ASSERT_EQ(w5.ops().size(), 1u);
  EXPECT_EQ(w5.ops()[0]->class_name(), "VqT_AsType");
  for (const char* bad : {"../../etc", "0123456789ABCDEF0123456789abcdef0123", "01234567-89ab-cdef-0123-456789abcde",
                          "01234567-89ab-cdef-0123-456789abcdef/..", ""})
    EXPECT_FALSE(is_canonical_uuid(bad)) << bad;
}

}  // namespace
}  // namespace vennelcore::transformers

// The text transformer through the scoring pipeline: the nested pipeline's
// results against transform, on text with missing cells and on numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_transformer.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

struct Exported : vexo::VexoExporter {
  TextTransformer& t;
  explicit Exported(TextTransformer& tt) : t(tt) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return t.write_to_vexo(v, f);
  }
};

Frame fixture(size_t n) {
  const char* words[] = {"red", "green", "blue", "apple", "car", "tea", "pie", "fast", "Hot", "sweet"};
  std::vector<std::optional<std::string>> docs;
  std::vector<double> nums;
  std::vector<std::int64_t> ints;
  for (size_t i = 0; i < n; ++i) {
    docs.push_back(i % 7 == 3 ? std::nullopt
                              : std::optional<std::string>(std::string(words[i % 10]) + ", " + words[(i * 3 + 1) % 10] +
                                                           " " + words[(i * 7 + 2) % 10] + " 42"));
    nums.push_back(i % 5 == 1 ? std::nan("") : static_cast<double>(i % 4) * 0.5);
    ints.push_back(static_cast<std::int64_t>(i % 6) * 11);
  }
  return Frame({Column::from_strings(docs), Column::from_vector(nums), Column::from_vector(ints)},
               {"review", "n", "k"});
}

TEST_F(TransformersTest, TextExportMatchesTransform) {
  const Frame train = fixture(40), test = fixture(23);
  struct Case {
    std::vector<std::string> cols;
    bool tf_idf;
    std::optional<int> max_features;
    std::optional<std::int64_t> dims;
    int max_ngram;
  };
  for (const Case& c : std::vector<Case>{{{"review"}, true, 100, 3, 1},
                                         {{"review"}, false, std::nullopt, std::nullopt, 2},
                                         {{"review"}, true, 100, 30, 1},
                                         {{"n"}, true, 100, 3, 1},
                                         {{"k"}, false, 100, std::nullopt, 1},
                                         {{"n", "review"}, false, 5, 4, 2}}) {
    TextTransformerParams p;
    p.txt_cols = core::Value::list({});
    for (const std::string& col : c.cols) p.txt_cols.as_list().emplace_back(col);
    p.tf_idf = c.tf_idf;
    p.max_features = c.max_features;
    p.dim_reduction = c.dims;
    p.max_ngram = c.max_ngram;
    TextTransformer t(p);
    t.fit(train);
    const Frame want = t.transform(test);
    EXPECT_TRUE(vexo::check_export(Exported(t), test, want)) << c.cols.front() << " dims " << c.dims.value_or(-1);
  }
}

TEST_F(TransformersTest, TextExportIsOneNestedPipelineNamedByTheFit) {
  TextTransformerParams p;
  p.txt_cols = core::Value::list({"review", "n"});
  p.output_features_to_drop = {"4_Txt:review.1"};
  TextTransformer t(p);
  t.fit(fixture(40));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("review", "str"), vexo::VexoColumn("n", "float64")};
  const vexo::VexoFrame out = t.write_to_vexo(w, in);
  ASSERT_EQ(w.ops().size(), 1u);
  const auto exec = std::dynamic_pointer_cast<vexo::VqT_ExecPipe>(w.ops().front());
  ASSERT_TRUE(exec);
  EXPECT_EQ(exec->pwd(), "text_transformer_" + t.uuid());
  EXPECT_EQ(exec->pwd().size(), 17u + 36u);
  EXPECT_EQ(exec->iframe().names(), (std::vector<std::string>{"review", "n"}));
  EXPECT_EQ(exec->oframe().names(), t.output_feature_names());  // the pruned output is still computed
  std::vector<std::string> kept = t.output_feature_names();
  kept.erase(kept.begin() + 1);
  EXPECT_EQ(out.names(), kept);
  // The numeric column gets exactly one cast to text, the text column none;
  // then the fill, the term counts and the tf-idf reweighting of each.
  size_t text_casts = 0, counts = 0, normalize = 0;
  for (const auto& op : exec->writer()->ops()) {
    const auto cast = std::dynamic_pointer_cast<vexo::VqT_AsType>(op);
    text_casts += cast && cast->oframe().get_column(0).type() == vexo::VexoType::STR;
    counts += std::dynamic_pointer_cast<vexo::VqT_CountVectorizer>(op) != nullptr;
    normalize += std::dynamic_pointer_cast<vexo::VqT_Normalize>(op) != nullptr;
  }
  EXPECT_EQ(text_casts, 1u);
  EXPECT_EQ(counts, 2u);
  EXPECT_EQ(normalize, 2u);

  TextTransformer unfitted(p);
  vexo::VexoWriter none;
  EXPECT_THROW(unfitted.write_to_vexo(none, in), KeyError);
  EXPECT_TRUE(none.ops().empty());
}

}  // namespace
}  // namespace vennelcore::transformers

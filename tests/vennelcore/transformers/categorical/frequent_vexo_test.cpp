// The frequency encoding through the scoring pipeline: the runtime against
// transform on rows with missing values, unseen values and other key types.
#include <gtest/gtest.h>

#include "vennelcore/transformers/base/feature_union.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/numeric/filter.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {


struct FrequentExported : vexo::VexoExporter {
  FrequentTransformer& t;
  explicit FrequentExported(FrequentTransformer& tt) : t(tt) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return t.write_to_vexo(v, f);
  }
};

TEST_F(TransformersTest, FrequencyEncodingExportMatchesTransform) {
  const Frame train({scalars({Scalar("a"), Scalar("a"), Scalar(), Scalar("b"), Scalar("a")}),
                     scalars({Scalar(1), Scalar(2), Scalar(2), Scalar(), Scalar(1)}),
                     scalars({Scalar(0.5), Scalar(0.25), Scalar(0.5), Scalar(), Scalar(3.0)})},
                    {"colour", "size", "w"});
  // Seen, unseen, missing and whole-number rows.
  const Frame test({scalars({Scalar("a"), Scalar("zz"), Scalar(), Scalar("b"), Scalar("a"), Scalar("a")}),
                    scalars({Scalar(1), Scalar(1), Scalar(2), Scalar(), Scalar(7), Scalar(2)}),
                    scalars({Scalar(3.0), Scalar(0.5), Scalar(0.5), Scalar(), Scalar(0.25), Scalar(0.125)})},
                   {"colour", "size", "w"});
  struct Case {
    std::vector<std::string> cols;
    bool norm;
  };
  for (const Case& c : std::vector<Case>{{{"colour"}, false},
                                         {{"colour"}, true},
                                         {{"size"}, false},
                                         {{"w"}, true},
                                         {{"colour", "size"}, false},
                                         {{"size", "colour", "w"}, true}}) {
    FrequentTransformer t(c.cols, c.norm);
    t.fit_transform(train);
    const Frame want = t.transform(test);
    EXPECT_TRUE(vexo::check_export(FrequentExported(t), test, want)) << c.cols.front() << " " << c.norm;
  }
  // A real "nan" category beside missing values stays a category of its own.
  const Frame nan_text({scalars({Scalar("nan"), Scalar("nan"), Scalar(), Scalar("a"), Scalar("nan")})}, {"colour"});
  const Frame nan_test({scalars({Scalar(), Scalar("nan"), Scalar("a"), Scalar("zz")})}, {"colour"});
  FrequentTransformer both({"colour"}, false);
  both.fit_transform(nan_text);
  EXPECT_TRUE(vexo::check_export(FrequentExported(both), nan_test, both.transform(nan_test)));
  EXPECT_TRUE(vexo::check_export(FrequentExported(both), nan_text, both.transform(nan_text)));

  // Pruned: the lookup is still written, no column comes out.
  FrequentTransformer pruned({"colour"}, false, {"3_Freq:colour"});
  pruned.fit_transform(train);
  vexo::VexoWriter w;
  const auto out = pruned.write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("colour", "str")});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(w.ops().size(), 2u);  // fill, map
}

// A regression target step that keeps the target as it is.
struct Same : TargetStep {
  Column transform(const Column& y) const override { return y; }
  Column fit_transform(const Column& y) override { return y; }
  Column inverse_transform(const Column& y) const override { return y; }
};

// The wrapper writes its union: every gene on the same inputs, columns
// named "<gene id>_<name>" in gene order, as transform names them.
TEST_F(TransformersTest, WrapperAndUnionExportTheirGenesInOrder) {
  const Frame train({texts({"a", "a", "b", "c"}), texts({"x", "y", "x", "x"}), reals({1, 2, 3, 4})},
                    {"colour", "size", "target"});
  auto pipe = std::make_shared<SequentialFeatureUnion>(
      std::vector<UnionEntry>{
          {.gene_id = "7",
           .transformer = std::make_shared<FrequentTransformer>(std::vector<std::string>{"size"}, false)},
          {.gene_id = "3",
           .transformer = std::make_shared<FrequentTransformer>(std::vector<std::string>{"colour", "size"})},
          {.gene_id = "0",
           .transformer = std::make_shared<FilterTransformer>(std::vector<std::string>{"colour"})}},
      "target");
  PipelineWrapper wrapper(nullptr, pipe, "target", std::make_shared<Same>(), 1, {}, {"colour", "size"});
  wrapper.fit_transform(train.select({"colour", "size"}), train.column("target"));
  const Frame test({texts({"a", "b", "zz"}), texts({"x", "x", "y"})}, {"colour", "size"});
  const Frame want = wrapper.transform(test).X;
  EXPECT_EQ(want.names(), (std::vector<std::string>{"7_Freq:size", "3_Freq:colour:size", "0_colour"}));
  struct FrequentExported : vexo::VexoExporter {
    const PipelineWrapper& w;
    explicit FrequentExported(const PipelineWrapper& ww) : w(ww) {}
    vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
      return w.write_to_vexo(v, f);
    }
  };
  EXPECT_TRUE(vexo::check_export(FrequentExported(wrapper), test, want));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("colour", "str"), vexo::VexoColumn("size", "str")};
  EXPECT_EQ(wrapper.write_to_vexo(w, in).names(), want.names());
  // The column passed through keeps its own name in the input frame.
  EXPECT_EQ(in.names(), (std::vector<std::string>{"colour", "size"}));
}

}  // namespace
}  // namespace vennelcore::transformers::testing

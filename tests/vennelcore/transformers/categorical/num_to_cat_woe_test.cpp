#include "vennelcore/transformers/categorical/num_to_cat_woe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace num_to_cat_woe_test {

using namespace testing;

constexpr double kWoeBinInf = std::numeric_limits<double>::infinity();

class NumToCatWoETest : public TransformersTest {
 protected:
  // 40 rows: x1 rising, x2 an integer cycle, the target mostly where x1 is high.
  Frame X;
  Column y;
  NumToCatWoETest() {
    std::vector<double> x1;
    std::vector<int64_t> x2, t;
    for (int i = 0; i < 40; ++i) {
      x1.push_back(i * 0.5);
      x2.push_back(i % 4);
      t.push_back((i > 25) != (i % 7 == 0));
    }
    X = Frame{{"x2", Column::from_vector(x2)}, {"x1", Column::from_vector(x1)}};
    y = Column::from_vector(t);
  }
};

TEST_F(NumToCatWoETest, NamesTagsAndBadParameters) {
  NumToCatWoETransformer tr({"x2", "x1"});
  EXPECT_EQ(tr.input_feature_names(), (std::vector<std::string>{"x1", "x2"}));
  EXPECT_EQ(
      tr.convert_feature_names({"WoE:x1:x2.0", "plain", "", "WoE:a:b:c"}),
      (std::vector<std::string>{"NumToCatWoE:x1:x2.0", "NumToCatWoE", "NumToCatWoE", "NumToCatWoE:a:b:c"}));
  NumToCatWoEMonotonicTransformer mono({"x1"});
  EXPECT_EQ(mono.convert_feature_names({"WoE:x1.0"}),
            (std::vector<std::string>{"NumToCatWoEMonotonic:x1.0"}));
  EXPECT_EQ(mono.pretty_name(), "WeightOfEvidence");
  try {
    NumToCatWoETransformer bad({"x1"}, 10, 5, 42, "KFold", "Equal");
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "binner_type should be in ['equal', 'monotonic'], got Equal");
  }
  EXPECT_THROW(NumToCatWoETransformer({"x1"}, 1, 5, 42, "KFold", "monotonic"), Exception);
  NumToCatWoETransformer({"x1"}, 1, 5, 42, "KFold", "equal");
}

TEST_F(NumToCatWoETest, SmallFrameLowersTheBinsForGoodAndAFailedFitLeavesItUnfitted) {
  NumToCatWoETransformer tr({"x1", "x2"}, 10, 2);
  const Frame small = X.rows(framekit::Slice{0, 7});
  const Frame out = tr.fit_transform(small, y.take(std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tr.bins(), 7);
  const std::string seven =
      "Weight of Evidence for columns ['x1', 'x2'] column #0 (numeric columns are bucketed into 7 equally "
      "populated bins)";
  EXPECT_EQ(tr.feature_desc()[0], seven);
  // A later fit on more rows keeps the lowered count.
  tr.fit_transform(X, y);
  EXPECT_EQ(tr.bins(), 7);
  EXPECT_EQ(tr.feature_desc()[0], seven);
  EXPECT_EQ(round_trip(std::make_shared<NumToCatWoETransformer>(tr))->bins(), 7);

  // A fit that fails after the binner is built leaves no names, an unfitted
  // transformer and the descriptions of the fit before.
  EXPECT_ANY_THROW(tr.fit_transform(X.select({"x1"}), y));
  EXPECT_TRUE(tr.output_feature_names().empty());
  EXPECT_THROW(tr.transform(X), AttributeError);
  EXPECT_EQ(tr.feature_desc().size(), 0u);

  // The monotonic binner refuses the single bin a one-row frame asks for;
  // the count stays lowered.
  NumToCatWoETransformer mono({"x1"}, 10, 2, 42, "KFold", "monotonic");
  EXPECT_THROW(mono.fit_transform(X.rows(framekit::Slice{0, 1}), y.take(std::vector<int64_t>{0})), Exception);
  EXPECT_EQ(mono.bins(), 1);
}

TEST_F(NumToCatWoETest, ABinnerThatRefusesTheRefitsCountLeavesTheLastFitServing) {
  // The refit on one row lowers the bins to 1, which the monotonic binner
  // refuses before it replaces anything: the binner and coder of the first
  // fit stay, and transform gives what it gave before, with the names back.
  NumToCatWoETransformer mono({"x1", "x2"}, 4, 2, 42, "KFold", "monotonic");
  mono.fit_transform(X, y);
  const Frame before = mono.transform(X);
  EXPECT_THROW(mono.fit_transform(X.rows(framekit::Slice{0, 1}), y.take(std::vector<int64_t>{0})), Exception);
  EXPECT_EQ(mono.bins(), 1);
  EXPECT_TRUE(mono.output_feature_names().empty());
  const Frame after = mono.transform(X);
  EXPECT_TRUE(after.equals(before));
  EXPECT_EQ(mono.output_feature_names(), (std::vector<std::string>{"NumToCatWoE:x1:x2.0"}));
}

// fit_transform and transform give the width the setting names at the call;
// the pipeline the engine's.
TEST_F(NumToCatWoETest, OutputsFollowThePrecisionSettingAtTheCall) {
  ScopedPrecision f32(framekit::DType::float32);
  NumToCatWoETransformer tr({"x1", "x2"}, 4, 3);
  EXPECT_EQ(tr.fit_transform(X, y).column(0).stype(), framekit::SType::float32);
  config::config().set("transformer_precision", core::Value("float64"));
  const Frame out = tr.transform(X);
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float64);
  // The scoring pipeline keeps the coder's width, the engine's float type,
  // and gives transform's values to that width.
  vexo::VexoWriter w;
  const vexo::VexoFrame exported = tr.write_to_vexo(
      w, vexo::VexoFrame{vexo::VexoColumn("x1", "float64"), vexo::VexoColumn("x2", "int64")});
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported.get_column(0).type(), vexo::VexoType::FLOAT32);
  EXPECT_TRUE(vexo::check_export(tr, X, out));
  EXPECT_EQ(tr.fit_transform(X, y).column(0).stype(), framekit::SType::float64);
  config::config().set("transformer_precision", core::Value("auto"));
  EXPECT_EQ(tr.transform(X).column(0).stype(), framekit::SType::float32);
}

TEST_F(NumToCatWoETest, FitTransformTransformAndExportAgreeForBothBinners) {
  const Frame score{{"x1", reals({-5, 0, 3.3, 19.5, 100, kWoeBinInf, -kWoeBinInf, std::nan(""), 7})},
                    {"x2", ints({0, 1, 2, 3, 0, 1, 2, 3, 9})}};
  for (const char* binner : {"equal", "monotonic"}) {
    SCOPED_TRACE(binner);
    auto tr = std::make_shared<NumToCatWoEMonotonicTransformer>(std::vector<std::string>{"x1", "x2"}, 4, 3,
                                                                42, "KFold", binner);
    const Frame fitted = tr->fit_transform(X, y);
    EXPECT_EQ(fitted.names(), (std::vector<std::string>{"NumToCatWoEMonotonic:x1:x2.0"}));
    EXPECT_EQ(fitted.nrows(), 40u);
    const Frame out = tr->transform(score);
    for (size_t i = 0; i < out.nrows(); ++i) EXPECT_FALSE(out.column(0).is_na(i)) << i;
    EXPECT_TRUE(vexo::check_export(*tr, score, out));
    EXPECT_TRUE(vexo::check_export(*tr, X, tr->transform(X)));
    EXPECT_TRUE(round_trip(tr)->transform(score).equals(out));
    // float32 inputs: the training minimum (0) stays in the first bin in the pipeline too.
    const Frame narrow{{"x2", X.column("x2")}, {"x1", X.column("x1").cast(framekit::SType::float32)}};
    EXPECT_TRUE(vexo::check_export(*tr, narrow, tr->transform(narrow)));
  }
  // A pruned output is left out of transform and of the export alike.
  NumToCatWoETransformer pruned({"x1"}, 4, 3, 42, "KFold", "equal", {"7_NumToCatWoE:x1.0"});
  EXPECT_EQ(pruned.fit_transform(X, y).ncols(), 0u);
  EXPECT_EQ(pruned.output_feature_names(), (std::vector<std::string>{"NumToCatWoE:x1.0"}));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("x1", "float64")};
  EXPECT_EQ(pruned.write_to_vexo(w, in).size(), 0u);
}

TEST_F(NumToCatWoETest, ExportChainsTheBinnersOpsThenTheCodersUnderTheInputNames) {
  NumToCatWoETransformer tr({"x2", "x1"}, 4, 3, 42, "KFold", "equal");
  tr.fit_transform(X, y);
  const vexo::VexoFrame in{vexo::VexoColumn("x1", "float64"), vexo::VexoColumn("other", "str"),
                           vexo::VexoColumn("x2", "int64")};
  vexo::VexoWriter w;
  const vexo::VexoFrame out = tr.write_to_vexo(w, in);
  EXPECT_EQ(out.names(), tr.output_feature_names());
  std::size_t map_at = w.ops().size();
  for (std::size_t i = 0; i < w.ops().size(); ++i)
    if (w.ops()[i]->class_name() == "VqT_Map") map_at = std::min(map_at, i);
  ASSERT_LT(map_at, w.ops().size());
  ASSERT_GT(map_at, 0u);
  // The coder reads the bins under the numeric columns' names, in their order.
  EXPECT_EQ(w.ops()[map_at]->iframe().names(), (std::vector<std::string>{"x1", "x2"}));
  for (std::size_t i = map_at + 1; i < w.ops().size(); ++i) {
    const std::string_view k = w.ops()[i]->class_name();
    EXPECT_TRUE(k == "VqT_FillNa" || k == "VqT_AsType") << k;
  }
}

}  // namespace num_to_cat_woe_test

}  // namespace
}  // namespace vennelcore::transformers

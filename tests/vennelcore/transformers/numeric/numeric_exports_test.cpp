// The unsupervised numeric features through the scoring pipeline: the
// runtime, run on each export, against transform on rows with missing and
// infinite values (interactions, cluster ids, truncated SVD, the NaN and
// infinity replacer).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/cluster_id.h"
#include "vennelcore/transformers/numeric/interactions.h"
#include "vennelcore/transformers/numeric/nan_replacer.h"
#include "vennelcore/transformers/numeric/tervik.h"
#include "vennelcore/transformers/numeric/trunc_svd_num.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace numeric_exports_test {

using namespace testing;

constexpr double kExportsInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// A fitted transformer as the parity check takes it.
struct Exported : vexo::VexoExporter {
  const vexo::VexoExporter& t;
  explicit Exported(const vexo::VexoExporter& tt) : t(tt) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return t.write_to_vexo(v, f);
  }
};

// 60 rows: a float64, b float32, c int32 and a text column no export reads;
// with gaps, missing values and (unless only missing) infinities.
Frame numeric_rows(bool with_gaps, bool infinities = true) {
  std::vector<double> a;
  std::vector<float> b;
  std::vector<std::int32_t> c;
  std::vector<std::string> t;
  for (int i = 0; i < 60; ++i) {
    a.push_back((i % 9) * 0.75 - 2.0 + (i % 4 == 0 ? 5.0 : 0.0));
    b.push_back(static_cast<float>((i % 7) * 0.5 - (i % 3)));
    c.push_back(i % 5);
    t.push_back(i % 2 ? "x" : "y");
  }
  if (with_gaps) {
    a[1] = kNaN;
    a[2] = infinities ? kExportsInf : kNaN;
    a[3] = infinities ? -kExportsInf : 1.5;
    b[4] = std::nanf("");
    b[5] = infinities ? static_cast<float>(kExportsInf) : 0.5F;
    a[6] = kNaN;
    b[6] = std::nanf("");
  }
  return Frame{{"t", Column::from_strings(t)},
               {"b", Column::from_vector(b)},
               {"a", Column::from_vector(a)},
               {"c", Column::from_vector(c)}};
}

TEST_F(TransformersTest, NumericFeatureExportsMatchTransformOnGapsAndInfinities) {
  const Frame train = numeric_rows(false), test = numeric_rows(true);
  for (const auto precision : {framekit::DType::float32, framekit::DType::float64}) {
    metrics::ScopedDtypeGlobal scoped(precision);
    SCOPED_TRACE(precision == framekit::DType::float32 ? "float32" : "float64");
    {
      BulkInteractionsTransformer t({"a", "b", "c"}, std::nullopt, {"7_InteractionMul:a:c"});
      t.fit_transform(train);
      const Frame want = t.transform(test);
      EXPECT_TRUE(vexo::check_export(Exported(t), test, want)) << "interactions";
    }
    for (const bool l2 : {false, true}) {
      // The k-means refuses infinities in process.
      const Frame gaps = numeric_rows(true, false);
      ClusterIdTransformer t({.clust_num = {3, 6}, .num_cols = {"b", "a"}, .l2_norm = l2});
      t.fit_transform(train);
      const Frame want = t.transform(gaps);
      EXPECT_TRUE(vexo::check_export(Exported(t), gaps, want)) << "cluster id, l2 " << l2;
    }
    {
      TruncSVDNumTransformer t({.num_cols = {"c", "b", "a"}, .n_components = 2});
      t.fit_transform(train);
      ASSERT_TRUE(t.decomposed());
      const Frame want = t.transform(test);
      EXPECT_TRUE(vexo::check_export(Exported(t), test, want)) << "truncated SVD";
      // Too few rows to decompose: the zero columns come out under their names.
      TruncSVDNumTransformer tiny({.num_cols = {"c", "b", "a"}, .n_components = 2});
      const std::vector<int64_t> two = {0, 1};
      tiny.fit_transform(train.rows(std::span<const int64_t>(two)));
      ASSERT_FALSE(tiny.decomposed());
      EXPECT_TRUE(vexo::check_export(Exported(tiny), test, tiny.transform(test))) << "tiny SVD";
      // A column with no value at fit enters as zeros, in the pipeline too.
      Frame holed = train;
      holed.set_column("b", Column::from_vector(std::vector<float>(60, std::nanf(""))));
      TruncSVDNumTransformer nas({.num_cols = {"c", "b", "a"}, .n_components = 2});
      nas.fit(holed);
      ASSERT_EQ(nas.nas_columns(), std::vector<std::string>{"b"});
      EXPECT_TRUE(vexo::check_export(Exported(nas), test, nas.transform(test))) << "all-missing column";
    }
    {
      nan_replacer r;
      const Frame floats = test.select(std::vector<std::string>{"t", "b", "a"});
      Frame fit_on = train.select(std::vector<std::string>{"t", "b", "a"});
      r.fit(fit_on);
      Frame want = floats;
      r.transform(want);
      EXPECT_TRUE(vexo::check_export(Exported(r), floats, want)) << "nan replacer";
    }
  }
}

TEST_F(TransformersTest, PercentileBucketExportMatchesTransformInBothModes) {
  // c's cut points are values it takes (a value on a cut point belongs to
  // the bucket above); m is missing at fit, so its cut points are missing:
  // with two points the transform refuses them, with one it puts every
  // present value in bucket 0.
  const std::vector<std::string> cols{"b", "a", "c"};
  const Frame plain_train = numeric_rows(false).select(cols), plain_test = numeric_rows(true, false).select(cols);
  Frame train = plain_train, test = plain_test;
  std::vector<double> m(60, kNaN);
  train.set_column("m", Column::from_vector(m));
  m[1] = 2.0;
  test.set_column("m", Column::from_vector(m));
  for (const bool binary : {false, true}) {
    TervikTransform t(std::nullopt, binary, {"4_a.1"});
    EXPECT_THROW(TervikTransform(std::nullopt, binary).fit_transform(train), ValueError);
    t.fit_transform(plain_train);
    const Frame want = t.transform(plain_test);
    EXPECT_TRUE(vexo::check_export(Exported(t), plain_test, want)) << "binary " << binary;
    EXPECT_FALSE(want.has_column("a.1"));

    // One point: a column missing at fit puts its present values in bucket 0.
    TervikTransform one(std::vector<double>{50}, binary);
    one.fit_transform(train);
    const Frame one_want = one.transform(test);
    EXPECT_EQ(one_want.column("m.0").get(1).as_double(), binary ? 1.0 : 2.0);
    EXPECT_TRUE(vexo::check_export(Exported(one), test, one_want)) << "one point, binary " << binary;
  }
}

TEST_F(TransformersTest, InteractionExportWritesOneBinaryOpPerPlannedColumn) {
  BulkInteractionsTransformer t({"a", "b"}, std::nullopt, {"3_InteractionSub:a:b"});
  t.fit(numeric_rows(false));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64")};
  const auto out = t.write_to_vexo(w, in);
  EXPECT_EQ(out.names(),
            (std::vector<std::string>{"InteractionAdd:a:b", "InteractionDiv:a:b", "InteractionMul:a:b"}));
  ASSERT_EQ(w.ops().size(), 4u);  // no cast: both operands are float64; the dropped column's op stays
  for (const auto& op : w.ops()) EXPECT_EQ(op->class_name(), "VqT_BinaryOp");
  EXPECT_EQ(w.ops()[1]->params().find(core::Value("op"))->as_string(), "divide");
  EXPECT_TRUE(w.ops()[1]->params().find(core::Value("eps")) != nullptr);
  EXPECT_TRUE(w.ops()[0]->params().find(core::Value("eps")) == nullptr);
}

// The ops a writer holds, by class name, from position `from` on.
std::string op_sequence(const vexo::VexoWriter& w, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < w.ops().size(); ++i) {
    if (!out.empty()) out += ' ';
    out += w.ops()[i]->class_name();
  }
  return out;
}

TEST_F(TransformersTest, InteractionExportCastsEveryOperandThatIsNotFloat64PerInteraction) {
  metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
  struct Case {
    std::vector<std::string> types;  // of the input columns a, b, c, ...
    std::vector<InteractionOp> funcs;
    std::string ops;
    std::vector<std::string> cast;  // the columns cast, in order
  };
  const std::vector<Case> cases = {
      {.types = {"float32", "float32"},
       .funcs = {InteractionOp::add},
       .ops = "VqT_AsType VqT_AsType VqT_BinaryOp",
       .cast = {"a", "b"}},
      {.types = {"float64", "float32"},
       .funcs = {InteractionOp::add, InteractionOp::multiply},
       .ops = "VqT_AsType VqT_BinaryOp VqT_AsType VqT_BinaryOp",
       .cast = {"b", "b"}},
      {.types = {"int32", "float64"},
       .funcs = {InteractionOp::subtract},
       .ops = "VqT_AsType VqT_BinaryOp",
       .cast = {"a"}},
      // Three columns, one operation: each column is cast twice, into a new column each time.
      {.types = {"float32", "float32", "float32"},
       .funcs = {InteractionOp::safe_divide},
       .ops = "VqT_AsType VqT_AsType VqT_BinaryOp VqT_AsType VqT_AsType VqT_BinaryOp VqT_AsType VqT_AsType "
              "VqT_BinaryOp",
       .cast = {"a", "b", "a", "c", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cols;
    vexo::VexoFrame in;
    for (std::size_t j = 0; j < c.types.size(); ++j) {
      cols.emplace_back(1, static_cast<char>('a' + j));
      in += vexo::VexoColumn(cols.back(), c.types[j]);
    }
    SCOPED_TRACE(c.ops);
    BulkInteractionsTransformer t(cols, c.funcs);
    t.fit(numeric_rows(false));
    vexo::VexoWriter w;
    const vexo::VexoFrame out = t.write_to_vexo(w, in);
    EXPECT_EQ(op_sequence(w), c.ops);
    std::vector<std::string> cast;
    for (const auto& op : w.ops())
      if (op->class_name() == "VqT_AsType") cast.push_back(op->iframe().get_column(0).name());
    EXPECT_EQ(cast, c.cast);
    // Every interaction column is float64, whatever the engine's precision.
    ASSERT_EQ(out.size(), t.plan().size());
    for (const auto& col : out) EXPECT_EQ(col.type(), vexo::VexoType::FLOAT64);
  }

  // Not fitted, or fitted on one column: nothing written, nothing returned.
  BulkInteractionsTransformer none({"a", "b"}, std::nullopt);
  BulkInteractionsTransformer one({"a"}, std::nullopt);
  one.fit(numeric_rows(false));
  for (const BulkInteractionsTransformer* t : {&none, &one}) {
    vexo::VexoWriter w;
    EXPECT_TRUE(t->write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("a", "float64"),
                                                    vexo::VexoColumn("b", "float64")})
                    .empty());
    EXPECT_TRUE(w.ops().empty());
  }

  // The gene id goes up to the first "_" only: an output name holding "_"
  // drops whole; a listed name without "_" strips to nothing and drops nothing.
  BulkInteractionsTransformer under({"x_1", "y"}, std::vector<InteractionOp>{InteractionOp::add, InteractionOp::multiply},
                                    {"5_InteractionAdd:x_1:y", "InteractionMul:x_1:y"});
  under.fit(numeric_rows(false));
  vexo::VexoWriter w;
  const auto out = under.write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("x_1", "float64"),
                                                          vexo::VexoColumn("y", "float64")});
  EXPECT_EQ(out.names(), std::vector<std::string>{"InteractionMul:x_1:y"});
  EXPECT_EQ(op_sequence(w), "VqT_BinaryOp VqT_BinaryOp");
}

TEST_F(TransformersTest, ClusterIdExportWritesEachModelsOwnChain) {
  Frame train = numeric_rows(false).select(std::vector<std::string>{"b", "a"});
  train.set_column("b", train.column("b").cast(framekit::SType::float64));
  const vexo::VexoFrame in{vexo::VexoColumn("t", "str"), vexo::VexoColumn("b", "float64"),
                           vexo::VexoColumn("a", "float64")};
  {
    metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
    ClusterIdTransformer t({.clust_num = {3}, .num_cols = {"b", "a"}});
    t.fit(train);
    vexo::VexoWriter w;
    const auto out = t.write_to_vexo(w, in);
    EXPECT_EQ(op_sequence(w), "VqT_FillNa VqT_FillNa VqT_Scale VqT_Scale VqT_KMeans");
    EXPECT_EQ(w.ops()[0]->iframe().names(), std::vector<std::string>{"a"});
    EXPECT_EQ(out.names(), std::vector<std::string>{"ClusterID3:a:b"});
    EXPECT_EQ(out.types(0), vexo::VexoType::INT32);
  }
  {
    metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
    ClusterIdTransformer t({.clust_num = {3}, .num_cols = {"b", "a"}, .l2_norm = true});
    t.fit(train);
    vexo::VexoWriter w;
    t.write_to_vexo(w, in);
    EXPECT_EQ(op_sequence(w),
              "VqT_AsType VqT_AsType VqT_FillNa VqT_FillNa VqT_AsType VqT_AsType VqT_Normalize VqT_KMeans");
  }
  // Two models: two chains over the same converted inputs, k as fitted; a
  // dropped model keeps its ops.
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  ClusterIdTransformer two({.clust_num = {5, 10}, .num_cols = {"b", "a"}, .output_features_to_drop = {"3_ClusterID5:a:b"}});
  two.fit(train);
  vexo::VexoWriter w;
  const auto out = two.write_to_vexo(w, in);
  EXPECT_EQ(op_sequence(w), "VqT_FillNa VqT_FillNa VqT_Scale VqT_Scale VqT_KMeans VqT_FillNa VqT_FillNa VqT_Scale "
                            "VqT_Scale VqT_KMeans");
  EXPECT_EQ(out.names(), std::vector<std::string>{"ClusterID10:a:b"});
  EXPECT_EQ(w.ops()[4]->params().find(core::Value("k"))->as_int(), two.kmeans(0).cluster_centers().rows());
  EXPECT_EQ(w.ops()[9]->params().find(core::Value("k"))->as_int(), two.kmeans(1).cluster_centers().rows());
  EXPECT_EQ(w.ops()[0]->iframe().ids(), w.ops()[5]->iframe().ids());
  ClusterIdTransformer all({.clust_num = {4}, .num_cols = {"b", "a"}, .output_features_to_drop = {"1_ClusterID4:a:b"}});
  all.fit(train);
  vexo::VexoWriter w2;
  EXPECT_TRUE(all.write_to_vexo(w2, in).empty());
  EXPECT_EQ(w2.ops().size(), 5u);
}

}  // namespace numeric_exports_test

}  // namespace
}  // namespace vennelcore::transformers

// The per-column text transformer: thresholds, final step, padding, names,
// the one text form of numeric and missing cells, and the stored form.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_documents.h"
#include "vennelcore/transformers/text/text_transformer.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

TextTransformerParams params(core::Value cols, std::optional<int> max_features, std::optional<std::int64_t> dims,
                             bool tf_idf = true) {
  TextTransformerParams p;
  p.txt_cols = std::move(cols);
  p.max_features = max_features;
  p.dim_reduction = dims;
  p.tf_idf = tf_idf;
  return p;
}

// Twelve short texts over a vocabulary of eight words, no word in every row.
Column corpus() {
  return texts({"red apple pie", "green apple", "red car fast", "blue car", "green tea hot", "red tea",
                "blue pie sweet", "hot car red", "apple tea", "fast blue car", "sweet green apple", "pie hot"});
}

TEST_F(TransformersTest, TextThresholdsRelaxUntilAColumnKeepsATerm) {
  // a: the one word is in every row (kept only at (1, 1.0)); b: "x" is in two
  // of three rows (kept at (2, 0.95)); c: no word character at all.
  const Frame X({texts({"same", "same", "same"}), texts({"x y", "x z", "w"}), texts({"", "..", " "})},
                {"a", "b", "c"});
  TextTransformer t(params(core::Value::list({"a", "b"}), 100, 3));
  t.fit(X);
  ASSERT_EQ(t.pipes().size(), 2u);
  EXPECT_EQ(t.pipes()[0].min_df, 1);
  EXPECT_EQ(t.pipes()[0].max_df, 1.0);
  EXPECT_EQ(t.pipes()[1].min_df, 2);
  EXPECT_EQ(t.pipes()[1].max_df, 0.9 + 0.05);  // 0.9500000000000001
  EXPECT_EQ(t.min_df(), 2);                     // the last column's thresholds
  // One term in a: dense, padded to three columns, the weight then zeros.
  const Frame out = t.transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"Txt:a.0", "Txt:a.1", "Txt:a.2", "Txt:b.0", "Txt:b.1", "Txt:b.2"}));
  EXPECT_EQ(values(out, "Txt:a.0"), (std::vector<Scalar>{1.0, 1.0, 1.0}));
  EXPECT_EQ(values(out, "Txt:a.2"), (std::vector<Scalar>{0.0, 0.0, 0.0}));

  TextTransformer none(params(core::Value("c"), 100, 3));
  try {
    none.fit(X);
    ADD_FAILURE() << "no term";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "empty vocabulary; perhaps the documents only contain stop words");
  }
  TextTransformer zero(params(core::Value("a"), 100, 0));
  try {
    zero.fit(X);
    ADD_FAILURE() << "dims 0";
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()), "ExpandTransformer: min_dims values should be > 0, got 0");
  }
  // A refit that fails at its second column keeps the first column's steps
  // with that column's names and descriptions, not those of the fit before.
  TextTransformer two(params(core::Value::list({"a", "c"}), 100, 3));
  two.fit(Frame({texts({"same", "same", "same"}), texts({"u v", "u w", "v"})}, {"a", "c"}));
  EXPECT_EQ(two.output_feature_names().size(), 6u);
  EXPECT_THROW(two.fit(X), ValueError);
  EXPECT_EQ(two.pipes().size(), 1u);
  EXPECT_EQ(two.output_feature_names(), (std::vector<std::string>{"Txt:a.0", "Txt:a.1", "Txt:a.2"}));
  EXPECT_EQ(two.feature_desc().size(), 3u);
}

TEST_F(TransformersTest, TextFinalStepSvdOrDenseAndPadding) {
  const Frame X({corpus()}, {"t"});
  struct Case {
    std::optional<int> max_features;
    std::optional<std::int64_t> dims;
    bool svd_configured, svd_used;
    size_t outputs;
  };
  const Case cases[] = {
      {100, 3, true, true, 3},             // rows and terms above 3: reduced
      {8, 8, false, false, 8},             // dims not below max_features: dense
      {std::nullopt, 3, true, true, 3},    // no cap: the limit is infinity
      {100, std::nullopt, false, false, 8},  // no reduction, no padding: the terms
      {100, 8, true, false, 8},            // 8 terms are not more than 8 components: dense, k = dims
      {100, 20, true, false, 20},          // 12 rows: dense, padded to 20
      {3, std::nullopt, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_features.value_or(-1)) + " " + std::to_string(c.dims.value_or(-1)));
    TextTransformer t(params(core::Value("t"), c.max_features, c.dims));
    EXPECT_EQ(t.svd_configured(), c.svd_configured);
    EXPECT_EQ(t.algotype().has_value(), c.svd_configured);
    const Frame out = t.fit_transform(X);
    ASSERT_EQ(out.ncols(), c.outputs);
    EXPECT_EQ(t.output_feature_names().size(), c.outputs);
    EXPECT_EQ(t.pipes()[0].svd, c.svd_used);
    EXPECT_EQ(out.nrows(), 12u);
    for (const Column& col : out.columns()) EXPECT_EQ(col.stype(), dtype_global());
    EXPECT_TRUE(round_trip(std::make_shared<TextTransformer>(t))->transform(X).equals(out));
  }
}

// The SVD of a text column against the reference's: fitted on the term
// matrix at the working precision, stopped at tolerance 0.05 from the start
// vector random_state 42 draws, applied to the term matrix as the vectoriser
// gives it. In double precision the features lie far nearer the reference's
// than a fully converged SVD's do ("converged_gap"); in single precision the
// components are held at float's precision.
TEST_F(TransformersTest, TextSvdStopsEarlyAndFitsAtTheWorkingPrecision) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/text_svd.json");
  ASSERT_TRUE(in);
  const nlohmann::json ref = nlohmann::json::parse(in);
  const Frame X({Column::from_strings(ref.at("docs").get<std::vector<std::string>>())}, {"t"});
  const double gap = ref.at("converged_gap").get<double>();
  for (const framekit::DType dtype : {framekit::DType::float64, framekit::DType::float32}) {
    const bool single = dtype == framekit::DType::float32;
    SCOPED_TRACE(single ? "float32" : "float64");
    const ScopedPrecision precision(dtype);
    TextTransformer t(params(core::Value("t"), std::nullopt, 3));
    const Frame out = t.fit_transform(X);
    ASSERT_EQ(out.ncols(), 3u);
    ASSERT_TRUE(t.pipes()[0].svd);
    const nlohmann::json& want = ref.at(single ? "float32" : "float64");
    double worst = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      const std::vector<Scalar> got = values(out, "Txt:t." + std::to_string(j));
      for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(got[i].as_double() - want.at(i).at(j).get<double>()));
      }
    }
    EXPECT_LT(worst, single ? 1e-5 : gap / 10);
    const Eigen::MatrixXd& components = t.pipes()[0].truncated_svd.components();
    EXPECT_EQ(components == components.cast<float>().cast<double>(), single);
  }
}

TEST_F(TransformersTest, TextNamesDescriptionsAndStoredForm) {
  TextTransformer t(params(core::Value::list({"review"}), 100, 3));
  EXPECT_EQ(t.get_names("review", 3), (std::vector<std::string>{"Txt:review.0", "Txt:review.1", "Txt:review.2"}));
  EXPECT_TRUE(t.get_names("review", 0).empty());
  EXPECT_EQ(t.get_verbose_names("review", 1).front(),
            "Feature #1 of tf-idf-based word embedding into 100 components (followed by dimensionality reduction "
            "to 3 dimensions) of 'review'");
  TextTransformer count(params(core::Value("c"), std::nullopt, std::nullopt, false));
  EXPECT_EQ(count.get_verbose_names("c", 1).front(), "Feature #1 of count-based word embedding  of 'c'");
  EXPECT_NE(TextTransformer(params(core::Value("c"), 100, 3)).uuid(), t.uuid());

  const Frame X({corpus(), reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, {"review", "other"});
  const std::string before = t.uuid();
  const Frame out = t.fit_transform(X);
  EXPECT_NE(t.uuid(), before);  // a fit renews it
  EXPECT_EQ(t.feature_desc().front().substr(t.feature_desc().front().size() - 24), " [internal:(True, 1, 3)]");
  // Other columns and their order change nothing; the caller's frame stays.
  const Frame swapped({reals({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), corpus()}, {"zz", "review"});
  EXPECT_TRUE(t.transform(swapped).equals(out));
  EXPECT_EQ(X.ncols(), 2u);

  TextTransformer unfitted(params(core::Value("review"), 100, 3));
  EXPECT_THROW(unfitted.transform(X), KeyError);
  // The catalogue builds it with its defaults.
  core::ValueMap kwargs;
  kwargs[core::Value("txt_cols")] = core::Value("review");
  const auto made = std::dynamic_pointer_cast<TextTransformer>(make_transformer("TextTransformer", kwargs));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->params().max_features, 100);
  EXPECT_EQ(made->params().dim_reduction, 3);
}

TEST_F(TransformersTest, TextTransformDropsOnlyGeneIdNamedOutputs) {
  const Frame X({corpus()}, {"t"});
  struct Case {
    std::vector<std::string> drop;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // A name without the gene id strips to nothing; an unknown output is ignored.
      {{"4_Txt:t.1", "Txt:t.0", "9_Txt:t.7"}, {"Txt:t.0", "Txt:t.2"}},
      {{"1_Txt:t.0", "1_Txt:t.1", "1_Txt:t.2"}, {}},
  };
  for (const Case& c : cases) {
    TextTransformerParams p = params(core::Value("t"), 100, 3);
    p.output_features_to_drop = c.drop;
    TextTransformer t(p);
    const Frame out = t.fit_transform(X);
    EXPECT_EQ(out.names(), c.kept);
    EXPECT_EQ(out.nrows(), 12u);  // every output dropped still leaves the rows
    EXPECT_EQ(t.output_feature_names(), (std::vector<std::string>{"Txt:t.0", "Txt:t.1", "Txt:t.2"}));
  }
}

TEST_F(TransformersTest, TextCellsOfNumericAndMissingValues) {
  EXPECT_EQ(text_documents(ints({7, 42})), (std::vector<std::string>{"7", "42"}));
  EXPECT_EQ(text_documents(reals({0.5, std::nan("")})), (std::vector<std::string>{"0.500000", "nan"}));
  EXPECT_EQ(text_documents(Column::from_strings(std::vector<std::optional<std::string>>{"a b", std::nullopt, ""})),
            (std::vector<std::string>{"a b", "__VAZ__NA__", ""}));
  // A numeric column is vectorised in that form: "0.500000" gives the terms
  // "0" and "500000", a missing real the term "nan".
  const Frame X({reals({0.5, std::nan(""), 0.5, 1.25, std::nan(""), 0.5, std::nan("")})}, {"n"});
  TextTransformer t(params(core::Value("n"), 100, std::nullopt, false));
  const Frame out = t.fit_transform(X);
  const auto& vocab = t.pipes()[0].count.vocabulary();
  EXPECT_TRUE(vocab.contains("500000"));
  EXPECT_TRUE(vocab.contains("nan"));
  EXPECT_EQ(out.nrows(), 7u);
}

}  // namespace
}  // namespace vennelcore::transformers

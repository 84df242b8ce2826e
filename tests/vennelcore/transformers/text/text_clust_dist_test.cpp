// Distances of text to clusters: names and descriptions, the distances and
// their sparsified form, the document-frequency ladder, fewer rows than
// clusters (refused), pruning, the stored form and the refusal to export.
#include "vennelcore/transformers/text/text_clust_dist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_documents.h"

namespace vennelcore::transformers {
namespace {

namespace text_clust_dist_test {

using namespace testing;
using Texts = std::vector<std::optional<std::string>>;

framekit::Frame review_frame() {
  const char* words[] = {"red apple pie", "green apple tart", "blue sky high", "grey sky rain", "red wine glass"};
  Texts t;
  for (int i = 0; i < 20; ++i) t.push_back(i == 7 ? std::nullopt : std::optional<std::string>(words[i % 5]));
  return framekit::Frame({framekit::Column::from_strings(t), Column::from_vector(std::vector<double>(20, 1.0))},
                         {"review", "other"});
}

std::vector<double> tcd_row(const Frame& f, std::size_t i) {
  std::vector<double> v;
  for (const Column& c : f.columns()) v.push_back(c.get(i).as_double());
  return v;
}

TEST_F(TransformersTest, TextClusterDistancesAndTheirSparseForm) {
  const Frame X = review_frame();
  TextClustDistTransformer raw({.txt_cols = {"review"}, .n_clusters = 3, .sparsify = false});
  const Frame d = raw.fit_transform(X);
  EXPECT_EQ(d.names(), (std::vector<std::string>{"TxtClustDist3:review.0", "TxtClustDist3:review.1",
                                                 "TxtClustDist3:review.2"}));
  EXPECT_EQ(raw.feature_desc().front(),
            "Distance to cluster #1 of tf-idf-based word embedding into 100 components of total 3 clusters of column "
            "'review'");
  EXPECT_EQ(d.columns()[0].stype(), dtype_global());
  // Each cell is the distance of the row's unit tf-idf vector to a centre.
  const learnkit::SparseRowMatrix v =
      learnkit::normalize_rows_l2(raw.vectorizer().transform(text_documents(X.column("review"))));
  const learnkit::RowMatrix want = learnkit::centre_distances(v, raw.cluster_algo().cluster_centers());
  for (std::size_t i = 0; i < 20; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(tcd_row(d, i)[c], want(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(c)), 1e-6);

  TextClustDistTransformer sparse({.txt_cols = {"review"}, .n_clusters = 3});
  const Frame s = sparse.fit_transform(X);
  for (std::size_t i = 0; i < 20; ++i) {
    const std::vector<double> r = tcd_row(d, i), z = tcd_row(s, i);
    const double mean = (r[0] + r[1] + r[2]) / 3;
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(z[c], r[c] < mean ? r[c] : 0.0, 1e-6) << i << " " << c;
  }
  // One centre: every distance equals its row's mean, so every cell reads 0.
  TextClustDistTransformer one({.txt_cols = {"review"}, .max_features = std::nullopt, .n_clusters = 1});
  const Frame o = one.fit_transform(X);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(tcd_row(o, i), (std::vector<double>{0.0}));
  EXPECT_EQ(one.feature_desc().front(),
            "Distance to cluster #1 of tf-idf-based word embedding of total 1 clusters of column 'review'");
  EXPECT_TRUE(X.column("review").is_na(7));  // the caller's frame is not filled
}

TEST_F(TransformersTest, TextClusterDistanceLadderAndSmallFits) {
  // The same word in every row: (3, 0.9) and (2, 0.95) keep no term, (1, 1.0) keeps it.
  TextClustDistTransformer t({.txt_cols = {"review"}, .n_clusters = 2});
  t.fit(Frame({texts({"same", "same", "same", "same"})}, {"review"}));
  EXPECT_EQ(t.min_df(), 1);
  EXPECT_EQ(t.max_df(), 1.0);
  // A later fit starts again from (3, 0.9).
  t.fit(review_frame());
  EXPECT_EQ(t.min_df(), 3);
  EXPECT_EQ(t.max_df(), 0.9);
  // Fewer rows than clusters: the k-means' own error after the vectoriser's
  // fit, and no names; as many rows as clusters fits.
  TextClustDistTransformer many({.txt_cols = {"review"}, .n_clusters = 4, .sparsify = false});
  const Frame three({texts({"alpha beta", "gamma", "beta delta"})}, {"review"});
  try {
    many.fit(three);
    ADD_FAILURE() << "fit with fewer rows than clusters returned";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "n_samples=3 should be >= n_clusters=4.");
  }
  EXPECT_TRUE(many.output_feature_names().empty());
  EXPECT_EQ(many.min_df(), 2);
  EXPECT_EQ(many.vectorizer().transform(text_documents(three.column("review"))).rows(), 3);
  TextClustDistTransformer exact({.txt_cols = {"review"}, .n_clusters = 3, .sparsify = false});
  const Frame few = exact.fit_transform(three);
  EXPECT_EQ(few.ncols(), 3u);
  EXPECT_EQ(few.names().back(), "TxtClustDist3:review.2");
  // No term at all: the last attempt's error, and no names.
  EXPECT_THROW(many.fit(Frame({texts({" ", "", "  "})}, {"review"})), ValueError);
  EXPECT_TRUE(many.output_feature_names().empty());
  // Numbers are written as text: 1.5 reads "1.500000", one token pair.
  TextClustDistTransformer nums({.txt_cols = {"n"}, .n_clusters = 2, .sparsify = false});
  EXPECT_EQ(nums.fit_transform(Frame({reals({1.5, 2.5, 1.5, NAN})}, {"n"})).ncols(), 2u);
}

TEST_F(TransformersTest, TextClusterDistancePruningStoredFormAndNoExport) {
  const Frame X = review_frame();
  auto t = std::dynamic_pointer_cast<TextClustDistTransformer>(make_transformer(
      "TextClustDistTransformer",
      core::ValueMap{{core::Value("txt_cols"), core::Value::list({core::Value("review"), core::Value("other")})},
                     {core::Value("n_clusters"), core::Value(4)},
                     {core::Value("output_features_to_drop"),
                      core::Value::list({core::Value("9_TxtClustDist4:review.1"), core::Value("9_nothing")})}}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->input_feature_names(), (std::vector<std::string>{"review"}));
  // A first entry that is a list of names: all of them, the first read.
  const auto nested = std::dynamic_pointer_cast<TextClustDistTransformer>(make_transformer(
      "TextClustDistTransformer",
      core::ValueMap{{core::Value("txt_cols"), core::Value::list({core::Value::list({core::Value("review"), core::Value("b")}),
                                                                  core::Value("c")})}}));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->input_feature_names(), (std::vector<std::string>{"review", "b"}));
  EXPECT_EQ(nested->fit_transform(X).ncols(), 3u);
  std::vector<std::string> traced;
  set_trans_trace_runner([&](std::string_view cls, std::string_view method, const TracedFields&, const TraceBody& body) {
    traced.push_back(std::string(cls) + "." + std::string(method));
    body();
  });
  const Frame out = t->fit_transform(X);
  set_trans_trace_runner(nullptr);
  EXPECT_EQ(traced, std::vector<std::string>{"TextClustDistTransformer.fit_transform"});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"TxtClustDist4:review.0", "TxtClustDist4:review.2",
                                                   "TxtClustDist4:review.3"}));
  EXPECT_EQ(t->output_feature_names().size(), 4u);
  const auto back = round_trip(t);
  EXPECT_TRUE(back->transform(X).equals(out));
  EXPECT_THROW(TextClustDistTransformer({.txt_cols = {"review"}}).transform(X), ValueError);
  vexo::VexoWriter w;
  try {
    t->write_to_vexo(w, vexo::VexoFrame{});
    ADD_FAILURE();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Method write_to_vexo() is not implemented for TextClustDistTransformer");
  }
}

}  // namespace text_clust_dist_test

}  // namespace
}  // namespace vennelcore::transformers

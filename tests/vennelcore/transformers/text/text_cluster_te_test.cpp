/*
 * Checks a transformer that turns a text column into one target-encoded column, by grouping the
 * texts into clusters and replacing each cluster with a mean of the target. Transformers are built
 * by name from keyword values, then fitted on small frames whose word counts are chosen to hit or
 * miss the vectoriser's document-frequency bounds. The fitting tests read the bounds back after
 * each fit, since they show which attempt was the last. Failed fits matter as much as good ones:
 * what they clear and what they keep is compared with the state before.
 */
#include "vennelcore/transformers/text/text_cluster_te.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;
using core::ValueMap;

// The cast gives null when the catalogue returns another type.
std::shared_ptr<TextClustTETransformer> text_te(ValueMap kwargs) {
  return std::dynamic_pointer_cast<TextClustTETransformer>(
      make_transformer("TextClustTETransformer", kwargs));
}

// Three topics in turn, the target following the first; row 4 is missing.
struct Reviews {
  Frame X;
  Column y;
};
Reviews reviews(int n) {
  const std::vector<std::string> topics = {"cat dog pet", "stock market price", "rain sun weather"};
  std::vector<framekit::Scalar> text;
  std::vector<int64_t> y;
  for (int i = 0; i < n; ++i) {
    text.emplace_back(i == 4 ? framekit::Scalar::na() : framekit::Scalar(topics[static_cast<size_t>(i % 3)]));
    // For 30 rows the first topic has target 1 in 7 of its 10 rows (all but 0, 12 and 24), while
    // each other topic has it in 2 of 10. That gap is what lets the encodings of "cat" and "price"
    // texts differ.
    y.push_back(i % 3 == 0 ? i % 4 != 0 : i % 5 == 0);
  }
  return {Frame{{"review", Column::from_scalars(text)}, {"other", Column::from_vector(y)}},
          Column::from_vector(y)};
}

TEST_F(TransformersTest, TextClustersAreTargetEncoded) {
  // The output type follows the global precision, so the float64 check below depends on this
  // scope.
  ScopedPrecision f64(framekit::DType::float64);
  const Reviews d = reviews(30);
  // Only the first of the listed columns is encoded.
  auto tr = text_te({{Value("txt_cols"), Value::list({"review", "other"})}});
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->input_feature_names(), (std::vector<std::string>{"review"}));
  // Unfitted: the vectoriser's refusal.
  try {
    tr->transform(d.X);
    ADD_FAILURE() << "transformed";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "TfidfVectorizer - Vocabulary wasn't fitted.");
  }
  const Frame out = tr->fit_transform(d.X, d.y);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"TextClustTE_3:review.0"}));
  ASSERT_EQ(out.nrows(), 30u);
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float64);
  // Each topic word stands in 9 or 10 of the 30 rows, at least 3 and under 90 %, so the first
  // bounds already keep a vocabulary.
  EXPECT_EQ(tr->min_df(), 3);
  EXPECT_EQ(tr->max_df(), 0.9);
  EXPECT_EQ(tr->feature_desc(),
            (std::vector<std::string>{"Out-of-fold mean of the response grouped by: ['review'] "
                                      "using 5 folds [internal:(10, 20, None)] (Clustered into "
                                      "3 clusters)"}));
  // Rows of one topic share a cluster and so an encoding; missing texts
  // share one too, and a row without a known word still gets a value.
  const Frame applied = tr->transform(
      Frame{{"review", Column::from_scalars({"Cat, dog!", "pet cat", "price", framekit::Scalar::na(),
                                             framekit::Scalar::na(), "nothing known here"})}});
  const std::vector<Scalar> v = values(applied, "TextClustTE_3:review.0");
  EXPECT_EQ(v[0], v[1]);
  EXPECT_NE(v[0], v[2]);
  EXPECT_EQ(v[3], v[4]);
  EXPECT_FALSE(v[5].is_na());
  EXPECT_EQ(values(round_trip(tr)->transform(d.X), out.names()[0]),
            values(tr->transform(d.X), out.names()[0]));
}

TEST_F(TransformersTest, TextClusterVectoriserLoosensItsBounds) {
  // Every token in at most two rows: the first attempt keeps none.
  std::vector<framekit::Scalar> rare;
  // Integer division gives w0 to w4, each in exactly two rows: a minimum of 3 drops them all, a
  // minimum of 2 keeps them all.
  for (int i = 0; i < 10; ++i) rare.emplace_back("w" + std::to_string(i / 2));
  auto tr = text_te(
      {{Value("txt_cols"), Value("t")}, {Value("n_clusters"), Value(2)}, {Value("num_folds"), Value(2)}});
  const Column y = ints({0, 1, 0, 1, 1, 0, 0, 1, 1, 1});
  tr->fit_transform(Frame{{"t", Column::from_scalars(rare)}}, y);
  EXPECT_EQ(tr->min_df(), 2);
  // The comparison is exact, and in doubles this sum rounds to the value just above the literal
  // 0.95, so writing 0.95 here would fail.
  EXPECT_EQ(tr->max_df(), 0.9 + 0.05);

  // One token everywhere: in more than 90 % and 95 % of the rows.
  tr->fit_transform(
      Frame{{"t", texts({"same", "same", "same", "same", "same", "same", "same", "same", "same", "same"})}},
      y);
  EXPECT_EQ(tr->min_df(), 1);
  EXPECT_EQ(tr->max_df(), 1.0);
  const auto fitted = tr->te_coder();

  // No token at all: the last attempt's error reaches the caller.
  EXPECT_THROW(
      tr->fit_transform(Frame{{"t", texts({"!", "?", "..", "!", "?", "..", "!", "?", "..", "-"})}}, y),
      ValueError);
  // These bounds equal those of the fit before, so only the names and the encoder below tell the
  // failed fit from the good one.
  EXPECT_EQ(tr->min_df(), 1);
  EXPECT_EQ(tr->max_df(), 1.0);
  // A failed fit empties the names but leaves the earlier encoder in place, so a non-null encoder
  // doesn't mean that the latest fit succeeded.
  EXPECT_TRUE(tr->output_feature_names().empty());
  EXPECT_EQ(tr->te_coder(), fitted);

  // Fewer rows than clusters: the k-means' own error, with no names and the
  // encoder of the last good fit kept; as many rows as clusters fits.
  auto many = text_te(
      {{Value("txt_cols"), Value("t")},
       {Value("n_clusters"), Value(5)},
       {Value("num_folds"), Value(2)},
       {Value("output_features_to_drop"), Value::list({"2_TextClustTE_5:t.0", "TextClustTE_5:t.0"})}});
  try {
    many->fit_transform(Frame{{"t", texts({"a b", "a c", "b c"})}}, ints({0, 1, 1}));
    ADD_FAILURE() << "fit with fewer rows than clusters returned";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "n_samples=3 should be >= n_clusters=5.");
  }
  EXPECT_TRUE(many->output_feature_names().empty());
  // No fit of this object has succeeded yet, so there is no earlier encoder to keep.
  EXPECT_EQ(many->te_coder(), nullptr);
  const Frame five{{"t", texts({"a b", "a c", "b c", "a b c", "c"})}};
  // Pruning takes the only column out of the returned frame, while the list of output names still
  // holds it.
  EXPECT_EQ(many->fit_transform(five, ints({0, 1, 1, 0, 1})).ncols(), 0u);
  EXPECT_EQ(many->output_feature_names(), (std::vector<std::string>{"TextClustTE_5:t.0"}));
}

TEST_F(TransformersTest, TextClusterDocumentsAndNames) {
  EXPECT_EQ(TextClustTETransformer::documents(ints({7, -12})), (std::vector<std::string>{"7", "-12"}));
  // Reals are written with six decimals and a NaN becomes the word "nan", whereas a missing string
  // cell gets its own marker.
  EXPECT_EQ(TextClustTETransformer::documents(reals({2.5, NAN, INFINITY})),
            (std::vector<std::string>{"2.500000", "nan", "inf"}));
  EXPECT_EQ(TextClustTETransformer::documents(Column::from_scalars({"x", framekit::Scalar::na()})),
            (std::vector<std::string>{"x", "__VAZ__NA__"}));

  auto tr = text_te({{Value("txt_cols"), Value("review")}});
  // The text after the colon is kept behind the new prefix; a name without a colon is lost
  // entirely and only the prefix remains.
  EXPECT_EQ(tr->convert_feature_names({"a:b.c", "plain"}),
            (std::vector<std::string>{"TextClustTE_3:b.c", "TextClustTE_3"}));
  // The 3 in the prefix is the cluster setting, while the argument 2 only sets how many names come
  // back.
  EXPECT_EQ(tr->get_names("review", 2),
            (std::vector<std::string>{"TxtClustDist3:review.0", "TxtClustDist3:review.1"}));
  EXPECT_EQ(
      tr->get_verbose_names("review", 3)[0],
      "Distance to cluster #1 of tf-idf-based word embedding into 100 components of total 3 clusters of column "
      "'review'");
  auto unlimited = text_te({{Value("txt_cols"), Value("review")}, {Value("max_features"), Value()}});
  // Here the total comes from the argument, 2, not from the setting, and clusters count from 1, so
  // index 1 reads #2. A null max_features leaves out the "into 100 components" part.
  EXPECT_EQ(unlimited->get_verbose_names("review", 2)[1],
            "Distance to cluster #2 of tf-idf-based word embedding of total 2 clusters of column 'review'");
}

}  // namespace
}  // namespace vennelcore::transformers::testing

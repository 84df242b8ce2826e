#include "vennelcore/transformers/text/text_lin_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

using testing::TransformersTest;

using Texts = std::vector<std::optional<std::string>>;

framekit::Frame review_frame_of(const Texts& t) {
  return framekit::Frame({framekit::Column::from_strings(t)}, {"review"});
}
framekit::Column target(const std::vector<double>& y) { return framekit::Column::from_vector(y); }

TEST(TextLinModelTokens, WordsAndPunctuationMarks) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  for (const Case& c : std::vector<Case>{{"Hello, world!", {"Hello", ",", "world", "!"}},
                                         {"don't stop", {"don", "'", "t", "stop"}},
                                         {"x[1]", {"x", "[", "1", "]"}},
                                         {"“quoted” £5", {"“", "quoted", "”", "£", "5"}},
                                         {"a\\b c", {"a\\b", "c"}},
                                         {"   ", {}},
                                         {"", {}}})
    EXPECT_EQ(TextLinModelTransformer::tokenizer(c.text), c.tokens) << c.text;
  // The vectoriser's pattern: a word or one mark; a backslash is neither.
  const framekit::text::TextAnalyzer a({.lowercase = false, .token_pattern = TextLinModelTransformer::token_pattern()});
  EXPECT_EQ(a.tokenize("e-mail..."), (std::vector<std::string>{"e", "-", "mail", ".", ".", "."}));
  EXPECT_EQ(a.tokenize("a\\b"), (std::vector<std::string>{"a", "b"}));
}

// Out-of-fold probabilities of the larger label, in row order; missing and
// numeric cells read by one rule; the caller's frame untouched; transform
// gives the fitted pipeline's probabilities.
TEST_F(TransformersTest, TextLinearModelOutOfFold) {
  Texts text;
  std::vector<double> y;
  for (int i = 0; i < 40; ++i) {
    y.push_back(i % 2);
    text.push_back(i % 9 == 4 ? std::nullopt
                              : std::optional<std::string>(i % 2 ? "great film, loved it!" : "dull plot; poor acting"));
  }
  const framekit::Frame X = review_frame_of(text);
  TextLinModelTransformer t({.txt_cols = {"review"}, .cv_type = "KFold", .max_ngram = 2});
  const framekit::Frame out = t.fit_transform(X, target(y));
  ASSERT_EQ(out.names(), (std::vector<std::string>{"TxtTE:review.0"}));
  ASSERT_EQ(out.nrows(), 40u);
  for (std::size_t i = 0; i < 40; ++i)
    if (i % 9 != 4) {
      EXPECT_EQ(out.columns()[0].get(i).as_double() > 0.5, y[i] == 1) << i;
    }
  EXPECT_EQ(t.classes(), 1);
  EXPECT_TRUE(X.columns()[0].get(4).is_na());  // the caller's frame is not filled
  const framekit::Frame again = t.transform(X);
  ASSERT_EQ(again.ncols(), 1u);
  const learnkit::RowMatrix p = t.pipe().predict_proba(TextLinModelTransformer::documents(X.columns()[0]));
  EXPECT_NEAR(again.columns()[0].get(0).as_double(), p(0, 1), 1e-6);  // cast to the global float type
  // A copy refits on its own steps.
  TextLinModelTransformer copy = t;
  copy.fit(X, target(std::vector<double>(y.rbegin(), y.rend())));
  EXPECT_NE(&copy.vectorizer(), &t.vectorizer());
  EXPECT_EQ(&copy.pipe().step("vectorize"), &copy.pipe().steps()[0].second);
  EXPECT_NEAR(t.transform(X).columns()[0].get(0).as_double(), again.columns()[0].get(0).as_double(), 1e-12);
  EXPECT_EQ(TextLinModelTransformer::documents(framekit::Column::from_vector(std::vector<double>{1.5, std::nan("")})),
            (std::vector<std::string>{"1.5", " VAZEmptyString "}));
}

// A class missing from a fold's training rows: its column holds 0 for that
// fold, and every column belongs to one class of the whole target.
TEST_F(TransformersTest, TextLinearModelColumnsByClass) {
  Texts text;
  std::vector<double> y;
  for (int i = 0; i < 12; ++i) {
    y.push_back(i < 10 ? i % 2 : 2);
    text.push_back(i < 10 ? (i % 2 ? "sunny warm day" : "cold rain wind") : "snow ice frost");
  }
  TextLinModelTransformer t({.txt_cols = {"review"}, .cv_folds = 2, .random_state = 0, .cv_type = "KFold"});
  const framekit::Frame out = t.fit_transform(review_frame_of(text), target(y));
  ASSERT_EQ(out.ncols(), 3u);
  EXPECT_EQ(t.classes(), 3);
  for (std::size_t i = 0; i < out.nrows(); ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < 3; ++j) sum += out.columns()[j].get(i).as_double();
    EXPECT_NEAR(sum, 1.0, 1e-6) << i;
  }
}

TEST_F(TransformersTest, TextLinearModelBadInput) {
  TextLinModelTransformer t({.txt_cols = {"review"}, .cv_type = "KFold"});
  const framekit::Frame X = review_frame_of(Texts(10, std::string("same")));
  try {
    t.fit_transform(X, framekit::Column::from_vector(std::vector<double>(10, 1.0)));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("at least 2 classes"), std::string::npos) << e.what();
  }
  // One word everywhere: the bounds widen to (1, 1.0) and keep it.
  std::vector<double> y;
  for (int i = 0; i < 10; ++i) y.push_back(i % 2);
  t.fit_transform(X, target(y));
  EXPECT_EQ(t.min_df(), 1);
  EXPECT_EQ(t.max_df(), 1.0);
  // No term at all: the vectoriser's error after the last attempt.
  EXPECT_THROW(t.fit_transform(review_frame_of(Texts(10, std::string(" "))), target(y)), ValueError);
  EXPECT_EQ(t.min_df(), 1);  // the bounds of the last attempt
  EXPECT_EQ(t.max_df(), 1.0);
  // Fewer rows than folds: the fold maker refuses before any attempt, the
  // bounds stay as they were.
  TextLinModelTransformer few({.txt_cols = {"review"}, .cv_type = "KFold"});
  EXPECT_THROW(few.fit_transform(review_frame_of(Texts(3, std::string("a b"))), target({0, 1, 0})), ValueError);
  EXPECT_EQ(few.min_df(), 3);
  EXPECT_EQ(few.max_df(), 0.9);
  // Regression: one column of predictions.
  TextLinModelTransformer r({.txt_cols = {"review"}, .cv_type = "KFold", .classification = false});
  Texts text;
  for (int i = 0; i < 10; ++i) text.push_back(i % 2 ? "high up" : "low down");
  EXPECT_EQ(r.fit_transform(review_frame_of(text), target(y)).ncols(), 1u);
}

// A continuous target: the out-of-fold and the fitted predictions follow
// the words, not one constant.
TEST_F(TransformersTest, TextLinearModelRegressionFollowsTheTarget) {
  Texts text;
  std::vector<double> y;
  for (int i = 0; i < 40; ++i) {
    const bool high = i % 2 == 1;
    text.push_back(high ? "great film, loved it" : "dull plot, poor acting");
    y.push_back((high ? 30.0 : 10.0) + 0.37 * (i % 7));
  }
  TextLinModelTransformer t({.txt_cols = {"review"}, .cv_type = "KFold", .classification = false});
  const framekit::Frame X = review_frame_of(text);
  for (const framekit::Frame& out : {t.fit_transform(X, target(y)), t.transform(X)}) {
    double high = 0, low = 0;
    for (std::size_t i = 0; i < 40; ++i) (i % 2 ? high : low) += out.columns()[0].get(i).as_double() / 20;
    EXPECT_GT(high - low, 10.0);
  }
}

// Three classes, the first output pruned: the descriptions left are #2 and
// #3, each naming every input column and ending in the settings.
TEST_F(TransformersTest, TextLinearModelDescriptionsNameTheInputColumns) {
  const char* const words[] = {"sunny warm day", "cold rain wind", "snow ice frost"};
  Texts text;
  std::vector<double> y;
  for (int i = 0; i < 30; ++i) {
    text.push_back(std::string(words[i % 3]));
    y.push_back(i % 3);
  }
  TextLinModelTransformer t({.txt_cols = {"b_text", "a_text"}, .cv_type = "KFold", .max_ngram = 3,
                             .C = core::Value(0.1), .output_features_to_drop = {"7_TxtTE:a_text.0"}});
  const framekit::Frame X({framekit::Column::from_strings(text)}, {"a_text"});
  EXPECT_EQ(t.fit_transform(X, target(y)).names(), (std::vector<std::string>{"TxtTE:a_text.1", "TxtTE:a_text.2"}));
  const std::string tail = " based on linear model on Tfidf features from text column ['a_text', 'b_text'] [internal:(3, 0.1)]";
  EXPECT_EQ(t.feature_desc(), (std::vector<std::string>{"Predicted probabilities of class #2" + tail,
                                                        "Predicted probabilities of class #3" + tail}));
  TextLinModelTransformer r({.txt_cols = {"review"}, .cv_type = "KFold", .max_ngram = 2, .C = core::Value(0.1),
                             .classification = false});
  r.fit_transform(review_frame_of(text), target(y));
  EXPECT_EQ(r.feature_desc(), (std::vector<std::string>{"Predicted outcome based on linear model on Tfidf features "
                                                        "from text column ['review'] [internal:(2, 0.1)]"}));
}

}  // namespace
}  // namespace vennelcore::transformers

#include "vennelcore/transformers/text/text_clust_dist.h"
#include "vennelcore/transformers/text/text_cluster_te.h"

namespace vennelcore::transformers {
namespace {

// A column with no term at all: each text transformer that builds a
// vocabulary passes the vectoriser's own error on as it is.
TEST_F(TransformersTest, TextColumnWithoutTermsRaisesTheVectoriserError) {
  const framekit::Frame X = review_frame_of(Texts{"", " ", "  ", "\t", "", " ", "", "  "});
  const framekit::Column y = target({0, 1, 0, 1, 0, 1, 0, 1});
  struct Case {
    const char* name;
    std::function<void()> fit;
  };
  const TextLinModelParams lin{.txt_cols = {"review"}, .cv_type = "KFold"};
  const Case cases[] = {
      {.name = "TextLinModel", .fit = [&] { TextLinModelTransformer(lin).fit_transform(X, y); }},
      {.name = "TextLinModel fit", .fit = [&] { TextLinModelTransformer(lin).fit(X, y); }},
      {.name = "TextClustDist",
       .fit = [&] { TextClustDistTransformer({.txt_cols = {"review"}}).fit_transform(X); }},
      {.name = "TextClustTE",
       .fit = [&] { TextClustTETransformer({.txt_cols = {"review"}, .num_folds = 2}).fit_transform(X, y); }},
  };
  for (const Case& c : cases) {
    try {
      c.fit();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "empty vocabulary; perhaps the documents only contain stop words")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace vennelcore::transformers

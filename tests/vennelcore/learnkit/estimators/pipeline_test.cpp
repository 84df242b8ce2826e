/*
 * Runs a two-step text pipeline, a TF-IDF vectoriser feeding a classifier, and compares its
 * probabilities with the same steps called by hand. The pipeline shares its step objects with the
 * caller, so fitting it fits the caller's handles too, while a clone gets unfitted steps of its
 * own. Parameters are reached through keys of the form step__parameter, and a refused update has
 * to leave each step as it was.
 */
#include "vennelcore/learnkit/estimators/pipeline.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/text/nbsvm.h"
#include "vennelcore/learnkit/text/tfidf.h"

namespace vennelcore::learnkit {
namespace {

using core::Value;

// Six distinct words in all. "good", "fine" and "great" occur only in documents labelled 1, the
// others only in those labelled 0, so the side each known probe word falls on is clear.
const Documents kDocs = {"good fine great", "bad awful", "fine good", "awful poor bad", "great good", "poor"};
const std::vector<double> kY = {1, 0, 1, 0, 1, 0};

// The text linear model's shape: the pipeline's output equals the steps run
// by hand, and the caller's handle on a step sees the fitted step.
TEST(Pipeline, ChainsStepsAndSharesThem) {
  auto tfidf = std::make_shared<TfidfVectorizer>();
  auto model = std::make_shared<NbSvmClassifier>();
  Pipeline pipe({{"tfidf", tfidf}, {"model", model}});
  pipe.fit(kDocs, kY);
  EXPECT_EQ(tfidf->vocabulary().size(), 6u);
  // Stops here if the caller's model was not fitted, since it is used directly below.
  ASSERT_TRUE(model->fitted());
  const Documents probe = {"good", "bad poor", "unknown"};
  const RowMatrix got = pipe.predict_proba(probe);
  const RowMatrix want = model->predict_proba(tfidf->transform(probe));
  EXPECT_TRUE(got.isApprox(want, 1e-15));
  // Column 1 is the probability of label 1.
  EXPECT_GT(got(0, 1), 0.5);
  EXPECT_LT(got(1, 1), 0.5);
  // A clone is unfitted, with the same parameters.
  const auto copy = std::dynamic_pointer_cast<Pipeline>(pipe.clone());
  EXPECT_EQ(copy->get_params(), pipe.get_params());
  EXPECT_FALSE(std::dynamic_pointer_cast<TfidfVectorizer>(copy->step("tfidf"))->fitted());
}

TEST(Pipeline, ParametersByStep) {
  Pipeline pipe({{"tfidf", std::make_shared<TfidfVectorizer>()}, {"model", std::make_shared<NbSvmClassifier>()}});
  const core::ValueMap before = pipe.get_params();
  EXPECT_EQ(before.at(Value("tfidf__ngram_range")), Value::tuple({Value(1), Value(1)}));
  EXPECT_EQ(before.at(Value("tfidf__max_df")), Value(1.0));
  EXPECT_EQ(before.at(Value("tfidf__min_df")), Value(1));
  EXPECT_EQ(before.at(Value("model__C")), Value(1.0));
  // One call reaches both steps; the prefix before the double underscore picks the step.
  pipe.set_params({{Value("tfidf__ngram_range"), Value::tuple({Value(1), Value(3)})},
                   {Value("tfidf__sublinear_tf"), Value(true)},
                   {Value("model__C"), Value(4.0)}});
  const core::ValueMap after = pipe.get_params();
  EXPECT_EQ(after.at(Value("tfidf__ngram_range")), Value::tuple({Value(1), Value(3)}));
  EXPECT_EQ(after.at(Value("tfidf__sublinear_tf")), Value(true));
  EXPECT_EQ(after.at(Value("model__C")), Value(4.0));

  struct Bad {
    core::ValueMap params;
    std::string names;
  };
  // In turn: an unknown step, an unknown parameter of a known step, a key with no step, and a
  // valid change paired with a bad value. In the last, model__C must stay 4.0 although its own new
  // value is fine.
  for (const Bad& b : std::vector<Bad>{{{{Value("svd__k"), Value(1)}}, "'svd'"},
                                       {{{Value("model__gamma"), Value(1)}}, "'gamma'"},
                                       {{{Value("C"), Value(1.0)}}, "'C'"},
                                       {{{Value("model__C"), Value(2.0)}, {Value("tfidf__norm"), Value("l3")}}, "'norm'"}}) {
    try {
      pipe.set_params(b.params);
      ADD_FAILURE() << b.names;
    } catch (const ValueError& e) {
      // The message must name the part of the key at fault, not merely report a failure.
      EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << e.what();
    }
  }
  // A refused call changes nothing.
  EXPECT_EQ(pipe.get_params(), after);
}

}  // namespace
}  // namespace vennelcore::learnkit

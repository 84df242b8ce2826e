/*
 * Runs the tf-idf vectoriser over the documents of a JSON fixture and compares what it learned and
 * what it returns with the stored reference. Each case fits once, and the same fitted object then
 * transforms new documents, so the second comparison depends on the vocabulary and weights kept
 * from the first. Refusals are checked by their exact error text.
 */
#include "vennelcore/learnkit/text/tfidf.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "test_paths.h"

namespace vennelcore::learnkit {
namespace {

nlohmann::json tfidf_fixture() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/tfidf.json");
  return nlohmann::json::parse(in);
}

// Compares through a dense copy, so an entry missing from the sparse matrix reads as 0 and an
// extra one shows up as well. A failed ASSERT returns from this helper alone; the calling test
// goes on.
void expect_rows(const SparseRowMatrix& got, const nlohmann::json& want) {
  ASSERT_EQ(got.rows(), static_cast<Eigen::Index>(want.size()));
  const RowMatrix dense = RowMatrix(got);
  for (Eigen::Index i = 0; i < dense.rows(); ++i) {
    ASSERT_EQ(dense.cols(), static_cast<Eigen::Index>(want.at(i).size()));
    for (Eigen::Index j = 0; j < dense.cols(); ++j)
      EXPECT_NEAR(dense(i, j), want.at(i).at(j).get<double>(), 1e-12);
  }
}

// Vocabulary, idf weights and unit rows as the reference gives them, for
// n-grams, document-frequency bounds and vocabulary limits.
TEST(TfidfVectorizer, MatchesTheReference) {
  const nlohmann::json f = tfidf_fixture();
  const auto docs = f.at("docs").get<std::vector<std::string>>();
  for (const nlohmann::json& c : f.at("cases")) {
    SCOPED_TRACE(c.dump().substr(0, 80));
    TfidfVectorizer v({.count = {.token_pattern = R"(\b\w+\b)",
                                 .ngram_max = c.at("ngram").get<int>(),
                                 .max_df = c.at("max_df").get<double>(),
                                 .min_df = c.at("min_df").get<std::int64_t>(),
                                 .max_features = c.at("max_features").is_null()
                                                     ? std::nullopt
                                                     : std::optional<int>(c.at("max_features").get<int>())}});
    const SparseRowMatrix X = v.fit_transform(docs);
    // Turns the term-to-column map round: {"b": 1, "a": 0} becomes ["a", "b"], which also checks
    // the column order. The columns must run from 0 to size - 1 for the writes to stay in range.
    std::vector<std::string> terms(v.vocabulary().size());
    for (const auto& [t, i] : v.vocabulary()) terms[static_cast<std::size_t>(i)] = t;
    EXPECT_EQ(terms, c.at("vocabulary").get<std::vector<std::string>>());
    const auto idf = c.at("idf").get<std::vector<double>>();
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(v.idf().size(), idf.size());
    for (std::size_t j = 0; j < idf.size(); ++j) EXPECT_NEAR(v.idf()[j], idf[j], 1e-12);
    expect_rows(X, c.at("X"));
    expect_rows(v.transform(f.at("new").get<std::vector<std::string>>()), c.at("new"));
  }
}

TEST(TfidfVectorizer, RefusesWhatLeavesNoTerm) {
  const nlohmann::json f = tfidf_fixture();
  for (const nlohmann::json& e : f.at("errors")) {
    TfidfVectorizer v({.count = {.token_pattern = R"(\b\w+\b)",
                                 .max_df = e.at("max_df").get<double>(),
                                 .min_df = e.at("min_df").get<std::int64_t>()}});
    try {
      v.fit_transform(e.at("docs").get<std::vector<std::string>>());
      // Reached only when the fit did not throw.
      ADD_FAILURE() << e.dump();
    } catch (const ValueError& err) {
      EXPECT_EQ(std::string(err.what()), e.at("error").get<std::string>());
    }
  }
  EXPECT_THROW(TfidfVectorizer().transform({"x"}), ValueError);
}

}  // namespace
}  // namespace vennelcore::learnkit

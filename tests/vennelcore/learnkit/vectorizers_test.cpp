/*
 * Compares the count and tf-idf vectorisers with reference results in a JSON fixture. The helpers
 * turn each case's settings into parameter structs; the tests fit on the shared documents, check
 * the vocabulary and rows, and transform new documents with the same fitted object. Further cases
 * check the exact text of refusals and the width check of the transformer used by itself.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/count_vectorizer.h"
#include "vennelcore/learnkit/tfidf.h"
#include "test_paths.h"

namespace vennelcore::learnkit {
namespace {

namespace text = framekit::text;

nlohmann::json vec_fixture() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/vectorizers.json");
  return nlohmann::json::parse(in);
}

// The JSON type picks the meaning: 1 becomes a bound of one document, 1.0 a fraction covering all
// of them. Reading both as double would lose the difference.
DfBound df_of(const nlohmann::json& v) {
  if (v.is_number_integer()) return DfBound(v.get<std::int64_t>());
  return DfBound(v.get<double>());
}

// A key left out of the settings keeps the default of CountParams, so a case lists just what it
// changes.
CountParams count_params(const nlohmann::json& s) {
  CountParams p;
  if (s.contains("analyzer")) p.analyzer = s.at("analyzer") == "char_wb" ? text::Analyzer::CharWb : text::Analyzer::Word;
  // The presence of the key is what counts; its value is not read.
  if (s.contains("strip_accents")) p.strip_accents = text::StripAccents::Unicode;
  if (s.contains("token_pattern")) p.token_pattern = s.at("token_pattern");
  if (s.contains("ngram_range")) {
    p.ngram_min = s.at("ngram_range").at(0);
    p.ngram_max = s.at("ngram_range").at(1);
  }
  if (s.contains("min_df")) p.min_df = df_of(s.at("min_df"));
  if (s.contains("max_df")) p.max_df = df_of(s.at("max_df"));
  if (s.contains("max_features")) p.max_features = s.at("max_features").get<int>();
  p.binary = s.value("binary", false);
  return p;
}

// Without a "norm" key the default norm stays; null switches it off and any other value selects
// L1.
TfidfWeighting weighting(const nlohmann::json& s) {
  TfidfWeighting w;
  if (s.contains("norm")) w.norm = s.at("norm").is_null() ? RowNorm::None : RowNorm::L1;
  w.use_idf = s.value("use_idf", true);
  w.smooth_idf = s.value("smooth_idf", true);
  w.sublinear_tf = s.value("sublinear_tf", false);
  return w;
}

// The dense copy makes absent entries compare as 0. A failed ASSERT leaves this helper but not the
// test, and the trace set by the caller names the case.
void vec_expect_rows(const SparseRowMatrix& got, const nlohmann::json& want) {
  ASSERT_EQ(got.rows(), static_cast<Eigen::Index>(want.size()));
  const RowMatrix dense = RowMatrix(got);
  for (Eigen::Index i = 0; i < dense.rows(); ++i) {
    ASSERT_EQ(dense.cols(), static_cast<Eigen::Index>(want.at(i).size()));
    for (Eigen::Index j = 0; j < dense.cols(); ++j)
      EXPECT_NEAR(dense(i, j), want.at(i).at(j).get<double>(), 1e-12) << i << "," << j;
  }
}

// Vocabulary in code-point order, counts of fitted and new documents, for
// count and fraction bounds (an integer max_df is a count of documents),
// ties at the max_features cut, binary counts and character n-grams.
TEST(CountVectorizer, MatchesTheToolkit) {
  const nlohmann::json f = vec_fixture();
  const auto docs = f.at("docs").get<std::vector<std::string>>();
  for (const nlohmann::json& c : f.at("counts")) {
    SCOPED_TRACE(c.at("settings").dump());
    CountVectorizer v(count_params(c.at("settings")));
    const SparseRowMatrix X = v.fit_transform(docs);
    EXPECT_EQ(v.feature_names(), c.at("vocabulary").get<std::vector<std::string>>());
    vec_expect_rows(X, c.at("X"));
    vec_expect_rows(v.transform(f.at("new").get<std::vector<std::string>>()), c.at("new"));
  }
}

// Idf weights and rows for smooth and plain idf, sublinear tf, the l1, l2
// and no norm, and idf switched off.
TEST(TfidfVectorizer, MatchesTheToolkit) {
  const nlohmann::json f = vec_fixture();
  const auto docs = f.at("docs").get<std::vector<std::string>>();
  for (const nlohmann::json& c : f.at("tfidf")) {
    SCOPED_TRACE(c.at("settings").dump());
    // Both helpers read the same settings object, each picking out its own keys.
    TfidfVectorizer v({.count = count_params(c.at("settings")), .weighting = weighting(c.at("settings"))});
    const SparseRowMatrix X = v.fit_transform(docs);
    EXPECT_EQ(v.counter().feature_names(), c.at("vocabulary").get<std::vector<std::string>>());
    const auto idf = c.at("idf").get<std::vector<double>>();
    // Guards the indexing below; with idf switched off the fixture states what size is expected.
    ASSERT_EQ(v.idf().size(), idf.size());
    for (std::size_t j = 0; j < idf.size(); ++j) EXPECT_NEAR(v.idf()[j], idf[j], 1e-12);
    vec_expect_rows(X, c.at("X"));
    vec_expect_rows(v.transform(f.at("new").get<std::vector<std::string>>()), c.at("new"));
  }
}

// The toolkit's ValueError texts, which the callers' retry ladders catch.
TEST(TfidfVectorizer, RefusesAsTheToolkitDoes) {
  const nlohmann::json f = vec_fixture();
  for (const nlohmann::json& e : f.at("errors")) {
    SCOPED_TRACE(e.dump());
    TfidfVectorizer v({.count = count_params(e.at("settings"))});
    try {
      v.fit_transform(e.at("docs").get<std::vector<std::string>>());
      // Reached only if the fit accepted documents it should refuse.
      ADD_FAILURE();
    } catch (const ValueError& err) {
      EXPECT_EQ(std::string(err.what()), e.at("error").get<std::string>());
    }
  }
  // Nothing has been fitted, so there is no vocabulary to look "x" up in.
  EXPECT_THROW(TfidfVectorizer().transform({"x"}), ValueError);
  TfidfTransformer t;
  // Neither matrix stores an entry, so the refusal can come only from the widths: fitted on 3
  // columns, given 4.
  t.fit(SparseRowMatrix(2, 3));
  EXPECT_THROW(t.transform(SparseRowMatrix(2, 4)), ValueError);
}

}  // namespace
}  // namespace vennelcore::learnkit

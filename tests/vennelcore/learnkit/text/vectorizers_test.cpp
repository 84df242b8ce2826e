#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/text/count_vectorizer.h"
#include "vennelcore/learnkit/text/tfidf.h"

namespace vennelcore::learnkit {
namespace {

namespace text = framekit::text;

nlohmann::json vec_fixture() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/vectorizers.json");
  return nlohmann::json::parse(in);
}

DfBound df_of(const nlohmann::json& v) {
  if (v.is_number_integer()) return DfBound(v.get<std::int64_t>());
  return DfBound(v.get<double>());
}

CountParams count_params(const nlohmann::json& s) {
  CountParams p;
  if (s.contains("analyzer")) p.analyzer = s.at("analyzer") == "char_wb" ? text::Analyzer::CharWb : text::Analyzer::Word;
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

TfidfWeighting weighting(const nlohmann::json& s) {
  TfidfWeighting w;
  if (s.contains("norm")) w.norm = s.at("norm").is_null() ? RowNorm::None : RowNorm::L1;
  w.use_idf = s.value("use_idf", true);
  w.smooth_idf = s.value("smooth_idf", true);
  w.sublinear_tf = s.value("sublinear_tf", false);
  return w;
}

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
    TfidfVectorizer v({.count = count_params(c.at("settings")), .weighting = weighting(c.at("settings"))});
    const SparseRowMatrix X = v.fit_transform(docs);
    EXPECT_EQ(v.counter().feature_names(), c.at("vocabulary").get<std::vector<std::string>>());
    const auto idf = c.at("idf").get<std::vector<double>>();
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
      ADD_FAILURE();
    } catch (const ValueError& err) {
      EXPECT_EQ(std::string(err.what()), e.at("error").get<std::string>());
    }
  }
  EXPECT_THROW(TfidfVectorizer().transform({"x"}), ValueError);
  TfidfTransformer t;
  t.fit(SparseRowMatrix(2, 3));
  EXPECT_THROW(t.transform(SparseRowMatrix(2, 4)), ValueError);
}


// Terms counted as texts straight from the analyzer: the vocabulary every
// fit and transform below must give, however the vectoriser numbers terms.
struct TextCounts {
  std::vector<std::string> vocabulary;
  std::vector<std::map<std::string, double>> rows;
};

TextCounts count_by_text(const CountParams& p, const std::vector<std::string>& docs) {
  const text::TextAnalyzer analyzer(p.analyzer_options());
  std::map<std::string, int> terms;
  TextCounts out;
  for (const std::string& d : docs) {
    auto& row = out.rows.emplace_back();
    for (const std::string& t : analyzer.analyze(d)) {
      row[t] += 1;
      terms[t] = 0;
    }
  }
  for (const auto& [t, _] : terms) out.vocabulary.push_back(t);
  return out;
}

void expect_counts(const SparseRowMatrix& X, const std::vector<std::string>& vocabulary,
                   const std::vector<std::map<std::string, double>>& rows) {
  ASSERT_EQ(X.rows(), static_cast<Eigen::Index>(rows.size()));
  std::map<std::string, std::int64_t> column;
  for (std::size_t j = 0; j < vocabulary.size(); ++j) column[vocabulary[j]] = static_cast<std::int64_t>(j);
  for (Eigen::Index i = 0; i < X.rows(); ++i) {
    std::map<std::string, double> want;
    for (const auto& [t, n] : rows[static_cast<std::size_t>(i)])
      if (column.contains(t)) want[t] = n;
    std::map<std::string, double> got;
    Eigen::Index last = -1;
    for (SparseRowMatrix::InnerIterator it(X, i); it; ++it) {
      EXPECT_GT(it.col(), last) << "row " << i;
      last = it.col();
      got[vocabulary[static_cast<std::size_t>(it.col())]] = it.value();
    }
    EXPECT_EQ(got, want) << "row " << i;
  }
}

// Word n-grams over many tokens that are prefixes of one another (so the
// blank joining them decides the order), multi-byte letters, long n-grams
// of many distinct tokens, n-grams without their shorter ones, stop words,
// and tokens holding blanks or control characters, whose joined texts can
// coincide ("a b" + "c" and "a" + "b c"): vocabulary and counts as the
// texts give them, in fit and in transform of new documents.
TEST(CountVectorizer, NgramsCountAsTheirTexts) {
  std::mt19937 gen(7);
  const std::vector<std::string> letters = {"a", "b", "é", "z", "_", "ß", "1"};
  auto word = [&](std::size_t max_len) {
    std::string w;
    const std::size_t n = 1 + gen() % max_len;
    for (std::size_t k = 0; k < n; ++k) w += letters[gen() % letters.size()];
    return w;
  };
  auto corpus = [&](std::size_t n_docs, std::size_t max_len, const char* sep) {
    std::vector<std::string> docs;
    for (std::size_t d = 0; d < n_docs; ++d) {
      std::string doc;
      for (std::size_t k = 0, n = gen() % 12; k < n; ++k) doc += (k ? sep : "") + word(max_len);
      docs.push_back(doc);
    }
    return docs;
  };
  struct Case {
    const char* name;
    CountParams params;
    std::vector<std::string> docs;
    std::vector<std::string> unseen;
  };
  const std::vector<Case> cases = {
      {.name = "1-3 grams", .params = {.ngram_min = 1, .ngram_max = 3}, .docs = corpus(300, 3, " "),
       .unseen = corpus(40, 4, " ")},
      {.name = "2-3 grams, single letters, stop words",
       .params = {.stop_words = {"a", "zz"}, .token_pattern = R"(\b\w+\b)", .ngram_min = 2, .ngram_max = 3},
       .docs = corpus(300, 2, " "), .unseen = corpus(40, 2, " ")},
      {.name = "1-7 grams of many tokens", .params = {.token_pattern = R"(\b\w+\b)", .ngram_min = 1, .ngram_max = 7},
       .docs = corpus(400, 5, " "), .unseen = corpus(40, 5, " ")},
      {.name = "tokens with blanks", .params = {.token_pattern = "[^,]+", .ngram_min = 1, .ngram_max = 2},
       .docs = {"a b,c", "a,b c", "a b,c,a", "x\ty,x", "x,\ty"}, .unseen = {"a,b c,a b", "a b,c", "x\ty,x"}},
      {.name = "a blank token, one-grams", .params = {.token_pattern = "[^,]+"},
       .docs = {"a b,a", "a,b"}, .unseen = {"a b,b,a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextCounts want = count_by_text(c.params, c.docs);
    CountVectorizer v(c.params);
    const SparseRowMatrix X = v.fit_transform(c.docs);
    EXPECT_EQ(v.feature_names(), want.vocabulary);
    expect_counts(X, want.vocabulary, want.rows);
    std::vector<std::string> more = c.docs;
    more.insert(more.end(), c.unseen.begin(), c.unseen.end());
    expect_counts(v.transform(more), want.vocabulary, count_by_text(c.params, more).rows);
    // One document alone is looked up by text rather than by number.
    expect_counts(v.transform({c.unseen[0]}), want.vocabulary, count_by_text(c.params, {c.unseen[0]}).rows);
  }
}

}  // namespace
}  // namespace vennelcore::learnkit

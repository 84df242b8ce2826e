#pragma once
// Tf-idf vectors of text documents, as the toolkit's TfidfVectorizer makes
// them with lower-casing, the token pattern "\b\w+\b" (maximal runs of
// word characters; bytes of multi-byte characters count as word
// characters), word n-grams from 1 to `ngram_max` joined by a blank, smooth
// idf (ln((1 + n) / (1 + df)) + 1) and rows scaled to unit length.
//
// The vocabulary keeps the terms whose document count lies within
// [min_df, max_df * documents]; with `max_features`, the most frequent of
// those (ties broken as the toolkit's sort breaks them). Terms are indexed
// in byte order.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

struct TfidfParams {
  std::optional<int> max_features = std::nullopt;
  int ngram_max = 1;
  std::int64_t min_df = 1;  // a count of documents
  double max_df = 1.0;      // a fraction of the documents
  template <class A>
  void serialize(A& ar) {
    ar(max_features, ngram_max, min_df, max_df);
  }
};

// The tokens and n-grams of one document, in the toolkit's order.
std::vector<std::string> analyze_words(const std::string& doc, int ngram_max);

class TfidfVectorizer {
 public:
  TfidfVectorizer() = default;
  explicit TfidfVectorizer(TfidfParams params) : params_(params) {}

  // ValueError when the documents hold no token, when max_df leaves fewer
  // documents than min_df, or when no term is left.
  SparseRowMatrix fit_transform(const std::vector<std::string>& docs);
  // Terms outside the vocabulary are ignored. ValueError before a fit.
  SparseRowMatrix transform(const std::vector<std::string>& docs) const;

  TfidfParams& params() { return params_; }
  const TfidfParams& params() const { return params_; }
  const std::map<std::string, std::int64_t>& vocabulary() const { return vocabulary_; }
  const std::vector<double>& idf() const { return idf_; }
  bool fitted() const { return !idf_.empty(); }

  template <class A>
  void serialize(A& ar) {
    ar(params_, vocabulary_, idf_);
  }

 private:
  TfidfParams params_;
  std::map<std::string, std::int64_t> vocabulary_;
  std::vector<double> idf_;
};

}  // namespace vennelcore::learnkit

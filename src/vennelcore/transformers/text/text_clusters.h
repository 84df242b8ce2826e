#pragma once
// What the two text cluster transformers (distances to centres, target
// encoding of the cluster id) do alike: read their shared arguments, build
// and fit the vectoriser and the k-means on one text column, and name the
// clusters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/text/text_documents.h"

namespace vennelcore::transformers {

// The text column and the vectoriser's and k-means' sizes, read from a bound
// argument map into any parameter struct that has them.
template <class Params>
void bind_text_cluster_params(Params& p, const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  p.txt_cols = first_text_column(at("txt_cols"));
  p.max_features = at("max_features").is_null()
                       ? std::nullopt
                       : std::optional<int>(static_cast<int>(at("max_features").as_int()));
  p.max_ngram = static_cast<int>(at("max_ngram").as_int());
  p.n_clusters = static_cast<int>(at("n_clusters").as_int());
}

// Keeps only the first of `p.txt_cols` and builds the unfitted vectoriser
// and k-means of `p`.
template <class Params>
void set_up_text_clusters(Params& p, learnkit::TfidfVectorizer& vectorizer,
                          learnkit::MiniBatchKMeans& kmeans) {
  if (p.txt_cols.size() > 1) p.txt_cols.resize(1);
  vectorizer = text_cluster_vectorizer(p.max_ngram, p.max_features);
  kmeans = learnkit::MiniBatchKMeans({.n_clusters = p.n_clusters, .random_state = p.random_state});
}

// The one text column of `txt_cols`; IndexError when there is none.
const std::string& text_cluster_column(const std::vector<std::string>& txt_cols);

// Fits the vectoriser on `docs` down the threshold ladder from (3, 0.9) and
// the k-means with `n_clusters` clusters on the unit-length vectors (the
// k-means' own ValueError when there are fewer rows than clusters, with the
// vectoriser already fitted). `min_df` and `max_df` end as the bounds of the
// last attempt; when even (1, 1.0) keeps no term, the vectoriser's own
// ValueError, unchanged.
void fit_text_clusters(learnkit::TfidfVectorizer& vectorizer, learnkit::MiniBatchKMeans& kmeans,
                       int n_clusters, const std::vector<std::string>& docs, std::int64_t& min_df,
                       double& max_df);

// The fitted vectoriser's unit-length vectors of `docs`.
learnkit::SparseRowMatrix text_cluster_vectors(const learnkit::TfidfVectorizer& vectorizer,
                                               const std::vector<std::string>& docs);

// The names of `l` clusters of `col`, and their descriptions.
std::vector<std::string> text_cluster_names(int n_clusters, const std::string& col, int l);
std::vector<std::string> text_cluster_verbose_names(std::optional<int> max_features, const std::string& col,
                                                    int l);

}  // namespace vennelcore::transformers

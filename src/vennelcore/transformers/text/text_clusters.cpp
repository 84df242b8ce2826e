/*
 * Holds the steps shared by the text cluster transformers: fitting a vectoriser and a k-means on
 * documents, turning later documents into vectors of the same form, and naming the clusters.
 * fit_text_clusters has to come before text_cluster_vectors, which uses the vocabulary learned
 * there. The estimators and the bounds belong to the caller and are changed in place.
 */
#include "vennelcore/transformers/text/text_clusters.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

const std::string& text_cluster_column(const std::vector<std::string>& txt_cols) {
  if (txt_cols.empty()) throw IndexError(std::string(kListIndex));
  return txt_cols.front();
}

void fit_text_clusters(learnkit::TfidfVectorizer& vectorizer, learnkit::MiniBatchKMeans& kmeans,
                       int n_clusters, const std::vector<std::string>& docs, std::int64_t& min_df,
                       double& max_df) {
  // Each fit starts again from the strictest bounds, so bounds loosened by an earlier fit do not
  // carry over.
  min_df = kTextDefaultMinDf;
  max_df = kTextDefaultMaxDf;
  learnkit::WideningFit fitted;
  try {
    fitted = learnkit::fit_transform_widening(vectorizer, docs, min_df, max_df);
  } catch (const ValueError&) {
    // The widening threw before returning its bounds, so they are read back from the vectoriser,
    // which still holds those it was last set to.
    min_df = static_cast<std::int64_t>(vectorizer.count_params().min_df.value());
    max_df = vectorizer.count_params().max_df.value();
    throw;
  }
  min_df = fitted.min_df;
  max_df = fitted.max_df;
  // At unit length the squared distance of two vectors is 2 - 2cos, so document length does not
  // sway the clusters.
  const learnkit::SparseRowMatrix normed = learnkit::normalize_rows_l2(fitted.X);
  kmeans.params().n_clusters = n_clusters;
  kmeans.fit(normed);
}

learnkit::SparseRowMatrix text_cluster_vectors(const learnkit::TfidfVectorizer& vectorizer,
                                               const std::vector<std::string>& docs) {
  return learnkit::normalize_rows_l2(vectorizer.transform(docs));
}

std::vector<std::string> text_cluster_names(int n_clusters, const std::string& col, int l) {
  std::vector<std::string> out;
  // Counts from 0, whereas the verbose names count from 1: for l = 3 the numbers are 0, 1, 2 here
  // and 1, 2, 3 there.
  for (int i = 0; i < l; ++i)
    out.push_back(pyformat(kTextClusterNames, int64_t{n_clusters}, col, int64_t{i}));
  return out;
}

std::vector<std::string> text_cluster_verbose_names(std::optional<int> max_features, const std::string& col,
                                                    int l) {
  std::vector<std::string> out;
  for (int i = 1; i <= l; ++i)
    out.push_back(max_features
                      ? pyformat(kTextClusterVerbose, int64_t{i}, int64_t{*max_features}, int64_t{l}, col)
                      : pyformat(kTextClusterVerboseAll, int64_t{i}, int64_t{l}, col));
  return out;
}

}  // namespace vennelcore::transformers

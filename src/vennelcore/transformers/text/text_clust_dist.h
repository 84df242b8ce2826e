#pragma once
// Distances of text to clusters: the documents of one text column (numbers
// written as "%d" / "%f", missing values one shared document) become tf-idf
// vectors, scaled to unit length and clustered by mini-batch k-means;
// feature k of a row is its distance to centre k. With `sparsify` only the
// distances below the row's mean distance remain, the others read 0.
//
// Fitting retries the vectoriser with looser document-frequency bounds
// (min_df 3, 2, 1; max_df 0.9, 0.95, 1.0) while it finds no term. A fit on
// fewer rows than `n_clusters` uses one cluster per row (the configured
// count stays for the next fit and the names). The vectors stay sparse.
// The transformer has no scoring-pipeline form.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

struct TextClustDistParams {
  std::vector<std::string> txt_cols = {};  // only the first is read
  std::optional<int> max_features = 100;
  int max_ngram = 1;
  int n_clusters = 3;
  bool sparsify = true;
  std::optional<std::int64_t> random_state = 42;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class TextClustDistTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TextClustDistTransformer";
  static constexpr std::int64_t kDefaultMinDf = 3;
  static constexpr double kDefaultMaxDf = 0.9;

  TextClustDistTransformer() = default;
  explicit TextClustDistTransformer(TextClustDistParams params);
  // `txt_cols` is one name or a list whose first entry (flattened) is used.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // The vectoriser's last ValueError when even (1, 1.0) keeps no term; the
  // k-means' errors as they come. y is ignored.
  TextClustDistTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // fit_transform is the base's: fit, then transform of X alone, traced.
  // One dtype_global column per centre, pruned ones left out. ValueError
  // before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // NotImplementedError naming the class.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  std::vector<std::string> get_names(const std::string& col, int l) const;
  std::vector<std::string> get_verbose_names(const std::string& col, int l) const;

  const TextClustDistParams& params() const { return params_; }
  std::int64_t min_df() const { return min_df_; }
  double max_df() const { return max_df_; }
  const learnkit::TfidfVectorizer& vectorizer() const { return vectorizer_; }
  const learnkit::MiniBatchKMeans& cluster_algo() const { return cluster_algo_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.txt_cols, params_.max_features, params_.max_ngram,
       params_.n_clusters, params_.sparsify, params_.random_state, params_.output_features_to_drop, params_.copy,
       min_df_, max_df_, vectorizer_, cluster_algo_);
  }

 private:
  const std::string& text_column() const;

  TextClustDistParams params_;
  std::int64_t min_df_ = kDefaultMinDf;
  double max_df_ = kDefaultMaxDf;
  learnkit::TfidfVectorizer vectorizer_;
  learnkit::MiniBatchKMeans cluster_algo_;
};

}  // namespace vennelcore::transformers

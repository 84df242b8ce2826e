#pragma once
// Target encoding of text clusters: the documents of one text column become
// tf-idf vectors (numbers are written as text first, missing values become
// one shared document), the vectors are clustered by mini-batch k-means,
// and the cluster id is target-encoded out of fold. Output names carry
// "TextClustTE_<n_clusters>" in place of the encoder's "CVTE".
//
// Fitting retries the vectoriser with looser document-frequency bounds
// (min_df 3, 2, 1 documents; max_df 0.9, 0.95, 1.0 of them) while it finds
// no term. A fit on fewer rows than `n_clusters` uses one cluster per row.
// The vectors stay sparse throughout.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/categorical/target_encode.h"

namespace vennelcore::transformers {

struct TextClustTEParams {
  std::vector<std::string> txt_cols = {};  // only the first is encoded
  std::optional<int> max_features = 100;
  int max_ngram = 1;
  int n_clusters = 3;
  int num_folds = 5;
  std::optional<std::int64_t> random_state = 42;
  std::string cv_type = "KFold";
  // As given (int or float), for the descriptions; none for min_rows unset.
  core::Value inflection_point = core::Value(10);
  core::Value steepness = core::Value(20);
  core::Value min_rows = core::Value();
  bool multi_class = false;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class TextClustTETransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TextClustTETransformer";
  static constexpr std::string_view kNanToken = "__VAZ__NA__";
  static constexpr std::string_view kTokenPattern = R"(\b\w+\b)";
  static constexpr std::int64_t kDefaultMinDf = 3;
  static constexpr double kDefaultMaxDf = 0.9;

  TextClustTETransformer() = default;
  explicit TextClustTETransformer(TextClustTEParams params);
  // `txt_cols` is one name or a list whose first entry (flattened) is used.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Does nothing: the transformer is fitted by fit_transform.
  TextClustTETransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  // The vectoriser's last ValueError when even min_df 1, max_df 1.0 keeps
  // no term.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // ValueError before a fit; y is ignored.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The class has no scoring-pipeline form: NotImplementedError "Method
  // write_to_vexo() is not implemented for TextClustTETransformer", fitted
  // or not, with nothing written.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // One document per row: integers as "%d", reals as "%f" (missing "nan"),
  // texts as they are with missing ones as the shared missing-value token.
  static std::vector<std::string> documents(const framekit::Column& col);
  std::vector<std::string> convert_feature_names(const std::vector<std::string>& names) const;
  std::vector<std::string> get_names(const std::string& col, int l) const;
  std::vector<std::string> get_verbose_names(const std::string& col, int l) const;

  const TextClustTEParams& params() const { return params_; }
  // The bounds of the vectoriser attempt that succeeded last.
  std::int64_t min_df() const { return min_df_; }
  double max_df() const { return max_df_; }
  const learnkit::TfidfVectorizer& vectorizer() const { return vectorizer_; }
  const std::shared_ptr<CVTargetEncodeDT>& te_coder() const { return te_coder_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.txt_cols, params_.max_features, params_.max_ngram,
       params_.n_clusters, params_.num_folds, params_.random_state, params_.cv_type, params_.inflection_point,
       params_.steepness, params_.min_rows, params_.multi_class, params_.output_features_to_drop,
       params_.copy, min_df_, max_df_, vectorizer_, cluster_algo_, te_coder_);
  }

 private:
  const std::string& text_column() const;
  framekit::Frame cluster_frame(const std::vector<std::int32_t>& ids) const;
  framekit::Frame finish(const framekit::Frame& encoded) const;

  TextClustTEParams params_;
  std::int64_t min_df_ = kDefaultMinDf;
  double max_df_ = kDefaultMaxDf;
  learnkit::TfidfVectorizer vectorizer_;
  learnkit::MiniBatchKMeans cluster_algo_;
  std::shared_ptr<CVTargetEncodeDT> te_coder_;
};

}  // namespace vennelcore::transformers

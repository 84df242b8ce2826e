#include "vennelcore/transformers/text/text_clust_dist.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_documents.h"
#include "vennelcore/utils/list_utils.h"

namespace vennelcore::transformers {

TextClustDistTransformer::TextClustDistTransformer(TextClustDistParams params) : params_(std::move(params)) {
  if (params_.txt_cols.size() > 1) params_.txt_cols.resize(1);
  input_feature_names_ = params_.txt_cols;
  f_desc_ = std::vector<std::string>{};
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
  vectorizer_ = text_cluster_vectorizer(params_.max_ngram, params_.max_features);
  cluster_algo_ =
      learnkit::MiniBatchKMeans({.n_clusters = params_.n_clusters, .random_state = params_.random_state});
}

std::shared_ptr<Transformer> TextClustDistTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TextClustDistParams p;
  p.txt_cols = first_text_column(at("txt_cols"));
  p.max_features = at("max_features").is_null()
                       ? std::nullopt
                       : std::optional<int>(static_cast<int>(at("max_features").as_int()));
  p.max_ngram = static_cast<int>(at("max_ngram").as_int());
  p.n_clusters = static_cast<int>(at("n_clusters").as_int());
  p.sparsify = at("sparsify").truthy();
  p.random_state = at("random_state").is_null() ? std::nullopt
                                                : std::optional<std::int64_t>(at("random_state").as_int());
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return std::make_shared<TextClustDistTransformer>(std::move(p));
}

const TransformerClassInfo& TextClustDistTransformer::class_info() const { return transformer_class(kClassName); }

const std::string& TextClustDistTransformer::text_column() const {
  if (params_.txt_cols.empty()) throw IndexError(std::string(kListIndex));
  return params_.txt_cols.front();
}

std::vector<std::string> TextClustDistTransformer::get_names(const std::string& col, int l) const {
  std::vector<std::string> out;
  for (int i = 0; i < l; ++i) out.push_back(pyformat(kTextClusterNames, int64_t{params_.n_clusters}, col, int64_t{i}));
  return out;
}

std::vector<std::string> TextClustDistTransformer::get_verbose_names(const std::string& col, int l) const {
  std::vector<std::string> out;
  for (int i = 1; i <= l; ++i)
    out.push_back(params_.max_features
                      ? pyformat(kTextClusterVerbose, int64_t{i}, int64_t{*params_.max_features}, int64_t{l}, col)
                      : pyformat(kTextClusterVerboseAll, int64_t{i}, int64_t{l}, col));
  return out;
}

TextClustDistTransformer& TextClustDistTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                        const FitParams& /*fit_params*/) {
  const std::vector<std::string> docs = text_documents(X.column(text_column()));
  output_feature_names_ = std::vector<std::string>{};
  min_df_ = kDefaultMinDf;
  max_df_ = kDefaultMaxDf;
  learnkit::WideningFit fitted;
  try {
    fitted = learnkit::fit_transform_widening(vectorizer_, docs, min_df_, max_df_);
  } catch (const ValueError& e) {
    min_df_ = static_cast<std::int64_t>(vectorizer_.count_params().min_df.value());
    max_df_ = vectorizer_.count_params().max_df.value();
    throw ValueError(pyformat(kTextNoTerm, text_column(), std::string(e.what())));
  }
  min_df_ = fitted.min_df;
  max_df_ = fitted.max_df;
  const learnkit::SparseRowMatrix normed = learnkit::normalize_rows_l2(fitted.X);
  // At most one cluster per row for this fit; the configured count stays.
  cluster_algo_.params().n_clusters = std::min<int>(params_.n_clusters, static_cast<int>(normed.rows()));
  cluster_algo_.fit(normed);
  const int k = static_cast<int>(cluster_algo_.cluster_centers().rows());
  output_feature_names_ = get_names(text_column(), k);
  f_desc_ = get_verbose_names(text_column(), k);
  return *this;
}

framekit::Frame TextClustDistTransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                        const FitParams& fit_params) {
  fit(X, y, fit_params);
  return transform(X);
}

framekit::Frame TextClustDistTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  if (!cluster_algo_.fitted()) throw ValueError(pyformat(kTextClustDistNotFitted, std::string(kClassName)));
  const std::vector<std::string> docs = text_documents(X.column(text_column()));
  const learnkit::SparseRowMatrix normed = learnkit::normalize_rows_l2(vectorizer_.transform(docs));
  learnkit::RowMatrix d = learnkit::centre_distances(normed, cluster_algo_.cluster_centers());
  if (params_.sparsify) {
    for (Eigen::Index i = 0; i < d.rows(); ++i) {
      const double mean = d.row(i).mean();
      for (Eigen::Index c = 0; c < d.cols(); ++c)
        if (!(d(i, c) < mean)) d(i, c) = 0.0;
    }
  }
  std::vector<framekit::Column> cols;
  for (Eigen::Index c = 0; c < d.cols(); ++c) {
    std::vector<double> v(static_cast<std::size_t>(d.rows()));
    for (Eigen::Index i = 0; i < d.rows(); ++i) v[static_cast<std::size_t>(i)] = d(i, c);
    cols.push_back(framekit::Column::from_vector(v).cast(dtype_global()));
  }
  framekit::Frame out(std::move(cols), *output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  return out;
}

vexo::VexoFrame TextClustDistTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/,
                                                        const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError(pyformat(kWriteToVexoNotImplemented, std::string(class_name())));
}

}  // namespace vennelcore::transformers

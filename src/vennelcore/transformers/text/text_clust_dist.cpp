/*
 * A text column becomes one numeric column per cluster, holding the distance of each row's text
 * vector to that cluster's centre. fit trains the vectoriser and the clustering together and names
 * the outputs after the centres found; transform runs new texts through the same fitted pair. Both
 * read the column given by text_column, and transform needs a completed fit. The work shared with
 * other text cluster code sits in helper functions.
 */
#include "vennelcore/transformers/text/text_clust_dist.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_clusters.h"
#include "vennelcore/utils/list_utils.h"

namespace vennelcore::transformers {

TextClustDistTransformer::TextClustDistTransformer(TextClustDistParams params) : params_(std::move(params)) {
  // Prepares the vectoriser and the clustering from the stored parameters, so params_ has to be
  // initialised before this call.
  set_up_text_clusters(params_, vectorizer_, cluster_algo_);
  input_feature_names_ = params_.txt_cols;
  f_desc_ = std::vector<std::string>{};
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
}

std::shared_ptr<Transformer> TextClustDistTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TextClustDistParams p;
  bind_text_cluster_params(p, bound);
  p.sparsify = at("sparsify").truthy();
  // A null seed stays an empty optional and is not turned into a number.
  p.random_state = at("random_state").is_null() ? std::nullopt
                                                : std::optional<std::int64_t>(at("random_state").as_int());
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  // A first entry that is itself a list names every column it holds; the
  // text column is its first.
  std::vector<std::string> names = p.txt_cols;
  // p is moved from here, which is why the names were copied out of it beforehand.
  auto t = std::make_shared<TextClustDistTransformer>(std::move(p));
  t->input_feature_names_ = std::move(names);
  return t;
}

const TransformerClassInfo& TextClustDistTransformer::class_info() const { return transformer_class(kClassName); }

const std::string& TextClustDistTransformer::text_column() const {
  return text_cluster_column(params_.txt_cols);
}

std::vector<std::string> TextClustDistTransformer::get_names(const std::string& col, int l) const {
  return text_cluster_names(params_.n_clusters, col, l);
}

std::vector<std::string> TextClustDistTransformer::get_verbose_names(const std::string& col, int l) const {
  return text_cluster_verbose_names(params_.max_features, col, l);
}

TextClustDistTransformer& TextClustDistTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                        const FitParams& /*fit_params*/) {
  const std::vector<std::string> docs = text_documents(X.column(text_column()));
  // Cleared before training, so a fit that throws does not leave the previous names beside a
  // changed model.
  output_feature_names_ = std::vector<std::string>{};
  fit_text_clusters(vectorizer_, cluster_algo_, params_.n_clusters, docs, min_df_, max_df_);
  // Counted from the fitted centres and not from the n_clusters setting, because transform makes
  // one column per centre and the names must match that number.
  const int k = static_cast<int>(cluster_algo_.cluster_centers().rows());
  output_feature_names_ = get_names(text_column(), k);
  f_desc_ = get_verbose_names(text_column(), k);
  return *this;
}

framekit::Frame TextClustDistTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  if (!cluster_algo_.fitted()) throw ValueError(pyformat(kTextClustDistNotFitted, std::string(kClassName)));
  const std::vector<std::string> docs = text_documents(X.column(text_column()));
  const learnkit::SparseRowMatrix normed = text_cluster_vectors(vectorizer_, docs);
  // One row per document and one column per centre, in the order of the centres.
  learnkit::RowMatrix d = learnkit::centre_distances(normed, cluster_algo_.cluster_centers());
  if (params_.sparsify) {
    for (Eigen::Index i = 0; i < d.rows(); ++i) {
      // Taken before any entry of the row is changed; zeroing while averaging would shift the
      // threshold.
      const double mean = d.row(i).mean();
      // Keeps only distances strictly below the row's mean: 1, 2 and 6 have the mean 3, so the row
      // becomes 1, 2, 0. Equal distances such as 2 and 2 both become 0, as does the only distance
      // when there is one cluster. The negated comparison also turns a NaN into 0.
      for (Eigen::Index c = 0; c < d.cols(); ++c)
        if (!(d(i, c) < mean)) d(i, c) = 0.0;
    }
  }
  std::vector<framekit::Column> cols;
  for (Eigen::Index c = 0; c < d.cols(); ++c) {
    std::vector<double> v(static_cast<std::size_t>(d.rows()));
    for (Eigen::Index i = 0; i < d.rows(); ++i) v[static_cast<std::size_t>(i)] = d(i, c);
    // Sparsifying works in double precision; the cast to the engine's type comes last.
    cols.push_back(framekit::Column::from_vector(v).cast(dtype_global()));
  }
  framekit::Frame out(std::move(cols), *output_feature_names_);
  // Dropping goes by name, so it follows the naming of the full set; names that are not present
  // are ignored.
  out.delete_columns_if_present(dropped_names());
  return out;
}

vexo::VexoFrame TextClustDistTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/,
                                                        const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError(pyformat(kWriteToVexoNotImplemented, std::string(class_name())));
}

}  // namespace vennelcore::transformers

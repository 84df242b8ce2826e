/*
 * Turns the first text column into cluster ids and replaces each id by a target encoding.
 * fit_transform does the fitting: it makes the documents, fits the vectoriser and the k-means,
 * wraps the training labels in a one-column frame and hands that with y to a cross-validated
 * encoder. transform repeats the path with what was fitted, predicting the ids of the new rows.
 * The vectoriser, the k-means, the encoder and the output names are state shared by the two, so
 * fit_transform has to run first.
 */
#include "vennelcore/transformers/text/text_cluster_te.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_clusters.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

TextClustTETransformer::TextClustTETransformer(TextClustTEParams params) : params_(std::move(params)) {
  // Runs before the names are recorded because it cuts params_.txt_cols to one entry: {"a", "b"}
  // leaves {"a"}, and input_feature_names_ then copies the shortened list.
  set_up_text_clusters(params_, vectorizer_, cluster_algo_);
  input_feature_names_ = params_.txt_cols;
  f_desc_ = std::vector<std::string>{};
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
}

std::shared_ptr<Transformer> TextClustTETransformer::make(const core::ValueMap& bound) {
  TextClustTEParams p;
  bind_text_cluster_params(p, bound);
  bind_inner_encoder_params(p, bound);
  return std::make_shared<TextClustTETransformer>(std::move(p));
}

const TransformerClassInfo& TextClustTETransformer::class_info() const {
  return transformer_class(kClassName);
}

const std::string& TextClustTETransformer::text_column() const {
  return text_cluster_column(params_.txt_cols);
}

std::vector<std::string> TextClustTETransformer::documents(const framekit::Column& col) {
  return text_documents(col);
}

std::vector<std::string> TextClustTETransformer::convert_feature_names(
    const std::vector<std::string>& names) const {
  const std::string tag = "TextClustTE_" + std::to_string(params_.n_clusters);
  std::vector<std::string> out;
  for (const std::string& n : names) {
    // Whatever stands before the original-feature prefix is replaced by the tag, "TextClustTE_3"
    // for three clusters, and the prefix with all that follows is kept. A name without the prefix
    // becomes the tag alone.
    const size_t at = n.find(utils::orig_feat_prefix);
    out.push_back(tag + (at == std::string::npos ? std::string() : n.substr(at)));
  }
  return out;
}

std::vector<std::string> TextClustTETransformer::get_names(const std::string& col, int l) const {
  return text_cluster_names(params_.n_clusters, col, l);
}

std::vector<std::string> TextClustTETransformer::get_verbose_names(const std::string& col, int l) const {
  return text_cluster_verbose_names(params_.max_features, col, l);
}

framekit::Frame TextClustTETransformer::cluster_frame(const std::vector<std::int32_t>& ids) const {
  // The id column takes the text column's name. Fitting and transforming both build their frame
  // here, so the encoder meets the same column name each time.
  return framekit::Frame({framekit::Column::from_vector(ids)}, {text_column()});
}

framekit::Frame TextClustTETransformer::finish(const framekit::Frame& encoded) const {
  framekit::Frame out = encoded;
  // Renaming comes before the drop because output_feature_names_ has one entry per encoded column;
  // with columns already gone the two would no longer line up. The list has to be filled by then,
  // which fit_transform does before its own call.
  out.set_names(*output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  return at_dtype_global(std::move(out));
}

TextClustTETransformer& TextClustTETransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  return *this;
}

framekit::Frame TextClustTETransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                      const FitParams& /*fit_params*/) {
  const std::vector<std::string> docs = documents(X.column(text_column()));
  // Emptied before anything is fitted, so a fit that throws further down does not leave the names
  // of an earlier one.
  output_feature_names_ = std::vector<std::string>{};
  // Fewer rows than clusters ends the fit with the k-means' own error.
  fit_text_clusters(vectorizer_, cluster_algo_, params_.n_clusters, docs, min_df_, max_df_);
  // The training rows take the labels the k-means stored while fitting, one per document in row
  // order, so that each id stays beside its entry in y.
  const framekit::Frame clusters = cluster_frame(cluster_algo_.labels());

  TargetEncodeParams p;
  p.cat_cols = clusters.names();
  p.num_folds = params_.num_folds;
  p.random_state = params_.random_state;
  p.cv_type = params_.cv_type;
  p.inflection_point = params_.inflection_point.as_double();
  p.steepness = params_.steepness.as_double();
  // A null min_rows is not converted; the field keeps the default of TargetEncodeParams.
  if (!params_.min_rows.is_null()) p.min_rows = params_.min_rows.as_double();
  p.multi_class = params_.multi_class;
  p.copy = params_.copy;
  // The three smoothing values go in twice: as doubles for the computation and, in this tuple, as
  // they were given, so that an integer 10 can still be told from 10.0 in the descriptions.
  te_coder_ = std::make_shared<CVTargetEncodeDT>(
      std::move(p), core::Value::tuple({params_.inflection_point, params_.steepness, params_.min_rows}));
  const framekit::Frame encoded = te_coder_->fit_transform(clusters, y);
  // Has to precede finish, which reads these names.
  output_feature_names_ = convert_feature_names(encoded.names());
  std::vector<std::string> descs;
  for (const std::string& d : te_coder_->feature_desc()) {
    descs.push_back(d + pyformat(kClusteredDesc, int64_t{params_.n_clusters}));
  }
  f_desc_ = std::move(descs);
  return finish(encoded);
}

framekit::Frame TextClustTETransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  const std::vector<std::string> docs = documents(X.column(text_column()));
  // Unfitted, the vectoriser refuses first; a fit that failed after it
  // left no encoder.
  const learnkit::SparseRowMatrix normed = text_cluster_vectors(vectorizer_, docs);
  if (!te_coder_) throw ValueError(std::string(kTextClusterNotFitted));
  // New rows have no stored labels, so predict assigns each vector to one of the fitted clusters,
  // and the encoder only looks up what it learned, without y.
  return finish(te_coder_->transform(cluster_frame(cluster_algo_.predict(normed))));
}

vexo::VexoFrame TextClustTETransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/,
                                                      const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError(pyformat(kWriteToVexoNotImplemented, std::string(class_name())));
}

}  // namespace vennelcore::transformers

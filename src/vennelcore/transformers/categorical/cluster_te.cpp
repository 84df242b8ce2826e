/*
 * Chains two fitted steps: a clusterer turns the numeric columns into cluster ids, and an
 * out-of-fold target encoder turns those ids into target statistics. fit_transform builds and fits
 * both anew, and transform replays them on new rows. Both paths end in finish, which renames,
 * prunes and casts, so training and later output have the same layout. The presence of te_coder_
 * marks the object as fitted.
 */
#include "vennelcore/transformers/categorical/cluster_te.h"

#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

}  // namespace

// Creates an unfitted clusterer straight away, so cluster_id() has an object to return before any
// fit.
ClusterTETransformer::ClusterTETransformer(ClusterTEParams params) : params_(std::move(params)) {
  f_desc_ = std::vector<std::string>{};
  input_feature_names_ = params_.num_cols;
  transform_init();
  output_features_to_drop_ = params_.output_features_to_drop;
  // The numeric settings are stored as the caller gave them, so an integer 10 is not turned into
  // 10.0.
  f_desc_extra_ = core::Value::tuple({core::Value(int64_t{params_.clust_num}), core::Value(params_.l2_norm),
                                      params_.inflection_point, params_.steepness, params_.min_rows});
}

std::shared_ptr<Transformer> ClusterTETransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  ClusterTEParams p;
  p.num_cols = list_of_strings(at("num_cols"), "num_cols");
  p.clust_num = static_cast<int>(at("clust_num").as_int());
  p.unique_vals = at("unique_vals").truthy();
  p.l2_norm = at("l2_norm").truthy();
  // Fills in the settings that belong to the target encoder; the lines above read those of the
  // clustering and the columns.
  bind_inner_encoder_params(p, bound);
  return std::make_shared<ClusterTETransformer>(std::move(p));
}

const TransformerClassInfo& ClusterTETransformer::class_info() const {
  return transformer_class(kClassName);
}

// Replaces the clusterer instead of reusing it, so nothing learned from an earlier fit carries
// over.
void ClusterTETransformer::transform_init() {
  // Only the columns, the cluster count and unique_vals reach the clusterer;
  // it keeps its own defaults for the rest (standardising, seed 42).
  cluster_id_ = std::make_shared<ClusterIdTransformer>(ClusterIdParams{
      .clust_num = {params_.clust_num}, .num_cols = params_.num_cols, .unique_vals = params_.unique_vals});
}

// Keeps the text from the first separator on, so CVTE:ClusterID10:a:b.0 becomes
// ClusterTE:ClusterID10:a:b.0. A name without a separator becomes plain ClusterTE.
std::vector<std::string> ClusterTETransformer::convert_feature_names(
    const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const size_t at = n.find(utils::orig_feat_prefix);
    out.push_back("ClusterTE" + (at == std::string::npos ? std::string() : n.substr(at)));
  }
  return out;
}

ClusterTETransformer& ClusterTETransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  return *this;
}

// The order matters: the converted names are settled first, then put on the frame, and columns are
// dropped after that, because the names to drop are matched against the converted ones and not the
// encoder's own.
framekit::Frame ClusterTETransformer::finish(const framekit::Frame& encoded) {
  output_names_.update(output_feature_names_, encoded.names(),
                       [this](const std::vector<std::string>& names) { return convert_feature_names(names); });
  framekit::Frame out = encoded;
  out.set_names(*output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  return at_dtype_global(std::move(out));
}

// The work runs inside the function handed to tracetrans, which is why the result is declared
// outside and captured by reference.
framekit::Frame ClusterTETransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                    const FitParams& fit_params) {
  framekit::Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        // Descriptions and output names are emptied before the work, so those of an earlier run do
        // not linger if this one throws.
        f_desc_ = std::vector<std::string>{};
        output_feature_names_ = std::vector<std::string>{};
        transform_init();
        const framekit::Frame X_self = X.select(params_.num_cols);
        // An empty num_cols selects nothing, and there would be no data to cluster.
        if (X_self.ncols() == 0) {
          throw AssertionError(
              pyformat(kClusterTENoFeatures, names_text(X.names()), names_text(params_.num_cols)));
        }
        // The clusterer sees all rows and never the target; the folds apply to the encoding step
        // alone.
        const framekit::Frame clustered = cluster_id_->fit_transform(X_self);
        TargetEncodeParams p;
        // The encoder's category columns are whatever id columns the clusterer produced.
        p.cat_cols = clustered.names();
        p.num_folds = params_.num_folds;
        p.random_state = params_.random_state;
        p.cv_type = params_.cv_type;
        p.inflection_point = params_.inflection_point.as_double();
        p.steepness = params_.steepness.as_double();
        // A null min_rows leaves the encoder's own default in place, as a null has no number to
        // convert.
        if (!params_.min_rows.is_null()) p.min_rows = params_.min_rows.as_double();
        p.multi_class = params_.multi_class;
        p.copy = params_.copy;
        // The tuple hands over the original values beside the doubles in p, which have lost the
        // difference between 10 and 10.0.
        te_coder_ = std::make_shared<CVTargetEncodeDT>(
            std::move(p),
            core::Value::tuple({params_.inflection_point, params_.steepness, params_.min_rows}));
        const framekit::Frame encoded = te_coder_->fit_transform(clustered, y);
        std::vector<std::string> descs;
        // Adds the cluster count to the encoder's descriptions, which must be read after its
        // fit_transform.
        for (const std::string& d : te_coder_->feature_desc()) {
          descs.push_back(d + pyformat(kClusteredDesc, int64_t{params_.clust_num}));
        }
        f_desc_ = std::move(descs);
        result = finish(encoded);
      },
      traced_fields(), fit_params);
  return result;
}

framekit::Frame ClusterTETransformer::transform(const framekit::Frame& X, const Target& y,
                                                const FitParams& /*fit_params*/) {
  if (!te_coder_) throw ValueError(std::string(kClusterNotFitted));
  // Uses the clusterer and encoder as last fitted: new rows go to the existing clusters, and their
  // ids are encoded with the statistics already learned.
  return finish(te_coder_->transform(cluster_id_->transform(X.select(params_.num_cols)), y));
}

}  // namespace vennelcore::transformers

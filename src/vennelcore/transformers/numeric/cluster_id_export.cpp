// The cluster ids in the scoring pipeline: the input columns in the engine's
// precision, then per model its own chain (mean imputation, the one zero
// column of a fit that kept no column, scaling or unit rows) ending in the
// nearest-centre op, whose int32 label takes the model's name.
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/cluster_id.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame ClusterIdTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  using vexo::VexoColumn;
  using vexo::VexoFrame;
  using vexo::VexoType;
  if (!output_feature_names_) throw ValueError(std::string(kClusterNotFitted));
  const VexoFrame input = vexo::AsType::global_float().write_to_vexo(vexo, iframe.select(*input_feature_names_));
  VexoFrame out;
  for (const Model& m : models_) {
    VexoFrame ready = vexo_mean_impute(vexo, input, imputer_.statistics());
    if (widened_) {
      const VexoFrame zero{VexoColumn("0", VexoType::FLOAT64)};
      vexo += vexo::make<vexo::VqT_NewColumn>(VexoFrame{}, zero, {{core::Value("fill_value"), core::Value(0.0)}});
      ready = zero;
    }
    ready = params_.l2_norm ? vexo_l2_normalize(vexo, ready)
                            : vexo_standard_scale(vexo, ready, scaler_.mean(), scaler_.scale());
    const learnkit::RowMatrix& centres = m.kmeans.cluster_centers();
    core::Value::List centroids;
    for (Eigen::Index c = 0; c < centres.rows(); ++c) {
      core::Value::List row;
      for (Eigen::Index j = 0; j < centres.cols(); ++j) row.emplace_back(centres(c, j));
      centroids.push_back(core::Value::list(std::move(row)));
    }
    const VexoFrame label{VexoColumn(m.name, VexoType::INT32)};
    vexo += vexo::make<vexo::VqT_KMeans>(ready, label,
                                         {{core::Value("k"), core::Value(std::int64_t{centres.rows()})},
                                          {core::Value("centroids"), core::Value::list(std::move(centroids))},
                                          {core::Value("output"), core::Value("labels")}});
    out.cbind(label);
  }
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers

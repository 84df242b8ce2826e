/*
 * Turns numeric columns into distances between each row and the centres of one or more k-means
 * models, one model per distinct configured cluster count. The constructor creates the models
 * unfitted; fit learns one shared preprocessing (mean imputation, then row normalisation or
 * standard scaling) and after that each model's centres, names and descriptions. transform sends
 * new rows through the same preprocessing by way of prepare, and write_to_vexo writes the
 * equivalent chain as pipeline operations. Both refuse to run until a fit has completed.
 */
#include "vennelcore/transformers/numeric/cluster_dist.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/numeric_rows.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using learnkit::RowMatrix;

void report_fewer_centres(int after, int before) {
  logging::print_debug(pyformat(kFewerCentroids, std::int64_t{after}, std::int64_t{before}));
}

// The clean-up edits km in place, its cluster count included, and the kept indices are returned.
// fit ignores that list and reads the new count from km.
std::vector<int> drop_empty_and_repeated_centres(learnkit::MiniBatchKMeans& km) {
  return learnkit::clean_up_centres(km, report_fewer_centres).keep;
}

ClusterDistTransformer::ClusterDistTransformer(ClusterDistParams params) : params_(std::move(params)) {
  input_feature_names_ = params_.num_cols;
  output_features_to_drop_ = params_.output_features_to_drop;
  f_desc_extra_ = core::Value(params_.l2_norm);
  for (const int c : params_.clust_num) {
    std::string key = "ClusterDist" + std::to_string(c) + utils::orig_feat_prefix;
    for (size_t i = 0; i < params_.num_cols.size(); ++i) {
      if (i) key += utils::orig_feat_prefix;
      key += params_.num_cols[i];
    }
    Model m{.key = key, .requested = c, .kmeans = build_kmeans(c), .names = {}, .descs = {}};
    // A count listed twice produces the same key, and the later model takes the earlier one's
    // slot: counts 3, 5, 3 give two models, in the order 3, 5. Unique keys keep the output column
    // names unique, since those are built from the key.
    const auto same =
        std::find_if(models_.begin(), models_.end(), [&](const Model& o) { return o.key == key; });
    if (same != models_.end()) {
      *same = std::move(m);
    } else {
      models_.push_back(std::move(m));
    }
  }
}

learnkit::MiniBatchKMeans ClusterDistTransformer::build_kmeans(int count) {
  if (flags().can_use_gpu) {
    try {
      const int n = gpu::get_num_gpus_per_experiment();
      const int visible = gpu::ngpus_vis();
      // Checked before the remainders below, because an integer modulo by zero is undefined
      // behaviour in C++ and could not be caught as an exception.
      if (n == 0 || visible == 0) throw ZeroDivisionError("integer division or modulo by zero");
      static_cast<void>((gpu::get_gpu_id() + getpid() % n) % visible);
      // The GPU k-means comes from an outside solver library, which this
      // build does not have: its construction fails and the CPU one serves.
      throw RuntimeError(std::string(kNoGpuKMeans));
    } catch (const Error&) {
      // Silently the CPU path.
    }
  }
  // Reached with or without a GPU, as the branch above ends in a throw. fit reads this value when
  // it prints which k-means is in use.
  algotype_ = "cpu";
  return learnkit::MiniBatchKMeans({.n_clusters = count,
                                    .max_iter = kMaxIter,
                                    .batch_size = kBatchSize,
                                    .tol = kTol,
                                    .compute_labels = true,
                                    .random_state = params_.random_state});
}

std::shared_ptr<Transformer> ClusterDistTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<ClusterDistTransformer>(bind_cluster_params(bound));
}

const TransformerClassInfo& ClusterDistTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> ClusterDistTransformer::model_keys() const {
  std::vector<std::string> out;
  for (const Model& m : models_) out.push_back(m.key);
  return out;
}

std::vector<std::string> ClusterDistTransformer::step_names() const {
  // The third name follows the same flag that prepare branches on.
  return {"impute", "consistency", params_.l2_norm ? "l2norm" : "scale", "calc"};
}

// Shared by fit and transform, so centres and new rows live in the same space. The imputer must be
// fitted and widened_ set beforehand, and the scaler fitted too unless l2_norm is on.
RowMatrix ClusterDistTransformer::prepare(const RowMatrix& X) const {
  RowMatrix imputed = imputer_.transform(X);
  // When imputation leaves no columns, a single zero column stands in, so that k-means still has
  // one dimension to work in. All rows then coincide.
  if (widened_) imputed = RowMatrix::Zero(imputed.rows(), 1);
  if (params_.l2_norm) return learnkit::normalize_rows_l2(imputed);
  const framekit::NdArray scaled = scaler_.transform(framekit::NdArray::from_vector(
      std::vector<double>(imputed.data(), imputed.data() + imputed.size()),
      static_cast<std::size_t>(imputed.rows()), static_cast<std::size_t>(imputed.cols())));
  RowMatrix out(imputed.rows(), imputed.cols());
  for (Eigen::Index i = 0; i < out.size(); ++i) out.data()[i] = scaled.get(static_cast<std::size_t>(i));
  return out;
}

ClusterDistTransformer& ClusterDistTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  // Cleared first and set again at the end, so a fit that throws midway leaves transform refusing
  // to run instead of mixing old and new state.
  fitted_ = false;
  for (Model& m : models_) {
    m.names.clear();
    m.descs.clear();
  }
  const framekit::Frame sel = X.select(*input_feature_names_);
  RowMatrix rows = numeric_rows(sel, kClassName);
  // Done before anything is learned: the imputer, the scaler and the row limit on the cluster
  // count all see the distinct rows, so repeated rows carry no extra weight.
  if (params_.unique_vals) rows = distinct_rows(rows);
  const auto num_rows = static_cast<int>(rows.rows());
  // With no cluster counts configured the fit succeeds without learning anything; transform then
  // throws because there is nothing to concatenate.
  if (models_.empty()) {
    fitted_ = true;
    return *this;
  }
  const auto say_kmeans = [&] {
    // The variable's presence is what counts; an empty value also turns the message on.
    if (std::getenv("DEBUGQiro4GPU") != nullptr) {
      logging::print_debug(std::string(algotype_ == "cpu" ? kUsingCpuKMeans : kUsingGpuKMeans));
    }
  };
  if (sel.ncols() == 0) {
    // The first model says its k-means before the columns are found missing.
    say_kmeans();
    throw AssertionError(pyformat(kClusterDistNoColumns, names_text(*input_feature_names_),
                                  names_text(sel.names()), names_text(model_keys())));
  }
  // The preprocessing steps are one set shared by every model.
  imputer_.fit(rows);
  RowMatrix imputed = imputer_.transform(rows);
  // Must be set before prepare is called below, which relies on it to make the same replacement.
  widened_ = imputed.cols() == 0;
  if (widened_) imputed = RowMatrix::Zero(imputed.rows(), 1);
  if (!params_.l2_norm) {
    // Fitted on the imputed rows, so filled-in values count towards the mean and scale. Under
    // l2_norm the scaler is left alone and must not be read.
    scaler_.fit(framekit::NdArray::from_vector(
        std::vector<double>(imputed.data(), imputed.data() + imputed.size()),
        static_cast<std::size_t>(imputed.rows()), static_cast<std::size_t>(imputed.cols())));
  }
  const RowMatrix ready = prepare(rows);
  const std::string cols_text = names_text(*input_feature_names_);
  for (Model& m : models_) {
    // The count the k-means holds (the configured one at the first fit, what
    // the last fit left after that), at most one centre per row.
    m.kmeans.params().n_clusters = std::min(m.kmeans.params().n_clusters, num_rows);
    say_kmeans();
    m.kmeans.fit(ready);
    drop_empty_and_repeated_centres(m.kmeans);
    // Read after the clean-up. With 10 clusters requested and 6 rows, k-means starts from 6; if
    // the clean-up removes 2, the names end in 0 to 3 and the next fit starts from 4. The key
    // inside each name still shows the requested 10.
    const int k = m.kmeans.params().n_clusters;
    for (int i = 0; i < k; ++i) {
      m.names.push_back(m.key + utils::extra_prefix + std::to_string(i));
      m.descs.push_back(pyformat(kClusterDistDesc, cols_text, std::int64_t{k}, std::int64_t{i}));
    }
  }
  fitted_ = true;
  return *this;
}

framekit::Frame ClusterDistTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  if (!fitted_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  if (models_.empty()) throw ValueError(std::string(kNothingToConcatenate));
  const RowMatrix ready = prepare(numeric_rows(X.select(*input_feature_names_), kClassName));
  const framekit::SType dtype = dtype_global();
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (const Model& m : models_) {
    const RowMatrix& centres = m.kmeans.cluster_centers();
    for (Eigen::Index c = 0; c < centres.rows(); ++c) {
      // Euclidean distance in the prepared space: a prepared row (3, 4) is 5 away from a centre at
      // (0, 0). It is computed in double and cast to the global type only when the column is
      // stored.
      std::vector<double> d(static_cast<std::size_t>(ready.rows()));
      for (Eigen::Index i = 0; i < ready.rows(); ++i)
        d[static_cast<std::size_t>(i)] = (ready.row(i) - centres.row(c)).norm();
      cols.push_back(framekit::Column::from_vector(d).cast(dtype));
      // Relies on fit having made one name per remaining centre; at() throws if the two ever
      // disagree.
      names.push_back(m.names.at(static_cast<std::size_t>(c)));
    }
  }
  // Copied before names is moved into the frame, and before the pruning, so dropped names are
  // still listed.
  output_feature_names_ = names;
  framekit::Frame out(std::move(cols), std::move(names));
  out.delete_columns_if_present(dropped_names());
  return out;
}

std::vector<std::string> ClusterDistTransformer::feature_desc(const FitParams& /*fit_params*/) {
  // Joined in model order, then centre order, which matches the columns of transform before
  // pruning. The list is empty until a fit fills descs.
  std::vector<std::string> all;
  for (const Model& m : models_) all.insert(all.end(), m.descs.begin(), m.descs.end());
  f_desc_ = std::move(all);
  return Transformer::feature_desc();
}

vexo::VexoFrame ClusterDistTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                      const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  using vexo::VexoColumn;
  using vexo::VexoFrame;
  using vexo::VexoType;
  const VexoFrame input = iframe.select(*input_feature_names_);
  VexoFrame out;
  for (const Model& m : models_) {
    // Every model writes its whole chain from the same input columns.
    VexoFrame ready = vexo_mean_impute(vexo, input, imputer_.statistics());
    // Counterpart of the widened case in prepare: a constant 0.0 column replaces the missing
    // input, matching the one-column centres learned in fit.
    if (ready.empty()) {
      const VexoFrame zero{VexoColumn("0", VexoType::FLOAT64)};
      vexo +=
          vexo::make<vexo::VqT_NewColumn>(VexoFrame{}, zero, {{core::Value("fill_value"), core::Value(0.0)}});
      ready = zero;
    }
    ready = params_.l2_norm ? vexo_l2_normalize(vexo, ready)
                            : vexo_standard_scale(vexo, ready, scaler_.mean(), scaler_.scale());
    const RowMatrix& centres = m.kmeans.cluster_centers();
    VexoFrame distances;
    core::Value::List centroids;
    // Output column c and centroid row c are added in the same pass, so distance c belongs to
    // centre c and lines up with m.names below.
    for (Eigen::Index c = 0; c < centres.rows(); ++c) {
      distances += VexoColumn(std::to_string(c), VexoType::FLOAT64);
      core::Value::List row;
      for (Eigen::Index j = 0; j < centres.cols(); ++j) row.emplace_back(centres(c, j));
      centroids.push_back(core::Value::list(std::move(row)));
    }
    vexo += vexo::make<vexo::VqT_KMeans>(ready, distances,
                                         {{core::Value("k"), core::Value(std::int64_t{centres.rows()})},
                                          {core::Value("centroids"), core::Value::list(std::move(centroids))},
                                          {core::Value("output"), core::Value("distances")}});
    // The operation is written with the plain names 0, 1, 2 and so on, which repeat from model to
    // model; the fitted names replace them before the blocks are joined.
    distances.set_names(m.names);
    out.cbind(distances);
  }
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers

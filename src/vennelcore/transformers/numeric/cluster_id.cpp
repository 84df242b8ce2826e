/*
 * Trains one mini-batch k-means model per configured count on a shared imputation and scaling, and
 * turns each row into the index of its nearest centre. The constructor fixes column order, model
 * names and descriptions; fit reads the columns through input_matrix, optionally thins the rows,
 * and passes them to fit_models. transform sends new rows through the same input_matrix and
 * prepare, so training and scoring share column order and rounding. The imputer, scaler and models
 * depend on one another and must change together. The output names, set as the last step of fit,
 * are what transform checks to tell that a fit has happened.
 */
#include "vennelcore/transformers/numeric/cluster_id.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/cluster_dist.h"
#include "vennelcore/transformers/numeric/numeric_rows.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

using learnkit::RowMatrix;

// The input columns as float64 values as given, before any cast to the
// engine's precision.
RowMatrix cluster_rows_as_given(const framekit::Frame& sel) {
  RowMatrix out(static_cast<Eigen::Index>(sel.nrows()), static_cast<Eigen::Index>(sel.ncols()));
  for (std::size_t j = 0; j < sel.ncols(); ++j) {
    const framekit::Column c = sel.column(j).cast(framekit::SType::float64);
    // The span only views the storage of c, so the cast column must stay alive in its own variable
    // while the values are copied.
    const std::span<const double> v = c.span<double>();
    for (std::size_t i = 0; i < v.size(); ++i)
      out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v[i];
  }
  return out;
}

}  // namespace

// The column names are sorted once and used for names and input selection alike, so the order
// given by the caller does not matter: counts 3 and 5 over columns b and a give "ClusterID3:a:b"
// and "ClusterID5:a:b". params_.num_cols keeps the given order.
ClusterIdTransformer::ClusterIdTransformer(ClusterIdParams params) : params_(std::move(params)) {
  std::vector<std::string> sorted = params_.num_cols;
  std::sort(sorted.begin(), sorted.end());
  input_feature_names_ = sorted;
  output_features_to_drop_ = params_.output_features_to_drop;
  std::vector<std::string> descs;
  for (const int k : params_.clust_num) {
    std::string name = "ClusterID" + std::to_string(k) + utils::orig_feat_prefix;
    for (size_t c = 0; c < sorted.size(); ++c) {
      if (c) name += utils::orig_feat_prefix;
      name += sorted[c];
    }
    // k is the requested count. fit_models may lower n_clusters inside the model, but the name and
    // description built here keep k, so column names stay stable across fits.
    models_.push_back({.name = std::move(name),
                       .kmeans = learnkit::MiniBatchKMeans({.n_clusters = k,
                                                            .max_iter = kMaxIter,
                                                            .batch_size = kBatchSize,
                                                            .tol = kTol,
                                                            .compute_labels = true,
                                                            .random_state = params_.random_state})});
    descs.push_back(pyformat(kClusterIdDesc, names_text(sorted), int64_t{k}));
  }
  f_desc_ = std::move(descs);
}

ClusterIdParams bind_cluster_params(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  ClusterIdParams p;
  const core::Value& counts = at("clust_num");
  // A single count becomes a list of one, so 5 is stored as {5}. An empty list is accepted and
  // leaves the transformer without models.
  if (counts.is_int()) {
    p.clust_num = {static_cast<int>(counts.as_int())};
  } else if (counts.is_list()) {
    for (const core::Value& c : counts.as_list()) {
      // The message shows the whole argument rather than the one bad element, in the same form as
      // for a value that is neither an integer nor a list.
      if (!c.is_int()) throw TypeError(pyformat(kClusterCounts, core::py_repr(counts)));
      p.clust_num.push_back(static_cast<int>(c.as_int()));
    }
  } else {
    throw TypeError(pyformat(kClusterCounts, core::py_repr(counts)));
  }
  p.num_cols = list_of_strings(at("num_cols"), "num_cols");
  p.unique_vals = at("unique_vals").truthy();
  p.l2_norm = at("l2_norm").truthy();
  // An explicit null stays "no seed"; it does not fall back to the struct's default of 42.
  p.random_state =
      at("random_state").is_null() ? std::nullopt : std::optional<int64_t>(at("random_state").as_int());
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return p;
}

std::shared_ptr<Transformer> ClusterIdTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<ClusterIdTransformer>(bind_cluster_params(bound));
}

const TransformerClassInfo& ClusterIdTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> ClusterIdTransformer::model_names() const {
  std::vector<std::string> out;
  for (const Model& m : models_) out.push_back(m.name);
  return out;
}

std::vector<std::string> ClusterIdTransformer::step_names() const {
  return {"impute", "consistency", params_.l2_norm ? "l2norm" : "scale", "calc"};
}

// Used by fit and transform, each with its own message for an empty selection. Going through the
// engine's type first means both see equally rounded values: with float32, 0.1 enters the matrix
// as about 0.1000000015.
RowMatrix ClusterIdTransformer::input_matrix(const framekit::Frame& X, std::string_view empty_message) const {
  const framekit::Frame sel = X.select(*input_feature_names_);
  if (sel.ncols() == 0) {
    throw AssertionError(pyformat(empty_message, names_text(*input_feature_names_), names_text(sel.names())));
  }
  // Each column in the engine's width, read into the matrix as a double
  // (missing values as NaN), as a float64 matrix of those columns holds it.
  const framekit::SType want = dtype_global();
  RowMatrix out(static_cast<Eigen::Index>(sel.nrows()), static_cast<Eigen::Index>(sel.ncols()));
  const auto fill = [&](Eigen::Index j, auto values) {
    for (Eigen::Index i = 0; i < out.rows(); ++i) {
      const double v = static_cast<double>(values[static_cast<std::size_t>(i)]);
      // Whatever NaN bit pattern arrives, the same quiet NaN is stored.
      out(i, j) = std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
    }
  };
  for (Eigen::Index j = 0; j < out.cols(); ++j) {
    const framekit::Column c = sel.column(static_cast<int64_t>(j)).cast(want);
    if (c.stype() == framekit::SType::float32)
      fill(j, c.span<float>());
    else
      fill(j, c.cast(framekit::SType::float64).span<double>());
  }
  return out;
}

// Repeats the fitted steps in the order fit_models learned them: impute, widen, then scale or
// normalise. The imputer can return fewer columns than X has, so sizes are taken from imputed from
// there on. With l2_norm the early return matters, because the scaler is never fitted in that
// mode.
RowMatrix ClusterIdTransformer::prepare(const RowMatrix& X) const {
  RowMatrix imputed = imputer_.transform(X);
  if (widened_) imputed = RowMatrix::Zero(imputed.rows(), 1);
  if (params_.l2_norm) return learnkit::normalize_rows_l2(imputed);
  const framekit::NdArray scaled = scaler_.transform(framekit::NdArray::from_vector(
      std::vector<double>(imputed.data(), imputed.data() + imputed.size()),
      static_cast<std::size_t>(imputed.rows()), static_cast<std::size_t>(imputed.cols())));
  RowMatrix out(imputed.rows(), imputed.cols());
  // Values go to the scaler and come back by flat position, so the copy is right only while the
  // matrix and the array number their elements in the same order.
  for (Eigen::Index i = 0; i < out.size(); ++i) out.data()[i] = scaled.get(static_cast<std::size_t>(i));
  return out;
}

ClusterIdTransformer& ClusterIdTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  RowMatrix rows = input_matrix(X, kClusterFitNoColumns);
  if (params_.unique_vals) {
    // Repeats are told apart on the values as given: rows that differ only
    // beyond the engine's precision all stay.
    const std::vector<Eigen::Index> keep =
        distinct_row_positions(cluster_rows_as_given(X.select(*input_feature_names_)));
    RowMatrix kept(static_cast<Eigen::Index>(keep.size()), rows.cols());
    // The positions come from the matrix of values as given but index rows; this works because
    // both are read from the same frame in the same row order.
    for (std::size_t r = 0; r < keep.size(); ++r) kept.row(static_cast<Eigen::Index>(r)) = rows.row(keep[r]);
    rows = std::move(kept);
  }
  // The models share the imputation and scaling: a fit that fails part-way
  // (no rows to cluster) puts the previous fitted state back whole, so the
  // transformer never holds steps fitted on different data.
  auto saved = std::make_tuple(imputer_, scaler_, widened_, models_);
  try {
    fit_models(rows);
  } catch (...) {
    std::tie(imputer_, scaler_, widened_, models_) = std::move(saved);
    throw;
  }
  // Reached only after a successful fit, so a first fit that throws leaves transform refusing,
  // while a failed refit keeps the earlier names.
  output_feature_names_ = model_names();
  return *this;
}

// Changes members directly and may throw half-way; fit, its caller, does the restoring. The
// imputer comes first, widened_ follows from its output, and the scaler learns from the widened
// matrix.
void ClusterIdTransformer::fit_models(const RowMatrix& rows) {
  const auto n = static_cast<int>(rows.rows());
  imputer_.fit(rows);
  RowMatrix imputed = imputer_.transform(rows);
  // With no column left, one column of zeros keeps the model defined.
  widened_ = imputed.cols() == 0;
  if (widened_) imputed = RowMatrix::Zero(imputed.rows(), 1);
  if (!params_.l2_norm) {
    scaler_.fit(framekit::NdArray::from_vector(
        std::vector<double>(imputed.data(), imputed.data() + imputed.size()),
        static_cast<std::size_t>(imputed.rows()), static_cast<std::size_t>(imputed.cols())));
  }
  // prepare reads the imputer, widened_ and the scaler, so it can run only once all three are set.
  // Training on its result guarantees that the centres lie in the same space as the rows transform
  // later predicts on.
  const RowMatrix ready = prepare(rows);
  for (std::size_t i = 0; i < models_.size(); ++i) {
    learnkit::MiniBatchKMeans& km = models_[i].kmeans;
    // At most one centre per row; a count lowered once stays lowered.
    if (km.params().n_clusters > n) km.params().n_clusters = n;
    if (std::getenv("DEBUGQiro4GPU") != nullptr) logging::print_debug(std::string(kUsingCpuKMeans));
    km.fit(ready);
    // Has to run before any prediction, since removing centres renumbers the ids. The returned
    // positions are not needed here, as nothing else is stored per centre.
    drop_empty_and_repeated_centres(km);
  }
}

framekit::Frame ClusterIdTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  // Reading the columns comes before the fitted check, so an unfitted transformer given no input
  // columns reports the columns first.
  const RowMatrix rows = input_matrix(X, kClusterTransformNoColumns);
  if (!output_feature_names_) throw ValueError(std::string(kClusterNotFitted));
  const RowMatrix ready = prepare(rows);
  const std::vector<std::string> dropped = dropped_names();
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (const Model& m : models_) {
    // A dropped model is skipped before predict, so it costs no distance computation; the others
    // keep count order.
    if (std::find(dropped.begin(), dropped.end(), m.name) != dropped.end()) continue;
    cols.push_back(framekit::Column::from_vector(m.kmeans.predict(ready)));
    names.push_back(m.name);
  }
  return framekit::Frame(std::move(cols), std::move(names));
}

}  // namespace vennelcore::transformers

/*
 * Projects a group of numeric columns onto truncated-SVD components. The constructor sorts the
 * columns and fixes the output names; fit learns a fill value per column and the component
 * weights; transform fills the input the same way and takes dot products with those weights.
 * Matrices are flat row-major vectors, so columns, fills and weights have to share the sorted
 * column order. When fit learns no decomposition, components_ stays empty and transform writes
 * zeros.
 */
#include "vennelcore/transformers/numeric/trunc_svd_num.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <Eigen/Dense>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Row-major float64 values of the columns; infinities become NaN.
std::vector<double> finite_or_nan(const framekit::Frame& sel) {
  // Entry (i, j) is stored at i * k + j, the layout the loops in fit, prepared and transform index
  // by.
  const std::size_t n = sel.nrows(), k = sel.ncols();
  std::vector<double> out(n * k);
  for (std::size_t j = 0; j < k; ++j) {
    const framekit::Column c = sel.column(j).cast(framekit::SType::float64);
    const std::span<const double> v = c.span<double>();
    for (std::size_t i = 0; i < n; ++i) out[i * k + j] = std::isfinite(v[i]) ? v[i] : kNaN;
  }
  return out;
}

}  // namespace

TruncSVDNumTransformer::TruncSVDNumTransformer(TruncSVDNumParams params)
    : copy_(params.copy), algorithm_(std::move(params.algorithm)), random_state_(params.random_state) {
  std::vector<std::string> sorted = std::move(params.num_cols);
  // Sorting makes names and results independent of the order in which the columns were given.
  std::sort(sorted.begin(), sorted.end());
  const int k = static_cast<int>(sorted.size());
  // Five components asked of three columns become 2. One column gives 0 and no column gives -1;
  // the naming loop then adds nothing and fit learns no decomposition.
  n_components_ = params.n_components < k ? params.n_components : k - 1;
  std::string stem = "TruncSVD";
  for (const std::string& c : sorted) stem += utils::orig_feat_prefix + c;
  std::vector<std::string> descs;
  for (int j = 0; j < n_components_; ++j) {
    names_.push_back(stem + utils::extra_prefix + std::to_string(j));
    // The description counts components from 1, while the output name counts from 0.
    descs.push_back(pyformat(kTruncSvdDesc, int64_t{j + 1}, names_text(sorted), int64_t{n_components_}));
  }
  input_feature_names_ = std::move(sorted);
  f_desc_ = std::move(descs);
  output_features_to_drop_ = std::move(params.output_features_to_drop);
}

std::shared_ptr<Transformer> TruncSVDNumTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TruncSVDNumParams p;
  // The columns are sorted when the transformer is made: none cannot be.
  if (at("num_cols").is_null()) throw TypeError(std::string(kNoneNotIterable));
  p.num_cols = list_of_strings(at("num_cols"), "num_cols");
  p.n_components = static_cast<int>(at("n_components").as_int());
  // A null random_state is kept as an empty optional and handed on to the SVD as such.
  p.random_state =
      at("random_state").is_null() ? std::nullopt : std::optional<int64_t>(at("random_state").as_int());
  p.algorithm = at("algorithm").as_string();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return std::make_shared<TruncSVDNumTransformer>(std::move(p));
}

const TransformerClassInfo& TruncSVDNumTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<double> TruncSVDNumTransformer::prepared(const framekit::Frame& X) const {
  const framekit::Frame sel = X.select(*input_feature_names_);
  std::vector<double> m = finite_or_nan(sel);
  const std::size_t k = sel.ncols();
  // i % k recovers the column from the flat index: with three columns, entry 7 is row 2, column 1,
  // and takes fills_[1]. Infinities are already NaN here, so they take the fill as well.
  for (std::size_t i = 0; i < m.size(); ++i)
    if (std::isnan(m[i])) m[i] = fills_[i % k];
  return m;
}

TruncSVDNumTransformer& TruncSVDNumTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  const framekit::Frame sel = X.select(*input_feature_names_);
  const std::size_t n = sel.nrows(), k = sel.ncols();
  std::vector<double> m = finite_or_nan(sel);
  // Columns with no value at all; infinities are values here.
  std::vector<std::string> nas;
  std::vector<bool> all_missing(k);
  for (std::size_t j = 0; j < k; ++j) {
    const framekit::Column c = sel.column(j).cast(framekit::SType::float64);
    const std::span<const double> v = c.span<double>();
    // This tests the column as given, not m, where infinities are NaN already. An all-infinite
    // column is therefore absent from nas_columns_ even though it too is filled with 0. In a frame
    // without rows each column counts as all missing, since all_of is true for an empty range.
    all_missing[j] = std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    if (all_missing[j]) nas.push_back(sel.names()[j]);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < k; ++j)
      if (all_missing[j]) m[i * k + j] = 0.0;
  if (std::getenv("DEBUGQiro4GPU") != nullptr)
    logging::print_debug(std::string(algotype_ == "cpu" ? kUsingCpuSvd : kUsingGpuSvd));

  // The matrix is a copy taken while m still holds NaN for partly missing columns, so the imputer
  // computes means from the finite values.
  learnkit::RowMatrix rows = Eigen::Map<learnkit::RowMatrix>(m.data(), static_cast<Eigen::Index>(n),
                                                              static_cast<Eigen::Index>(k));
  learnkit::MeanImputer imputer;
  imputer.fit(rows);
  // A column with no finite value at fit (all infinite) enters as zeros.
  std::vector<double> fills = imputer.statistics();
  for (double& f : fills)
    if (std::isnan(f)) f = 0.0;
  for (std::size_t j = 0; j < k; ++j)
    if (all_missing[j]) fills[j] = 0.0;

  std::vector<double> comps;
  // Once a fit found the data too small the model stays the identity: a
  // later fit on more rows decomposes nothing either.
  const bool too_small = static_cast<std::size_t>(n_components_) >= k ||
                         std::min(n, k) <= static_cast<std::size_t>(n_components_) || n_components_ <= 0 ||
                         (fitted_ && !decomposed());
  if (!too_small) {
    // The same filling rule as in prepared(), so the weights are learned on the kind of matrix
    // transform later multiplies them with.
    for (std::size_t i = 0; i < m.size(); ++i)
      if (std::isnan(m[i])) m[i] = fills[i % k];
    const Eigen::MatrixXd dense = Eigen::Map<learnkit::RowMatrix>(m.data(), static_cast<Eigen::Index>(n),
                                                                   static_cast<Eigen::Index>(k));
    learnkit::TruncatedSVD svd(n_components_, algorithm_, learnkit::kReducerTol, random_state_);
    // The returned scores are not used; transform computes its scores from the components.
    svd.fit_transform(dense);
    const Eigen::MatrixXd& c = svd.components();
    // Fewer components than asked (a rank-deficient matrix): the rest are zeros.
    comps.assign(static_cast<std::size_t>(n_components_) * k, 0.0);
    for (Eigen::Index r = 0; r < c.rows(); ++r)
      for (Eigen::Index j = 0; j < c.cols(); ++j) comps[static_cast<std::size_t>(r) * k + static_cast<std::size_t>(j)] = c(r, j);
  }
  // Commit only after the fit succeeded.
  nas_columns_ = std::move(nas);
  fills_ = std::move(fills);
  components_ = std::move(comps);
  fitted_ = true;
  return *this;
}

framekit::Frame TruncSVDNumTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  if (!fitted_) throw ValueError(std::string(kTruncSvdNotFitted));
  const std::vector<double> m = prepared(X);
  const std::size_t n = X.nrows(), k = input_feature_names_->size();
  const auto nc = static_cast<std::size_t>(n_components_);
  // The full name list is recorded, including outputs that the loop below leaves out.
  output_feature_names_ = names_;
  const std::vector<std::string> dropped = dropped_names();
  const framekit::SType out_type = dtype_global();
  // Starts with no columns selected, so the input columns are not passed through.
  framekit::Frame out = X.select(std::vector<std::string>{});
  for (std::size_t j = 0; j < nc; ++j) {
    // A dropped component is skipped before its scores are computed; j still counts it, so the
    // remaining names keep their own weights.
    if (std::find(dropped.begin(), dropped.end(), names_[j]) != dropped.end()) continue;
    std::vector<double> score(n, 0.0);
    if (decomposed()) {
      // Weights of component j, one per input column. With weights 0.6 and 0.8, a row holding 1
      // and 2 scores 0.6 + 1.6 = 2.2. The columns are not centred first, so the means play a part
      // only as fill values.
      const double* w = components_.data() + j * k;
      for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t c = 0; c < k; ++c) s += m[i * k + c] * w[c];
        score[i] = s;
      }
    }
    // Scores are summed in double and cast to the output type only at the end.
    out.set_column(names_[j], framekit::Column::from_vector(score).cast(out_type));
  }
  return out;
}

}  // namespace vennelcore::transformers

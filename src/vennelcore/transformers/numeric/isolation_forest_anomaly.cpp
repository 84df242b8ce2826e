/*
 * Scores each row of a group of numeric and categorical columns with one isolation forest. Fitting
 * and scoring both build their matrix in input_matrix, so the forest sees the same column order
 * and the same float32 rounding each time. Fitting learns the numeric fills and the level shares
 * on the way and then trains the forest; scoring reads that stored state, so a fit has to come
 * first.
 */
#include "vennelcore/transformers/numeric/isolation_forest_anomaly.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// NumPy's text of an array of names: ['a' 'b' 'c'].
std::string numpy_names_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ' ';
    out += core::py_repr(core::Value(names[i]));
  }
  return out + "]";
}

// Rounds each value to float32 but hands it back as double, so 0.1 becomes about 0.1000000015. The
// values are copied out because the span points into the local column, which ends with this call.
std::vector<double> float32_values(const framekit::Column& c) {
  const framekit::Column f = c.cast(framekit::SType::float32).cast(framekit::SType::float64);
  const std::span<const double> v = f.span<double>();
  return {v.begin(), v.end()};
}

}  // namespace

// The two column lists are sorted separately because the matrix holds all numeric columns before
// the categorical ones, while the merged list serves the names and the description. Numeric z, b
// with categorical c give the matrix order b, z, c but the input names b, c, z.
IsolationForestAnomalyTransformer::IsolationForestAnomalyTransformer(IsolationForestAnomalyParams params)
    : copy_(params.copy),
      num_cols_(std::move(params.num_cols)),
      cat_cols_(std::move(params.cat_cols)),
      forest_({.n_estimators = params.n_estimators, .random_state = params.random_state}) {
  std::sort(num_cols_.begin(), num_cols_.end());
  std::sort(cat_cols_.begin(), cat_cols_.end());
  std::vector<std::string> all = num_cols_;
  all.insert(all.end(), cat_cols_.begin(), cat_cols_.end());
  std::sort(all.begin(), all.end());
  // One encoder per categorical column, made after the sort so that cat_freq_[c] belongs to
  // cat_cols_[c]; input_matrix places the shares by that index.
  for (const std::string& c : cat_cols_) cat_freq_.emplace_back(std::vector<std::string>{c});
  f_desc_ = std::vector<std::string>{std::string(kIsolationForestDesc) + numpy_names_text(all)};
  input_feature_names_ = std::move(all);
  output_features_to_drop_ = std::move(params.output_features_to_drop);
}

std::shared_ptr<Transformer> IsolationForestAnomalyTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  IsolationForestAnomalyParams p;
  p.num_cols = list_of_strings(at("num_cols"), "num_cols");
  p.cat_cols = list_of_strings(at("cat_cols"), "cat_cols");
  p.n_estimators = static_cast<int>(at("n_estimators").as_int());
  // A null random_state is passed on as no value; it does not fall back to the struct's default of
  // 42.
  p.random_state =
      at("random_state").is_null() ? std::nullopt : std::optional<int64_t>(at("random_state").as_int());
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return std::make_shared<IsolationForestAnomalyTransformer>(std::move(p));
}

const TransformerClassInfo& IsolationForestAnomalyTransformer::class_info() const {
  return transformer_class(kClassName);
}

// Integer division, then the clamp: 1,000 rows give 100, raised to 256; 50,005 rows give 5,000;
// 100,000 rows give 10,000, cut to 8192.
std::int64_t IsolationForestAnomalyTransformer::max_samples_for(std::int64_t rows) {
  return std::clamp<std::int64_t>(rows / 10, kMinSamples, kMaxSamples);
}

// With fitting set, the fills and level shares are learned from X and stored; otherwise the stored
// ones are applied.
learnkit::RowMatrix IsolationForestAnomalyTransformer::input_matrix(const framekit::Frame& X, bool fitting) {
  const auto n = static_cast<Eigen::Index>(X.nrows());
  learnkit::RowMatrix m(n, static_cast<Eigen::Index>(num_cols_.size() + cat_cols_.size()));
  std::vector<double> fills;
  if (fitting && n == 0 && !num_cols_.empty()) {
    // The fill is a column's largest value, which a column of no rows lacks:
    // the fit ends with no fill learned.
    num_fills_.clear();
    throw ValueError(std::string(kNanmaxEmpty));
  }
  // A count that differs from the columns means no matching fills were learned, and num_fills_[j]
  // below would read past the end.
  if (!fitting && num_fills_.size() != num_cols_.size())
    throw ValueError(std::string(kIsolationForestNotFitted));
  for (std::size_t j = 0; j < num_cols_.size(); ++j) {
    std::vector<double> v = float32_values(X.column(num_cols_[j]));
    double fill = 0;
    if (fitting) {
      // The out-of-range fill: beyond the largest training value, taken in
      // the column's own precision; the matrix holds it as float32.
      const framekit::Column own = X.column(num_cols_[j]).cast(framekit::SType::float64);
      // The flag is needed because minus infinity can also be a real value of the column. Values
      // 3, NaN, 7.5 give the fill 107.5; a column of NaN alone gives 100.
      double hi = -std::numeric_limits<double>::infinity();
      bool any = false;
      for (const double x : own.span<double>())
        if (!std::isnan(x)) {
          hi = std::max(hi, x);
          any = true;
        }
      fill = any ? hi + kOutOfRangeMargin : kOutOfRangeMargin;
      // Collected in a local list, so an exception inside this loop leaves the earlier num_fills_
      // untouched.
      fills.push_back(fill);
    } else {
      fill = num_fills_[j];
    }
    // The other cells are already rounded to float32, so the fill is rounded too; the stored fill
    // keeps its double precision.
    const double f32 = static_cast<double>(static_cast<float>(fill));
    for (Eigen::Index i = 0; i < n; ++i) m(i, static_cast<Eigen::Index>(j)) = std::isnan(v[static_cast<std::size_t>(i)]) ? f32 : v[static_cast<std::size_t>(i)];
  }
  // The fills are learned before the level shares: a categorical column
  // that fails its encoder leaves the new fills in place.
  if (fitting) num_fills_ = std::move(fills);
  for (std::size_t c = 0; c < cat_freq_.size(); ++c) {
    const framekit::Frame share = fitting ? cat_freq_[c].fit_transform(X) : cat_freq_[c].transform(X);
    const std::vector<double> v = float32_values(share.column(0));
    // Shares follow the numeric columns: with three numeric columns, the second categorical one
    // lands in matrix column 4.
    const auto col = static_cast<Eigen::Index>(num_cols_.size() + c);
    for (Eigen::Index i = 0; i < n; ++i) m(i, col) = v[static_cast<std::size_t>(i)];
  }
  return m;
}

IsolationForestAnomalyTransformer& IsolationForestAnomalyTransformer::fit(const framekit::Frame& X,
                                                                          const Target& /*y*/,
                                                                          const FitParams& /*fit_params*/) {
  if (input_feature_names_->empty()) throw ValueError(std::string(kIsolationForestNoColumns));
  std::string name = "IFAS";
  name += utils::orig_feat_prefix;
  for (std::size_t i = 0; i < input_feature_names_->size(); ++i) {
    if (i) name += utils::orig_feat_prefix;
    name += (*input_feature_names_)[i];
  }
  output_feature_names_ = std::vector<std::string>{std::move(name)};
  const learnkit::RowMatrix m = input_matrix(X, true);
  // The sample size depends on the training rows, so it can only be set here, and it must be set
  // before the forest is fitted.
  forest_.params().max_samples = max_samples_for(m.rows());
  forest_.fit(m);
  return *this;
}

framekit::Frame IsolationForestAnomalyTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                             const FitParams& /*fit_params*/) {
  // Both are tested because fit sets the name before it trains the forest: a first fit that throws
  // in between leaves a name but no usable forest.
  if (!output_feature_names_ || !forest_.fitted()) throw ValueError(std::string(kIsolationForestNotFitted));
  const learnkit::RowMatrix m = input_matrix(X, false);
  framekit::Frame out = X.select(std::vector<std::string>{});
  const std::string& name = output_feature_names_->front();
  const std::vector<std::string> dropped = dropped_names();
  // If the only output is dropped, the forest is not asked for scores and the frame returns
  // without a column.
  if (std::find(dropped.begin(), dropped.end(), name) == dropped.end())
    out.set_column(name, framekit::Column::from_vector(forest_.decision_function(m)).cast(dtype_global()));
  return out;
}

}  // namespace vennelcore::transformers

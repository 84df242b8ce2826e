/*
 * Expands numeric columns into random features: fit draws a weight matrix and learns fill values
 * and scaling, and transform multiplies each prepared row by those weights. joined builds the row
 * layout the weights expect, scaled values first and missing-value flags after them. write_to_vexo
 * emits the same chain as pipeline operations, so a change to the layout, the fill rule or the
 * order of outputs must be made in both places.
 */
#include "vennelcore/transformers/numeric/elm.h"

#include <cmath>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/numeric_rows.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {
namespace {

using learnkit::RowMatrix;

std::vector<std::string> names_of(const core::Value& v) {
  // A lone name is wrapped in a list so that both forms take the same path; an element that is not
  // a string fails the assertion.
  const core::Value list = v.is_list() ? utils::unroll_list(v) : core::Value::list({v});
  std::vector<std::string> out;
  for (const core::Value& c : list.as_list()) {
    VZ_ASSERT(c.is_string(), "num_cols");
    out.push_back(c.as_string());
  }
  return out;
}

// Copies the matrix by flat storage order; joined relies on this when it reads element (i, j) back
// at i * n + j.
framekit::NdArray as_ndarray(const RowMatrix& X) {
  return framekit::NdArray::from_vector(std::vector<double>(X.data(), X.data() + X.size()),
                                        static_cast<std::size_t>(X.rows()),
                                        static_cast<std::size_t>(X.cols()));
}

}  // namespace

ELMTransformer::ELMTransformer(const core::Value& num_cols, int out_features, bool non_linear,
                               std::optional<std::int64_t> random_state,
                               std::vector<std::string> output_features_to_drop, bool copy)
    : out_features_(out_features), non_linear_(non_linear), random_state_(random_state), copy_(copy) {
  // Unlike the cluster ids, the names are not sorted. A column's position j selects weight rows j
  // and n + j, so the same columns in another order give different features for the same seed.
  input_feature_names_ = names_of(num_cols);
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> ELMTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& rs = at("random_state");
  return std::make_shared<ELMTransformer>(
      at("num_cols"), static_cast<int>(at("out_features").as_int()), at("non_linear").truthy(),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
}

const TransformerClassInfo& ELMTransformer::class_info() const {
  return transformer_class(kClassName);
}

// No special case is needed at the extremes: for x = 800 the exponential underflows to 0 and the
// result is 1, for x = -800 it overflows to infinity and the result is 0. At x = 0 it gives 0.5.
double ELMTransformer::sigmoid(double x) {
  return 1.0 / (1.0 + std::exp(-x));
}

// Columns a and b with two outputs give "ELM:a:b.0" and "ELM:a:b.1". The list position equals the
// weight column, which transform and the export rely on when they assign names.
std::vector<std::string> ELMTransformer::get_names(int out_features, const std::vector<std::string>& cols) {
  std::string stem = "ELM";
  stem += utils::orig_feat_prefix;
  for (size_t c = 0; c < cols.size(); ++c) {
    if (c) stem += utils::orig_feat_prefix;
    stem += cols[c];
  }
  std::vector<std::string> out;
  for (int j = 0; j < out_features; ++j) out.push_back(stem + utils::extra_prefix + std::to_string(j));
  return out;
}

ELMTransformer& ELMTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                    const FitParams& /*fit_params*/) {
  const std::vector<std::string>& cols = *input_feature_names_;
  const auto n = static_cast<Eigen::Index>(cols.size());
  VZ_ASSERT(out_features_ >= 0, "out_features");
  // Read before the generator is touched, so a column that cannot be used throws without
  // disturbing the process-wide random state.
  const RowMatrix rows = numeric_rows(X.select(cols), kClassName);

  // The process-wide NumPy generator, reseeded: later draws of the same
  // process continue from this seed. Without a seed it starts as seed 0
  // would, so that fits stay repeatable. A seed out of range is refused
  // before anything changes.
  core::RandomState& rng = core::process_rng().numpy();
  rng.seed(random_state_.value_or(0));
  // Two inputs and three outputs need 2 * 2 * 3 = 12 draws. They fill the 4 x 3 matrix in storage
  // order, so changing the number of columns or outputs also changes which draw lands on which
  // weight.
  const std::vector<double> draws = rng.standard_normal(static_cast<std::int64_t>(2 * n) * out_features_);
  RowMatrix m(2 * n, out_features_);
  // With kSigma 1 and kMu 0 the draws pass through unchanged.
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = draws[static_cast<size_t>(i)] * kSigma + kMu;

  // Only the means are taken from the imputer, and the gaps are filled by hand below: its own
  // transform would leave out a column without values, and the matrix would no longer match the 2n
  // weight rows. A column holding 1, missing, 3 gets the fill value 2.
  learnkit::MeanImputer imputer;
  imputer.fit(rows);
  std::vector<double> fill = imputer.statistics();
  for (double& f : fill)
    if (std::isnan(f)) f = 0;  // no value at fit: the column still takes its place
  RowMatrix imputed = rows;
  for (Eigen::Index i = 0; i < imputed.rows(); ++i)
    for (Eigen::Index j = 0; j < n; ++j)
      if (std::isnan(imputed(i, j))) imputed(i, j) = fill[static_cast<size_t>(j)];
  learnkit::StandardScaler scaler;
  // Without input columns the scaler stays unfitted; joined and write_to_vexo skip it under the
  // same condition.
  if (n > 0) scaler.fit(as_ndarray(imputed));

  // Everything so far was worked out in locals, so an exception above leaves the previous weights,
  // fill values and scaler in place and still matching one another.
  m_ = std::move(m);
  fill_ = std::move(fill);
  scaler_ = std::move(scaler);
  fitted_ = true;
  output_feature_names_ = get_names(out_features_, cols);
  std::vector<std::string> desc;
  // The description says "None" for a missing seed, even though the draws then start from seed 0.
  const std::string seed = random_state_ ? std::to_string(*random_state_) : "None";
  for (int j = 0; j < out_features_; ++j) {
    desc.push_back(pyformat(kElmDesc, std::int64_t{j}, names_text(cols), seed,
                            std::string(non_linear_ ? kElmLogistic : kElmLinear)));
  }
  f_desc_ = std::move(desc);
  return *this;
}

RowMatrix ELMTransformer::joined(const framekit::Frame& X) const {
  const RowMatrix rows = numeric_rows(X.select(*input_feature_names_), kClassName);
  // Unfitted, the imputation refuses, as its estimator does.
  if (!fitted_) throw ValueError(std::string(learnkit::messages::kImputerNotFitted));
  const Eigen::Index n = rows.cols();
  RowMatrix imputed = rows;
  RowMatrix out(rows.rows(), 2 * n);
  for (Eigen::Index i = 0; i < rows.rows(); ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      // Missingness is read from the untouched rows, not from the copy being filled. With fill
      // values 2 and 5, the row (missing, 7) becomes (2, 7) before scaling and gets the flags (1,
      // 0); the filled mean then scales to about 0, so the flag carries nearly all of that
      // column's effect.
      const bool missing = std::isnan(rows(i, j));
      if (missing) imputed(i, j) = fill_[static_cast<size_t>(j)];
      out(i, n + j) = missing ? 1.0 : 0.0;
    }
  }
  if (n > 0) {
    const framekit::NdArray scaled = scaler_.transform(as_ndarray(imputed));
    for (Eigen::Index i = 0; i < rows.rows(); ++i)
      for (Eigen::Index j = 0; j < n; ++j) out(i, j) = scaled.get(static_cast<size_t>(i * n + j));
  }
  return out;
}

framekit::Frame ELMTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  // The shapes are (rows x 2n) times (2n x outputs), giving one column per output. All arithmetic
  // stays in double, and the engine's precision is applied only when the finished columns are
  // cast.
  RowMatrix projection = joined(X) * m_;
  if (non_linear_) projection = projection.unaryExpr([](double v) { return sigmoid(v); });
  const framekit::SType dtype = dtype_global();
  std::vector<framekit::Column> cols;
  for (Eigen::Index j = 0; j < projection.cols(); ++j) {
    std::vector<double> v(static_cast<size_t>(projection.rows()));
    for (Eigen::Index i = 0; i < projection.rows(); ++i) v[static_cast<size_t>(i)] = projection(i, j);
    cols.push_back(framekit::Column::from_vector(v).cast(dtype));
  }
  framekit::Frame out(std::move(cols), *output_feature_names_);
  // With zero outputs there are no columns to build from, so an empty selection of X takes the
  // frame's place.
  if (out.ncols() == 0) out = X.select(std::vector<std::string>{});
  // Dropping comes last, because the names cover the full set of outputs and must be matched to
  // the columns before any leave.
  out.delete_columns_if_present(dropped_names());
  return out;
}

vexo::VexoFrame ELMTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  using vexo::VexoColumn;
  using vexo::VexoFrame;
  using vexo::VexoType;
  const std::vector<std::string>& cols = *input_feature_names_;
  VexoFrame indicators;
  for (const std::string& c : cols) {
    const VexoFrame isna{VexoColumn(c, VexoType::BOOL)};
    // The test reads the raw input column, since after imputation no value would be missing any
    // more. The cast turns the flag into 1.0 or 0.0 for the product.
    vexo += vexo::make<vexo::VqT_IsNa>(iframe.select(c), isna);
    indicators.cbind(vexo_cast(vexo, isna, VexoType::FLOAT64));
  }
  // Unfitted, the imputation's export refuses, after the indicators, as the
  // imputer's own export does.
  VZ_ASSERT(fitted_, "");
  const VexoFrame input = iframe.select(cols);
  VexoFrame product_in;
  if (!cols.empty()) {
    // Every column keeps its place: a column without training values fills 0.
    const VexoFrame imputed = vexo_mean_impute(vexo, input, fill_);
    product_in = vexo_standard_scale(vexo, imputed, scaler_.mean(), scaler_.scale());
  }
  // Scaled columns first, indicators second, as in joined; swapping them would pair the values
  // with the weights meant for the flags.
  product_in.cbind(indicators);
  VexoFrame product_out;
  core::Value::List matrix;
  // The weights are written out transposed, one inner list per output: for two inputs and three
  // outputs, the 4 x 3 matrix becomes three lists of four numbers.
  for (Eigen::Index j = 0; j < m_.cols(); ++j) {
    product_out += VexoColumn(std::to_string(j), VexoType::FLOAT64);
    core::Value::List row;
    for (Eigen::Index i = 0; i < m_.rows(); ++i) row.emplace_back(m_(i, j));
    matrix.push_back(core::Value::list(std::move(row)));
  }
  vexo += vexo::make<vexo::VqT_MatrixProduct>(
      product_in, product_out, {{core::Value("matrix"), core::Value::list(std::move(matrix))}});
  VexoFrame out;
  if (non_linear_) {
    for (const VexoColumn& c : product_out) {
      const VexoFrame logistic{VexoColumn(c.name(), VexoType::FLOAT64)};
      vexo += vexo::make<vexo::VqT_Sigmoid>(VexoFrame{c}, logistic);
      out.cbind(logistic);
    }
  } else {
    out = product_out;
  }
  // Up to here the outputs carry the plain names "0", "1" and so on. The final names are assigned
  // by position and must be in place before the drop, which looks for names such as "ELM:a:b.1".
  out.set_names(*output_feature_names_);
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers

/*
 * Multiplies numeric columns by a constant and cuts the products to whole numbers, returning only
 * the new columns. Fitting merely pairs each input name with an output name, and transforming
 * walks those pairs, so it depends on a fit or on pairs restored from storage. The result type is
 * chosen per column and per call from the values, so the same column may come out as integers for
 * one frame and as floats for another.
 */
#include "vennelcore/transformers/numeric/numeric_round.h"

#include <cmath>
#include <limits>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// 2^63: the doubles below it in magnitude fit an int64.
constexpr double kIntegerBound = 9223372036854775808.0;

}  // namespace

NumericRoundTransformer::NumericRoundTransformer(const core::Value& num_cols, double multiplier, bool copy)
    : copy_(copy), multiplier_(multiplier) {
  // A single name is wrapped in a list so that one loop handles both forms. Duplicates stay in
  // `cols_` and are dropped in `fit`.
  const core::Value cols = num_cols.is_list() ? utils::unroll_list(num_cols) : core::Value::list({num_cols});
  for (const core::Value& c : cols.as_list()) {
    VZ_ASSERT(c.is_string(), "");
    cols_.push_back(c.as_string());
  }
  output_features_to_drop_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> NumericRoundTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<NumericRoundTransformer>(bound.at(core::Value("num_cols")),
                                                   bound.at(core::Value("multiplier")).as_double(),
                                                   bound.at(core::Value("copy")).truthy());
}

const TransformerClassInfo& NumericRoundTransformer::class_info() const {
  return transformer_class(kClassName);
}

NumericRoundTransformer& NumericRoundTransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                      const FitParams& /*fit_params*/) {
  // Without this, a second fit would find every name already seen and leave the new output names
  // empty.
  new_names_.clear();
  std::vector<std::string> outputs, desc;
  for (const std::string& c : cols_) {
    bool seen = false;
    // A repeated input gives one output, at its first place: a, b, a yields "NumRound:a" and
    // "NumRound:b".
    for (const auto& [in, out] : new_names_) seen = seen || in == c;
    if (seen) continue;
    std::string out = "NumRound" + std::string(1, utils::orig_feat_prefix) + c;
    outputs.push_back(out);
    desc.push_back(pyformat(kNumRoundDesc, c, py_str(core::Value(multiplier_))));
    new_names_.emplace_back(c, std::move(out));
  }
  output_feature_names_ = std::move(outputs);
  f_desc_ = std::move(desc);
  return *this;
}

framekit::Frame NumericRoundTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                   const FitParams& /*fit_params*/) {
  // With no columns configured there is nothing to fit, so the call goes on and returns a frame
  // without columns.
  if (!cols_.empty() && new_names_.empty()) throw KeyError(py_repr(core::Value(cols_.front())));
  // Starts from no column of X, so that the rows stay without any column.
  framekit::Frame result = X.select(std::vector<std::string>{});
  for (const auto& [in, out] : new_names_) {
    const framekit::Column& col = X.column(in);
    if (!framekit::is_numeric(col.stype())) {
      throw TypeError(pyformat(kNotNumeric, in, std::string(framekit::stype_name(col.stype()))));
    }
    const framekit::Column f = col.cast(framekit::SType::float64);
    // The span points into `f`, which therefore has to stay alive until the loop is done.
    const std::span<const double> v = f.span<double>();
    std::vector<double> r(v.size());
    // Whole numbers are held as integers unless a NaN (or a value beyond
    // the integer range) makes the column a float one.
    bool integral_column = true;
    for (size_t i = 0; i < v.size(); ++i) {
      const double p = v[i] * multiplier_;
      // A product that is no number (an infinity times 0) has no whole
      // number: only an overflow to an infinity becomes missing.
      if (std::isnan(p) && !std::isnan(v[i])) throw ValueError(std::string(kNanToInteger));
      // With multiplier 10, 1.27 gives 12 and -1.27 gives -12. Missing inputs and overflowed
      // products both end as NaN.
      r[i] = std::isfinite(p) ? std::trunc(p) : std::numeric_limits<double>::quiet_NaN();
      // One failing value settles the type for the whole column. The comparison is strict because
      // 2^63 itself is one past the largest int64.
      integral_column = integral_column && !std::isnan(r[i]) && std::fabs(r[i]) < kIntegerBound;
    }
    // A column without rows never clears the flag, so it comes out as an empty int64 column.
    if (integral_column) {
      // The conversion is well defined only because the flag has ruled out NaN and values beyond
      // the int64 range.
      std::vector<int64_t> ints(r.begin(), r.end());
      result.set_column(out, framekit::Column::from_vector(ints));
    } else {
      result.set_column(out, framekit::Column::from_vector(r));
    }
  }
  return result;
}

std::vector<std::string> NumericRoundTransformer::input_feature_names() const {
  std::vector<std::string> out;
  for (const auto& [in, name] : new_names_) out.push_back(name);
  return out;
}

}  // namespace vennelcore::transformers

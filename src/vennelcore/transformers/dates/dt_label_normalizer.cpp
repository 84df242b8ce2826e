/*
 * Shifts a numeric time column back by a fixed offset when a frame reaches past the training data.
 * Fitting stores the column's largest value; transforming compares the new frame's largest value
 * with it and subtracts the offset from the whole column only if the new one is greater. The
 * result is a single column under the normalized name, whether or not a shift took place.
 */
#include "vennelcore/transformers/dates/dt_label_normalizer.h"

#include <cmath>
#include <limits>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

namespace {

// The largest value of a numeric column, missing values skipped; NaN when none.
double column_max(const framekit::Column& c) {
  const framekit::Scalar m = framekit::Frame({c}, {"x"}).max1();
  return m.is_na() ? std::numeric_limits<double>::quiet_NaN() : m.as_double();
}

}  // namespace

// Only the sum of the two arguments is kept, so a gap of 2 and 3 periods give an offset of 5.
DateTimeLabelNormalizer::DateTimeLabelNormalizer(std::optional<std::string> time_column, double pred_gap,
                                                 double pred_periods)
    : time_column_(std::move(time_column)), offset_(pred_gap + pred_periods) {}

std::shared_ptr<Transformer> DateTimeLabelNormalizer::make(const core::ValueMap& bound) {
  const core::Value& tc = bound.at(core::Value("time_column"));
  if (!tc.is_null() && !tc.is_string()) throw TypeError(pyformat(kTimeColumnType, tc.type_name()));
  return std::make_shared<DateTimeLabelNormalizer>(
      tc.is_null() ? std::nullopt : std::optional<std::string>(tc.as_string()),
      bound.at(core::Value("pred_gap")).as_double(), bound.at(core::Value("pred_periods")).as_double());
}

const TransformerClassInfo& DateTimeLabelNormalizer::class_info() const { return transformer_class(kClassName); }

std::string DateTimeLabelNormalizer::feature_name() const {
  return fmt::format(fmt::runtime(kNormalizedSuffix), time_column_.value_or("None"));
}

std::vector<std::string> DateTimeLabelNormalizer::feature_desc(const FitParams& /*fit_params*/) {
  return {std::string(kNormalizedTimeDesc)};
}

std::vector<std::string> DateTimeLabelNormalizer::input_feature_names() const {
  return {time_column_.value_or("None")};
}
std::vector<std::string> DateTimeLabelNormalizer::output_feature_names() const { return {feature_name()}; }

DateTimeLabelNormalizer& DateTimeLabelNormalizer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                      const FitParams& /*fit_params*/) {
  // A column with no values stores NaN, which still counts as fitted but makes later transforms
  // leave times unshifted.
  t_end_ = column_max(X.column(time_column_.value_or("None")));
  return *this;
}

framekit::Frame DateTimeLabelNormalizer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                   const FitParams& /*fit_params*/) {
  const framekit::Column& c = X.column(time_column_.value_or("None"));
  if (!t_end_) throw AttributeError(std::string(kNormalizerNotFitted));
  const double top = column_max(c);
  // One decision covers the whole frame: with a stored maximum of 100 and an offset of 5, times 99
  // to 103 become 94 to 98, including those not above 100.
  const double shift = top > *t_end_ ? offset_ : 0.0;  // NaN on either side compares false
  framekit::Frame out = X.select_one(*time_column_);
  if (shift != 0.0) {
    // Integers stay integers only if the shift has no fraction; a shift of 2.5 turns the integer
    // 10 into the float 7.5.
    const bool whole = shift == std::trunc(shift) && c.ltype() == framekit::LType::int_;
    std::vector<framekit::Scalar> v(c.nrows());
    for (std::size_t i = 0; i < c.nrows(); ++i) {
      if (c.is_na(i)) continue;
      const framekit::Scalar s = c.get(i);
      v[i] = whole ? framekit::Scalar(s.as_int() - static_cast<std::int64_t>(shift))
                   : framekit::Scalar(s.as_double() - shift);
    }
    out = framekit::Frame({framekit::Column::from_scalars(
                              v, whole ? std::optional(framekit::SType::int64) : std::optional(framekit::SType::float64))},
                          {*time_column_});
  }
  // The rename comes last because both the untouched and the rebuilt column still carry the input
  // name here.
  out.rename(*time_column_, feature_name());
  return out;
}

}  // namespace vennelcore::transformers

#include "vennelcore/transformers/calendar/time_diff.h"

#include <cmath>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/calendar/time_reading.h"

namespace vennelcore::transformers {
namespace {

// The column as int64 nanoseconds: dates read by their kind, numbers by their integer part.
Stamps nanoseconds(const framekit::Frame& X, const std::string& col, const core::Value& encoder,
                   const std::optional<std::string>& format) {
  const framekit::Column& c = X.column(col);
  if (time_kind(c) != TimeKind::other) return read_calendar_times(X, col, encoder, format);
  Stamps out(c.nrows());
  const framekit::Column d = c.cast(framekit::SType::float64);
  for (size_t i = 0; i < out.size(); ++i) {
    const double v = d.get(i).is_na() ? NAN : d.get(i).as_double();
    if (std::isnan(v)) continue;
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) throw OverflowError(std::string(calendar_msg::kTimeDiffRange));
    out[i] = static_cast<std::int64_t>(v);
  }
  return out;
}

}  // namespace

TimeDiffTransfomer::TimeDiffTransfomer(std::vector<std::string> dt_cols, const core::Value& encoder,
                                       std::int64_t n_jobs,
                                       std::optional<std::vector<std::optional<std::string>>> datetime_formats,
                                       std::int64_t nan_value, std::vector<std::string> output_features_to_drop) {
  if (dt_cols.size() != 2) throw ValueError(std::string(calendar_msg::kTwoDtCols));
  dt_cols_ = std::move(dt_cols);
  input_feature_names_ = dt_cols_;
  datetime_formats_ = datetime_formats ? std::move(*datetime_formats) : std::vector<std::optional<std::string>>(2);
  dtlabel_encoder_ = encoder;
  nan_value_ = nan_value;
  n_jobs_ = n_jobs;
  output_features_to_drop_ = std::move(output_features_to_drop);
  f_desc_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> TimeDiffTransfomer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  std::optional<std::vector<std::optional<std::string>>> formats;
  if (const core::Value& f = at("datetime_formats"); !f.is_null()) {
    formats.emplace();
    for (const core::Value& v : f.as_list())
      formats->push_back(v.is_null() ? std::nullopt : std::optional<std::string>(v.as_string()));
  }
  const core::Value& cols = at("dt_cols");
  std::vector<std::string> names;
  if (cols.is_string()) {
    names.push_back(cols.as_string());  // one name, refused below
  } else {
    names = list_of_strings(cols, "dt_cols");
  }
  return std::make_shared<TimeDiffTransfomer>(std::move(names), at("encoder"), at("n_jobs").as_int(),
                                              std::move(formats), at("nan_value").as_int(),
                                              list_of_strings(at("output_features_to_drop"), "output_features_to_drop"));
}

const TransformerClassInfo& TimeDiffTransfomer::class_info() const { return transformer_class(kClassName); }

TimeDiffTransfomer& TimeDiffTransfomer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                            const FitParams& /*fit_params*/) {
  output_feature_names_ =
      std::vector<std::string>{fmt::format(fmt::runtime(calendar_msg::kTimeDiffName), dt_cols_[0], dt_cols_[1])};
  f_desc_ =
      std::vector<std::string>{fmt::format(fmt::runtime(calendar_msg::kTimeDiffDesc), dt_cols_[0], dt_cols_[1])};
  return *this;
}

framekit::Frame TimeDiffTransfomer::transform(const framekit::Frame& X, const Target& /*y*/,
                                              const FitParams& /*fit_params*/) {
  if (!output_feature_names_) throw TypeError("'NoneType' object is not subscriptable");
  auto format_at = [&](size_t i) { return i < datetime_formats_.size() ? datetime_formats_[i] : std::nullopt; };
  const Stamps a = nanoseconds(X, dt_cols_[0], dtlabel_encoder_, format_at(0));
  const Stamps b = nanoseconds(X, dt_cols_[1], dtlabel_encoder_, format_at(1));
  std::vector<std::int64_t> out(a.size(), nan_value_);
  for (size_t i = 0; i < out.size(); ++i) {
    if (!a[i] || !b[i]) continue;
    if (__builtin_sub_overflow(*a[i], *b[i], &out[i])) throw OverflowError(std::string(calendar_msg::kTimeDiffRange));
  }
  framekit::Frame result({framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(out))},
                         {output_feature_names_->front()});
  result.delete_columns_if_present(dropped_names());
  return result;
}

}  // namespace vennelcore::transformers

#pragma once
// Holiday flag: 1 on the rows whose date is a public holiday of one
// country, 0 on every other row (a missing date included). Fitting takes the
// calendar years of the training dates and keeps the country's holidays from
// the first of them through 2100 (or twice the training span, when that
// reaches further), so that dates years after training are still flagged.
// The table holds (year, day of year) pairs; the time of day plays no part.
// Observed substitute days are not holidays here.
//
// The time column may hold date-times, text (read with `datetime_format`,
// else the first of "%Y%m%d" and "%Y%m%d%H%M" that reads it, else by
// inference) or the integer period labels of a fitted datetime label
// encoder. The caller's frame is only read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class IsHolidayTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "IsHolidayTransformer";
  IsHolidayTransformer() = default;
  // `dt_cols`: a name or a list whose first name is taken. `country` none:
  // the setting holiday_country. `encoder`: none or a DatetimeLabelDecoder.
  explicit IsHolidayTransformer(const core::Value& dt_cols, std::optional<std::string> country = std::nullopt,
                                const core::Value& encoder = core::Value::none(), std::int64_t n_jobs = 1,
                                std::vector<std::string> output_features_to_drop = {},
                                std::optional<std::string> datetime_format = std::nullopt);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Errors leave the table as it was: integer labels without an encoder
  // (ValueError), text no layout reads, an unknown country (KeyError), a
  // column of another kind (AttributeError).
  IsHolidayTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // One int64 column named after the output, rows in X's order.
  // AttributeError before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The same flag in the scoring pipeline: the time column decoded or read
  // as date-times, its year and day of year looked up in the table, misses 0.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::string& time_column() const { return time_column_; }
  const std::string& country() const { return country_; }
  const std::optional<std::string>& datetime_format() const { return datetime_format_; }
  const core::Value& dtlabel_encoder() const { return dtlabel_encoder_; }
  std::int64_t n_jobs() const { return n_jobs_; }
  bool fitted() const { return fitted_; }
  // The holiday table: int64 columns "year" and "doy", ascending, one row per date.
  framekit::Frame memo() const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), time_column_, country_, datetime_format_, dtlabel_encoder_,
       n_jobs_, fitted_, memo_year_, memo_doy_);
  }

 private:
  // The output name; the flag of each row of X.
  const std::string& output_name() const { return output_feature_names_->front(); }
  std::vector<std::int64_t> holiday_flags(const framekit::Frame& X) const;
  // Days since 1970-01-01 of each row's date; kNoDay where it is missing.
  std::vector<std::int64_t> row_days(const framekit::Frame& X) const;

  std::string time_column_;
  std::string country_;
  std::optional<std::string> datetime_format_;
  core::Value dtlabel_encoder_;
  std::int64_t n_jobs_ = 1;
  bool fitted_ = false;
  std::vector<std::int64_t> memo_year_;
  std::vector<std::int64_t> memo_doy_;
};

}  // namespace vennelcore::transformers

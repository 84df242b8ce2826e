#pragma once
// Days until a special date: for each row, the days from its date to a
// named holiday of a country's calendar ("christmas" in "US" unless set),
// found by a case-blind match on the holiday names, the observed substitute
// days of holidays on a weekend among them (the earliest match of a year
// counts, so Christmas on a Saturday counts to the Friday). The holiday's day of
// year is kept per year, from the first training year through 2100 (or
// twice the training span when that reaches further); a row after the
// holiday of its own year counts to the next year's. Rows of uncovered years
// and rows without a time are missing. The time column must hold date-times.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/time_series_base.h"

namespace vennelcore::transformers {

class DaysUntilSpecialDate : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "DaysUntilSpecialDate";
  DaysUntilSpecialDate() = default;
  explicit DaysUntilSpecialDate(const core::Value& time_column, std::string special_date = "christmas",
                                std::string country = "US", std::int64_t n_jobs = 1,
                                std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> input_feature_names() const override;
  std::vector<std::string> output_feature_names() const override;

  // ValueError "Time column has to be of dtype datetime." or "Special date
  // %s not found."; KeyError for an unknown country. A failed fit keeps the
  // earlier table.
  DaysUntilSpecialDate& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // int64 days, or float64 when a row is missing. AttributeError before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const std::string& time_column() const { return time_column_; }
  const std::string& special_date() const { return special_date_; }
  const std::string& country() const { return country_; }
  bool fitted() const { return fitted_; }
  // int64 columns "year" and "doy": the special date's day of year per year.
  framekit::Frame memo() const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), time_column_, special_date_, country_, n_jobs_, fitted_,
       memo_year_, memo_doy_);
  }

 private:
  std::string time_column_;
  std::string special_date_;
  std::string country_;
  std::int64_t n_jobs_ = 1;
  bool fitted_ = false;
  std::vector<std::int64_t> memo_year_;
  std::vector<std::int64_t> memo_doy_;
};

}  // namespace vennelcore::transformers

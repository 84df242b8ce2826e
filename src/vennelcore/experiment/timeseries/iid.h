#pragma once
// Whether the rows of a training set are independent of time: the trend
// (Pearson correlation with the positions) and the seasonality (correlation
// with the mean of equally populated bands of positions) of the target,
// against the row order and against each date-time column, each behind a
// significance gate and graded by fixed thresholds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {

struct RowInfluence {
  bool has_significant_temporal_or_seasonal = false;
  std::string message;
  double corr = 0, pval = 1, m_corr = 0, m_pval = 1;
};

class RowInfluenceDetector {
 public:
  // A negative `bins` becomes 20, a negative `p_value` 0.01.
  explicit RowInfluenceDetector(std::shared_ptr<logging::Logger> logger = nullptr, std::int64_t bins = 15,
                                double p_value = 0.01);

  // `row` none: the positions 0 .. n-1. Logs the trend and the seasonal line.
  RowInfluence transform(const std::vector<double>& y, const std::optional<std::vector<double>>& row = std::nullopt) const;

  // Per position, the mean of `tar` over the positions sharing its label.
  static std::vector<double> replace_means(const std::vector<double>& binned_value, const std::vector<double>& tar);

  std::int64_t bins() const { return bins_; }
  double p_value() const { return p_value_; }

 private:
  std::shared_ptr<logging::Logger> logger_;
  std::int64_t bins_;
  double p_value_;
};

// One row of the correlation table of `is_iid`.
struct TemporalCorrelation {
  std::string order;  // "row_order" or a date-time column
  double trend_corr = 0, trend_pvalue = 1, seasonal_corr = 0, seasonal_pvalue = 1;
};

struct IIDResult {
  bool iid = true;
  // Sorted by trend correlation, then seasonal correlation, descending (NaN last).
  std::vector<TemporalCorrelation> table;
  // The table as text ("order", "trend corr.", "trend p-value", "seasonal corr.", "seasonal p-value").
  std::string table_text() const;
};

class IIDDetector {
 public:
  // A negative `bins` becomes 20; a `p_value` not above 0 fails ("p-value must be > 0").
  explicit IIDDetector(std::optional<std::int64_t> bins = std::nullopt, std::optional<double> p_value = std::nullopt);

  static std::vector<double> convert_y_to_numeric(const framekit::Column& the_y);
  static double get_pvalue_based_on_size(double N);
  static std::int64_t get_bins_based_on_size(double N);

  // The caller's frame is only read.
  IIDResult is_iid(const framekit::Frame& X, const std::string& target,
                   const std::shared_ptr<logging::Logger>& logger = nullptr,
                   const std::optional<std::vector<std::string>>& datetimecols = std::nullopt,
                   bool is_classification = true);

  const std::optional<std::int64_t>& bins() const { return bins_; }
  const std::optional<double>& p_value() const { return p_value_; }
  const std::vector<std::string>& list_of_messages() const { return list_of_messages_; }
  const std::vector<bool>& list_of_non_iid_statements() const { return list_of_non_iid_statements_; }
  const std::vector<std::string>& list_of_col_names() const { return list_of_col_names_; }

 private:
  std::optional<std::int64_t> bins_;
  std::optional<double> p_value_;
  std::vector<std::string> list_of_messages_;
  std::vector<bool> list_of_non_iid_statements_;
  std::vector<std::string> list_of_col_names_;
};

}  // namespace vennelcore::experiment

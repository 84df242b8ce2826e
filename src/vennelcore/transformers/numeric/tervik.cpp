/*
 * Fits percentile cut points per column and spreads each column over bucket columns plus a missing
 * indicator. fit sorts the present values of a column once and reads its cuts from them into
 * columns_transforms_, whose order then fixes the order of the outputs. transform looks the
 * columns up by name, counts the cuts at or below each value to find its bucket, and finally
 * removes the dropped outputs. Both report their start, end and elapsed time.
 */
#include "vennelcore/transformers/numeric/tervik.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

constexpr double kTervikNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a copy, so callers may sort or erase without touching the frame.
std::vector<double> numeric_values(const framekit::Frame& X, const std::string& name) {
  const framekit::Column& col = X.column(name);
  if (!framekit::is_numeric(col.stype())) {
    throw TypeError(pyformat(kNotNumeric, name, std::string(framekit::stype_name(col.stype()))));
  }
  const framekit::Column f = col.cast(framekit::SType::float64);
  const std::span<const double> v = f.span<double>();
  return {v.begin(), v.end()};
}

// steady_clock cannot jump backwards, so the elapsed time is never negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

namespace {

// NumPy's linear percentile of values already sorted, NaN-free.
double sorted_percentile(const std::vector<double>& values, double percent) {
  // A column with no present value yields NaN for each requested percentage; transform handles
  // such cuts separately.
  if (values.empty()) return kTervikNaN;
  return framekit::sorted_percentile(values, percent);
}

// NaN has to go before the sort: it compares false with everything, which breaks the ordering
// std::sort requires.
std::vector<double> present_sorted(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

double nanpercentile(std::vector<double> values, double percent) {
  return sorted_percentile(present_sorted(std::move(values)), percent);
}

TervikTransform::TervikTransform(std::optional<std::vector<double>> points, bool binary,
                                 std::vector<std::string> output_features_to_drop)
    : binary_(binary) {
  if (points) points_ = std::move(*points);
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> TervikTransform::make(const core::ValueMap& bound) {
  const core::Value& p = bound.at(core::Value("points"));
  std::optional<std::vector<double>> points;
  // Null leaves the optional empty and the constructor keeps the default points. An empty sequence
  // is different: it gives no cut points, so each column has bucket 0 and the missing indicator.
  if (!p.is_null()) {
    points.emplace();
    for (const core::Value& v : p.as_sequence()) points->push_back(v.as_double());
  }
  return std::make_shared<TervikTransform>(
      std::move(points), bound.at(core::Value("binary")).truthy(),
      list_of_strings(bound.at(core::Value("output_features_to_drop")), "output_features_to_drop"));
}

const TransformerClassInfo& TervikTransform::class_info() const {
  return transformer_class(kClassName);
}

TervikTransform& TervikTransform::fit(const framekit::Frame& X, const Target& /*y*/,
                                      const FitParams& /*fit_params*/) {
  const auto start = std::chrono::steady_clock::now();
  system::printusage(core::Value(kStartTervikFit));
  columns_transforms_.clear();
  for (const std::string& name : X.names()) {
    // The percentages are checked column by column, before the values: a
    // frame without columns fits to nothing whatever the points.
    for (double p : points_) {
      // Written as a negated range test so that a NaN percentage is rejected too.
      if (!(p >= 0 && p <= 100)) throw ValueError(std::string(kPercentileRange));
    }
    const std::vector<double> values = present_sorted(numeric_values(X, name));
    std::vector<double> cuts;
    cuts.reserve(points_.size());
    // For the values 1 to 5, the points 40 and 60 fall at positions 1.6 and 2.4 of the sorted
    // list, so the cuts are 2.6 and 3.4.
    for (double p : points_) cuts.push_back(sorted_percentile(values, p));
    columns_transforms_.emplace_back(name, std::move(cuts));
  }
  system::printusage(core::Value(pyformat(kEndTervikFit, seconds_since(start))));
  return *this;
}

framekit::Frame TervikTransform::transform(const framekit::Frame& X, const Target& /*y*/,
                                           const FitParams& /*fit_params*/) {
  const auto start = std::chrono::steady_clock::now();
  system::printusage(core::Value(kStartTervikTransform));
  // This also raises after a fit on a frame without columns, since that stores no cuts.
  if (columns_transforms_.empty()) throw ValueError(std::string(kNoBlocks));
  const framekit::SType ft = dtype_global();
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (const auto& [name, cuts] : columns_transforms_) {
    const std::vector<double> x = numeric_values(X, name);
    const size_t k = cuts.size();
    // Missing cut points (a column with no value at fit) cannot be ordered
    // once there are two or more: the bucket search refuses them. A single
    // missing cut point has nothing at or below it, so every present value
    // falls in bucket 0.
    if (k >= 2 && std::any_of(cuts.begin(), cuts.end(), [](double c) { return std::isnan(c); }))
      throw ValueError(std::string(kBinsNotMonotonic));
    // One vector per output column: buckets 0 to k, then the missing indicator at k + 1. Starting
    // from zeros means a present row needs just one write below.
    std::vector<std::vector<double>> block(k + 2, std::vector<double>(x.size(), 0.0));
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(x[i])) {
        // A missing row belongs to no bucket, so its buckets are NaN and not 0; only the indicator
        // holds a real number.
        for (size_t b = 0; b <= k; ++b) block[b][i] = kTervikNaN;
        block[k + 1][i] = 1.0;
        continue;
      }
      // With cuts 2.6 and 3.4, the value 3 has one cut at or below it and goes to bucket 1, while
      // 3.4 itself goes to bucket 2. Counting does not depend on the order of the cuts. Equal cuts
      // leave the bucket between them unused: with 5 and 5, a value lands in bucket 0 or 2. A NaN
      // cut is never counted.
      const size_t b =
          static_cast<size_t>(std::count_if(cuts.begin(), cuts.end(), [&](double c) { return c <= x[i]; }));
      block[b][i] = binary_ ? 1.0 : x[i];
    }
    for (size_t b = 0; b < k + 2; ++b) {
      columns.push_back(framekit::Column::from_vector(block[b]).cast(ft));
      names.push_back(name + utils::extra_prefix + std::to_string(b));
    }
  }
  // The names are copied into the frame because they are still needed for output_feature_names_,
  // which records the full list, dropped columns included.
  framekit::Frame out(std::move(columns), names);
  system::printusage(core::Value(pyformat(kEndTervikTransform, seconds_since(start))));
  output_feature_names_ = std::move(names);
  return without_columns(out, dropped_names());
}

}  // namespace vennelcore::transformers

#include "vennelcore/transformers/windows/make_train_dataset.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/windows/frame_values.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/settings.h"
#include "vennelcore/transformers/windows/time_axis.h"

namespace vennelcore::transformers {
namespace {

namespace msg = windows_msg;
using I64 = std::int64_t;

}  // namespace

make_train_dataset::make_train_dataset(const MakeTrainDatasetSettings& s) {
  const TimeTransfomerV2Settings& a = s.generator;
  TimeTransfomerV2Settings& g = generator_;
  g.datetimecol = window_settings::datetimecol(a.datetimecol);
  g.timeinterval = window_settings::timeinterval(a.timeinterval);
  g.verbose = a.verbose;
  g.date_features = a.date_features;
  g.ignore_zeros = a.ignore_zeros;
  g.missing = a.missing;
  max_row_size_ = s.max_row_size;
  if (s.window_size <= 0) throw AssertionError("");
  window_size_ = s.window_size;
  if (s.no_of_windows <= 0) throw AssertionError("");
  no_of_windows_ = s.no_of_windows;
  if (a.firstgap < 0) throw Exception(std::string(msg::kNegativeGap));
  g.firstgap = a.firstgap;
  g.logger = window_settings::logger(a.logger);
  g.alpha = window_settings::alpha(a.alpha);
  g.lags = window_settings::lags(a.lags);
  g.measures = window_settings::measures(a.measures, kWindowMeasuresV2, msg::kNoMeasuresBuilder,
                                         msg::kEmptyMeasuresBuilder);
  g.date_format = a.date_format;
  g.groups = a.groups.value_or(std::vector<std::vector<std::string>>{{}});
  g.targets = window_settings::targets(a.targets);
}

std::pair<framekit::Frame, std::vector<I64>> make_train_dataset::transform(const framekit::Frame& X) {
  // The row limit: when none is set, the first call's row count, kept for
  // every later call.
  const auto rows = static_cast<I64>(X.nrows());
  if (!max_row_size_)
    max_row_size_ = rows;
  else if (*max_row_size_ > rows)
    throw AssertionError("");
  const I64 row_limit = *max_row_size_;
  datsets_.clear();
  indices_.clear();

  const std::string& datetimecol = *generator_.datetimecol;
  require_columns(X, std::span(&datetimecol, 1), false);
  for (const auto& grouping : *generator_.groups) require_columns(X, grouping, false);
  require_columns(X, *generator_.targets, false);

  if (X.nrows() == 0) throw InvalidDataError(std::string(msg::kNoRows));
  // Time positions keep their fractions; a row without a time belongs to no
  // window.
  const std::vector<double> secs =
      seconds_since_reference(read_times(datetimecol, X.column(datetimecol), generator_.date_format));
  const double unit = step_unit_seconds(*generator_.timeinterval);
  std::vector<double> position(secs.size());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    position[i] = secs[i] / unit;
    if (std::isnan(position[i])) continue;
    lo = std::min(lo, position[i]);
    hi = std::max(hi, position[i]);
  }
  if (!(lo <= hi)) throw InvalidDataError(std::string(msg::kNoRows));
  const auto internal_min_date = static_cast<I64>(std::ceil(lo));
  const auto internal_max_date = static_cast<I64>(std::trunc(hi));
  const I64 range_dates = internal_max_date - internal_min_date;
  const I64 stride = window_size_ + generator_.firstgap;
  if (!(static_cast<double>(range_dates) / static_cast<double>(stride) >=
        static_cast<double>(no_of_windows_)))
    throw AssertionError("");

  I64 updated_max_date = internal_max_date;
  for (I64 w = 0; w < no_of_windows_; ++w) {
    const I64 minimum_included_date_for_train = updated_max_date - window_size_;
    const I64 maximum_incuded_date_for_source = minimum_included_date_for_train - generator_.firstgap;
    std::vector<I64> main_rows, source_rows;
    for (std::size_t p = 0; p < position.size(); ++p) {
      const double t = position[p];
      if (static_cast<double>(minimum_included_date_for_train) <= t &&
          t <= static_cast<double>(updated_max_date))
        main_rows.push_back(static_cast<I64>(p));
      else if (t <= static_cast<double>(maximum_incuded_date_for_source))
        source_rows.push_back(static_cast<I64>(p));
    }
    if (generator_.verbose)
      logging::loggerinfo(generator_.logger,
                          pyformat(msg::kCreatingWindows, w + 1, no_of_windows_,
                                   static_cast<I64>(source_rows.size()), static_cast<I64>(main_rows.size())));
    time_transfomerv2 generator(generator_);
    generator.fit(X.rows(source_rows));
    datsets_.push_back(generator.transform(X.rows(main_rows)));
    const auto added = static_cast<I64>(datsets_.back().nrows());
    indices_.push_back(indices_.empty() ? added : indices_.back() + added);
    updated_max_date = maximum_incuded_date_for_source;
    if (indices_.back() > row_limit) {
      logging::loggerinfo(generator_.logger, pyformat(msg::kRowSizeExceeded, row_limit, w + 1));
      break;
    }
  }
  if (datsets_.empty()) throw ValueError(std::string(msg::kNoWindows));
  framekit::Frame stacked = datsets_.front();
  if (datsets_.size() > 1) stacked.rbind_inplace({datsets_.begin() + 1, datsets_.end()});
  return {std::move(stacked), indices_};
}

}  // namespace vennelcore::transformers

/*
 * Forecasts a target per time group and keeps the result as a table. fit decodes integer period
 * labels into days, splits the rows by group, trains one ProphetModel per group in parallel, and
 * has each predict the same periods after the last training label. The forecasts are joined with
 * their group values and labels in memo_, which is also printed to the console. transform adds no
 * columns, so the table is the only product of a fit.
 */
#include "vennelcore/transformers/calendar/prophet.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "framekit/base/thread_pool.h"
#include "framekit/ops/sort.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/console_fd.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/calendar/prophet_model.h"
#include "vennelcore/transformers/calendar/time_groups.h"
#include "vennelcore/transformers/calendar/time_reading.h"
#include "vennelcore/transformers/lags/tgc.h"

namespace vennelcore::transformers {
namespace {

// Kept as a double so that the division in label_days keeps the time of day: 06:00 on 1970-01-02
// becomes 1.25.
constexpr double kDayNs = 86'400'000'000'000.0;

// Days since 1970-01-01 of the decoded labels; NaN where a label is missing.
std::vector<double> label_days(const core::Value& encoder, const framekit::Frame& labels, const std::string& col) {
  const Stamps s = decode_label_times(encoder, labels, col);
  std::vector<double> out(s.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i]) out[i] = static_cast<double>(*s[i]) / kDayNs;
  return out;
}

std::vector<ProphetHoliday> holiday_rows(const std::optional<framekit::Frame>& table) {
  std::vector<ProphetHoliday> out;
  if (!table) return out;
  // The test for the columns comes first in the condition, so the type checks after it run only on
  // columns that exist.
  if (!table->has_column("ds") || !table->has_column("holiday") ||
      table->column("ds").stype() != framekit::SType::time64 || !framekit::is_string(table->column("holiday").stype())) {
    throw ValueError(std::string(calendar_msg::kProphetHolidays));
  }
  const framekit::Column& ds = table->column("ds");
  const framekit::Column& name = table->column("holiday");
  // A window column that is absent, or missing in this row, counts as 0, meaning the holiday
  // covers just its own day.
  auto window = [&](const char* col, size_t i) {
    return table->has_column(col) && !table->column(col).is_na(i) ? static_cast<int>(table->column(col).get(i).as_int())
                                                                  : 0;
  };
  // One holiday per name and window, as the model's dummies are.
  std::map<std::tuple<std::string, int, int>, size_t> index;
  for (size_t i = 0; i < table->nrows(); ++i) {
    if (ds.is_na(i) || name.is_na(i)) continue;
    const auto key = std::make_tuple(std::string(name.str(i)), window("lower_window", i), window("upper_window", i));
    // The map holds positions in the output, so holidays keep the order of their first row. Two
    // "easter" rows with windows (0, 1) become one holiday with two days, while a third with (-1,
    // 1) starts a new one.
    auto [it, fresh] = index.try_emplace(key, out.size());
    if (fresh) out.push_back({std::get<0>(key), {}, std::get<1>(key), std::get<2>(key)});
    // Milliseconds become days since 1970-01-01, the same unit label_days gives the model for the
    // training and forecast dates.
    out[it->second].days.push_back(static_cast<double>(ds.get(i).as_int()) / 86'400'000.0);
  }
  return out;
}

}  // namespace

ProphetTransformer::ProphetTransformer(const core::Value& time_column, std::vector<std::string> tgc,
                                       std::int64_t pred_gap, std::int64_t pred_periods, const core::Value& encoder,
                                       std::optional<framekit::Frame> holidays, std::int64_t n_jobs)
    : time_column_(time_column_name(time_column)),
      pred_gap_(pred_gap),
      pred_periods_(pred_periods),
      dtlabel_encoder_(encoder),
      holidays_(std::move(holidays)),
      n_jobs_(n_jobs) {
  tgc_ = time_first_tgc(time_column_, std::move(tgc));
  output_features_to_drop_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> ProphetTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // A holiday table can only be given through the constructor; this path accepts null alone and
  // passes on an empty optional.
  if (!at("holidays").is_null()) throw TypeError(std::string(calendar_msg::kProphetHolidays));
  return std::make_shared<ProphetTransformer>(at("time_column"), list_of_strings(at("tgc"), "tgc"),
                                              at("pred_gap").as_int(), at("pred_periods").as_int(), at("dtlabel_encoder"),
                                              std::nullopt, at("n_jobs").as_int());
}

const TransformerClassInfo& ProphetTransformer::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> ProphetTransformer::feature_names() const { return {std::string(calendar_msg::kProphetYhat)}; }
std::vector<std::string> ProphetTransformer::feature_desc(const FitParams& /*fit_params*/) { return feature_names(); }
// The time-group columns it reads.
std::vector<std::string> ProphetTransformer::input_feature_names() const { return distinct_names(tgc_); }
std::vector<std::string> ProphetTransformer::output_feature_names() const { return feature_names(); }

ProphetTransformer& ProphetTransformer::fit(const framekit::Frame& X, const Target& y, const FitParams& /*fit_params*/) {
  const framekit::Column& time = X.column(time_column_);
  if (time.stype() != framekit::SType::int64) throw ValueError(std::string(calendar_msg::kNeedsInt));
  const std::vector<std::string> keys = distinct_names(tgc_);
  // A missing group column or target changes nothing.
  for (const std::string& c : keys) static_cast<void>(X.column(c));
  if (!y) throw ValueError(std::string(calendar_msg::kProphetNeedsY));
  if (y->nrows() != X.nrows()) {
    throw ValueError(fmt::format("Length of values ({}) does not match length of index ({})", y->nrows(), X.nrows()));
  }
  const std::vector<std::string> groups = lag_groups(tgc_, time_column_);

  const std::vector<double> ds = label_days(dtlabel_encoder_, X, time_column_);
  // The span below points into this column, so it has to live until the parallel tasks have
  // finished.
  const framekit::Column yd = y->cast(framekit::SType::float64);
  const std::span<const double> target = yd.span<double>();
  double sum = 0;
  size_t count = 0;
  // The mean leaves out missing targets: 2, NaN and 4 give 3. With no target at all it is NaN, not
  // a division by zero.
  for (const double v : target)
    if (!std::isnan(v)) sum += v, ++count;
  // Kept even when a later step fails.
  nan_value_ = count ? sum / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();

  // The forecast periods after the last training label, for every group alike.
  std::int64_t te = std::numeric_limits<std::int64_t>::min();
  for (size_t i = 0; i < time.nrows(); ++i)
    if (!time.is_na(i)) te = std::max(te, time.get(i).as_int());
  if (te == std::numeric_limits<std::int64_t>::min()) throw ValueError("Cannot forecast from a frame without time labels.");
  std::vector<std::int64_t> horizon;
  // The gap periods are forecast along with the wanted ones. With te = 100, a gap of 1 and 3
  // periods, the labels are 101 to 104. A sum of zero or less leaves the horizon empty.
  for (std::int64_t t = te + 1; t <= te + pred_gap_ + pred_periods_; ++t) horizon.push_back(t);
  const framekit::Frame forecast_labels(
      {framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(horizon))}, {time_column_});
  // Future labels go through the same encoder as the training labels, so both end up on one day
  // scale. The frame above carries the time column's name because the decoder is asked for it by
  // that name.
  const std::vector<double> forecast_days = label_days(dtlabel_encoder_, forecast_labels, time_column_);

  // Groups in ascending order of their values; rows with a missing group value belong to none.
  // A `tgc` of the time column alone leaves no column to group by.
  if (groups.empty()) throw ValueError(std::string(calendar_msg::kNoGroupKeys));
  std::vector<std::vector<size_t>> members;
  {
    std::vector<bool> missing;
    const std::vector<std::string> gkey = row_keys(X, groups, &missing);
    std::vector<std::int64_t> order(X.nrows());
    std::iota(order.begin(), order.end(), 0);
    if (!groups.empty()) {
      std::vector<framekit::SortKey> sk;
      for (const std::string& g : groups) sk.push_back({g});
      // Sorting by the column values, not by the text keys, is what sets the group order; the keys
      // only tell which rows belong together.
      order = framekit::sort_order(X.select(groups), sk);
    }
    std::unordered_map<std::string, size_t> at;
    for (const std::int64_t r : order) {
      const auto i = static_cast<size_t>(r);
      if (missing[i]) continue;
      // A new key takes the next free group number. With group values b, a, b the sorted order is
      // 1, 0, 2, so group 0 holds row 1 and group 1 holds rows 0 and 2.
      auto [it, fresh] = at.try_emplace(gkey[i], members.size());
      if (fresh) members.emplace_back();
      members[it->second].push_back(i);
    }
    // Training-frame order inside each group.
    for (auto& m : members) std::sort(m.begin(), m.end());
  }

  const size_t ng = members.size();
  // More workers than groups would have nothing to do. A zero or negative n_jobs is an error and
  // not a request for all cores, and so is a frame in which every row lacks a group value.
  const std::int64_t workers = std::min<std::int64_t>(n_jobs_, static_cast<std::int64_t>(ng));
  if (workers < 1) {
    throw ValueError(
        fmt::format(fmt::runtime(calendar_msg::kProphetWorkers), n_jobs_, static_cast<std::int64_t>(ng)));
  }
  // Every group's model takes the table; a malformed one fails each of them alike.
  const std::vector<ProphetHoliday> hol = holiday_rows(holidays_);
  // Both vectors get their full size before the tasks start, and each task writes only its own
  // element, so no lock is needed.
  std::vector<std::vector<double>> yhat(ng);
  std::vector<std::exception_ptr> failed(ng);
  framekit::parallel_tasks(
      ng,
      [&](size_t g) {
        try {
          std::vector<double> gds, gy;
          // Rows with a missing label or target are handed over as NaN; nothing is filtered out
          // here.
          for (const size_t i : members[g]) {
            gds.push_back(ds[i]);
            gy.push_back(target[i]);
          }
          ProphetModel model(hol);
          model.fit(gds, gy);
          yhat[g] = model.predict(forecast_days);
        } catch (...) {
          failed[g] = std::current_exception();
        }
      },
      static_cast<size_t>(workers));
  // All groups have ended; the first failure in group order is the fit's.
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);

  // The table: the group's values and the forecast labels, group by group.
  const size_t h = horizon.size();
  std::vector<std::int64_t> rows, labels;
  std::vector<double> values;
  for (size_t g = 0; g < ng; ++g) {
    for (size_t j = 0; j < h; ++j) {
      // The group's first row serves as the source of its group values, repeated once per period;
      // any other member would do, since they share the same key. Two groups and 3 periods give 6
      // rows.
      rows.push_back(static_cast<std::int64_t>(members[g].front()));
      labels.push_back(horizon[j]);
      values.push_back(yhat[g][j]);
    }
  }
  framekit::Frame memo;
  for (const std::string& c : keys) {
    // The time column takes the forecast labels, as the rows taken from X would bring back
    // training labels.
    memo.set_column(c, c == time_column_
                           ? framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(labels))
                           : X.column(c).take(std::span<const std::int64_t>(rows)));
  }
  memo.set_column(std::string(calendar_msg::kProphetYhat), framekit::Column::from_vector(values));
  // The new table replaces the old one only here, so a fit that throws earlier leaves the previous
  // forecasts in place.
  memo_ = std::move(memo);
  // The forecast table goes to the console once the fit has succeeded
  // (standard error when the engine runs inside a host's process).
  system::write_all(system::console_fd(), memo_->to_string() + "\n");
  return *this;
}

// The forecasts stay in `memo`: transform gives no columns, fitted or not.
framekit::Frame ProphetTransformer::transform(const framekit::Frame& /*X*/, const Target& /*y*/,
                                              const FitParams& /*fit_params*/) {
  return framekit::Frame{};
}

}  // namespace vennelcore::transformers

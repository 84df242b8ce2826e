/*
 * Produces, for each row, the value its group had k time labels earlier, one column per lag size.
 * `fit_history` builds a history from the data without touching the object, and `commit` then
 * installs it with the end time and the hidden window, so fitting must come before `transform` or
 * `update_history`. `transform` takes lags from that history alone, not from the lagged column of
 * its input. A frame that reaches back to the fitted times counts as training data: recent values
 * are hidden from it, dropout may blank more, and the history may be trimmed afterwards.
 */
#include "vennelcore/transformers/lags/lags.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/transformers/numeric/equal_bin.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;
using framekit::Column;
using framekit::Frame;
using framekit::LType;

LagsTransformer::LagsTransformer(Params p)
    : time_column_(std::move(p.time_column)),
      pred_gap_(p.pred_gap),
      pred_periods_(p.pred_periods),
      nan_value_(p.nan_value),
      dropout_(p.dropout),
      bins_(p.bins),
      mfr_(p.mfr),
      n_jobs_(p.n_jobs),
      target_(p.target.value_or(std::string(kTargetSentinel))) {
  lag_feature_ = p.lag_feature.value_or(target_);
  output_features_to_drop_ = std::move(p.output_features_to_drop);
  if (p.lag_sizes.empty()) throw ValueError(std::string(msg::kNoLagSize));
  std::vector<std::int64_t> kept, dropped;
  // With a gap of 2, sizes {1, 2, 3} keep only 3. The test against 0 matters when the gap is
  // negative, where it keeps out lags that would read the row's own time or a later one.
  for (const std::int64_t k : p.lag_sizes) (k > pred_gap_ && k > 0 ? kept : dropped).push_back(k);
  if (!dropped.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kLagSizesDropped), int_list_text(sorted_distinct(dropped))));
  if (kept.empty()) throw ValueError(pyformat(msg::kNoValidLagSize, pred_gap_));
  // A repeated size would give two columns of one name.
  std::vector<std::int64_t> repeated;
  lag_sizes_ = sorted_distinct(kept, &repeated);
  if (!repeated.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kRepeatedLagSizes), int_list_text(repeated)));
  // With the lagged column among the group keys, a row could only find earlier rows holding its
  // own value. The check reads p.tgc, so it must precede the move below.
  if (std::find(p.tgc.begin(), p.tgc.end(), *lag_feature_) != p.tgc.end())
    throw ValueError(std::string(msg::kTgcLagged));
  tgc_ = time_first_tgc(time_column_, std::move(p.tgc));
  // Lagging the time column itself would make the value column a key.
  if (*lag_feature_ == time_column_) throw ValueError(std::string(msg::kTgcLagged));
}

std::shared_ptr<Transformer> LagsTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  Params p;
  p.lag_feature = optional_text_arg(arg("lag_feature"), "lag_feature");
  p.target = optional_text_arg(arg("target"), "target");
  p.time_column = time_column_arg(arg("time_column"));
  p.tgc = names_arg(arg("tgc"));
  p.pred_gap = arg("pred_gap").as_int();
  p.pred_periods = arg("pred_periods").as_int();
  p.lag_sizes = ints_arg(arg("lag_sizes"));
  p.nan_value = arg("nan_value").as_double();
  p.dropout = arg("dropout").truthy();
  if (!arg("bins").is_null()) p.bins = arg("bins").as_int();
  p.mfr = arg("mfr").truthy();
  p.n_jobs = arg("n_jobs").as_int();
  p.output_features_to_drop = drop_list_arg(arg("output_features_to_drop"));
  return std::make_shared<LagsTransformer>(std::move(p));
}

const TransformerClassInfo& LagsTransformer::class_info() const { return transformer_class(kClassName); }

namespace {
constexpr ShiftTexts kLagTexts{.target_name = msg::kTargetLagName,
                               .feature_name = msg::kLagName,
                               .target_desc = msg::kTargetLagDesc,
                               .feature_desc = msg::kLagDesc};
}  // namespace

// Names depend only on the settings and not on the history, so they can be asked for before
// fitting. A null feature pointer selects the target texts.
std::vector<std::string> LagsTransformer::feature_names() const {
  return shift_names(kLagTexts, lag_sizes_, lag_groups(tgc_, time_column_), is_target_lag() ? nullptr : &*lag_feature_);
}

std::vector<std::string> LagsTransformer::feature_desc(const FitParams& /*fit_params*/) {
  const std::vector<std::string> out =
      shift_descs(kLagTexts, lag_sizes_, lag_groups(tgc_, time_column_), is_target_lag() ? nullptr : &*lag_feature_);
  const std::vector<std::string> names = feature_names();
  // Names and descriptions are paired by index, which holds because both are built from the same
  // sizes and groups.
  for (std::size_t i = 0; i < out.size(); ++i) final_f_desc_g_.set(names[i], out[i]);
  return out;
}

std::vector<std::string> LagsTransformer::output_feature_names() const { return feature_names(); }

// Expands the inclusive window into its labels; there is none until a history has been committed.
std::optional<std::vector<std::int64_t>> LagsTransformer::t_na() const {
  if (!t_na_) return std::nullopt;
  std::vector<std::int64_t> out;
  for (std::int64_t t = t_na_->first; t <= t_na_->second; ++t) out.push_back(t);
  return out;
}

LagsTransformer::Fitted LagsTransformer::fit_history(const Frame& X, const Target& y,
                                                     const std::optional<std::vector<KeyKind>>& kinds) const {
  const Column& time = X.column(time_column_);
  if (time.stype() != framekit::SType::int64) throw ValueError(std::string(msg::kTimeNotInt));
  Column values;
  if (is_target_lag()) {
    if (!y) throw ValueError(std::string(msg::kTargetLagsNoY));
    // Values are matched with the key columns row by row, so the lengths must agree.
    if (y->nrows() != X.nrows()) throw ValueError(fmt::format(fmt::runtime(msg::kYLength), y->nrows(), X.nrows()));
    values = *y;
    // Binning applies to a numeric target only; a target of another type passes by it and is
    // refused by the type check below.
    if (bins_ && (values.ltype() == LType::int_ || values.ltype() == LType::real)) {
      EqualBinTransformerEx binner(static_cast<int>(*bins_));
      values = binner.fit_transform(Frame({values}, {target_})).column(0);
    }
  } else {
    values = X.column(*lag_feature_);
  }
  if (values.ltype() != LType::int_ && values.ltype() != LType::real) throw ValueError(std::string(msg::kLagNotNumeric));
  Fitted f{LagHistory::build(X, tgc_, values, *lag_feature_, kinds), t_end_};
  // The maximum is missing when no row has a time, and the end then stays as it was. Starting from
  // t_end_ means that an update with older rows does not move the end back.
  const framekit::Scalar top = Frame({time}, {"t"}).max1();
  if (!top.is_na()) f.t_end = std::max(f.t_end, top.as_int());
  return f;
}

void LagsTransformer::commit(Fitted f) {
  history_ = std::move(f.history);
  t_end_ = f.t_end;
  // The window covers the gap plus the prediction periods, counted back from the end: end 100, gap
  // 2 and 3 periods give 96 to 100.
  t_na_ = std::pair{t_end_ - pred_gap_ - pred_periods_ + 1, t_end_};
  mfr_applied_ = false;
}

LagsTransformer& LagsTransformer::fit(const Frame& X, const Target& y, const FitParams& /*fit_params*/) {
  commit(fit_history(X, y, std::nullopt));
  return *this;
}

void LagsTransformer::update_history(const Frame& X, const Target& y) {
  if (!history_) throw Exception(fmt::format(fmt::runtime(msg::kNotFitted), class_name()));
  // Reusing the fitted key kinds casts the new group values as the old ones were, so that equal
  // groups meet in the merge. Nothing is committed until the merge has succeeded.
  Fitted f = fit_history(X, y, history_->kinds());
  f.history = history_->merged_with(f.history);
  commit(std::move(f));
}

void LagsTransformer::update_history(const Frame& X, const Column& y, const FitParams& /*fit_params*/) {
  update_history(X, Target(y));
}

void LagsTransformer::reduce_memory_footprint() {
  if (!history_) return;
  // Keeps what rows after the end can still reach: with end 100 and largest lag 7, time 101 reads
  // back to 94, and the rows above 93 stay. Earlier rows can no longer be lagged in full.
  history_ = history_->after(t_end_ - *std::max_element(lag_sizes_.begin(), lag_sizes_.end()));
}

namespace {

// The share of the values at `rows` that equal the marker, among those that
// are not missing; 0 when there are none.
double marker_share(const std::vector<double>& col, const std::vector<std::int64_t>& rows, double marker) {
  std::int64_t present = 0, marked = 0;
  for (const std::int64_t r : rows) {
    const double v = col[static_cast<std::size_t>(r)];
    if (std::isnan(v)) continue;
    ++present;
    if (v == marker) ++marked;
  }
  return present ? static_cast<double>(marked) / static_cast<double>(present) : 0.0;
}

}  // namespace

// Blanks random training values until the marker is about as frequent outside the hidden window as
// inside it. Rows without a time count as outside.
void LagsTransformer::apply_dropout(const Frame& /*X*/, const LagHistory::Rows& rows,
                                    std::vector<std::vector<double>>& cols) const {
  std::vector<std::int64_t> ix_train, ix_valid;
  for (std::size_t i = 0; i < rows.times.size(); ++i) {
    const std::int64_t t = rows.times[i];
    const bool hidden = t != LagHistory::kNoTime && t_na_ && t >= t_na_->first && t <= t_na_->second;
    (hidden ? ix_valid : ix_train).push_back(static_cast<std::int64_t>(i));
  }
  const auto n_train = static_cast<double>(ix_train.size());
  for (std::vector<double>& col : cols) {
    std::vector<std::int64_t> not_na;
    for (const std::int64_t r : ix_train)
      if (col[static_cast<std::size_t>(r)] != nan_value_) not_na.push_back(r);
    const double delta = marker_share(col, ix_valid, nan_value_) - marker_share(col, ix_train, nan_value_);
    const std::int64_t n_drop =
        std::min(static_cast<std::int64_t>(not_na.size()), static_cast<std::int64_t>(delta * n_train));
    if (delta <= 0 || n_drop <= 0) continue;
    // Each column that needs drops advances the process-wide generator, so the column order
    // affects which rows are picked.
    const std::vector<std::int64_t> picked = core::process_rng().numpy().choice(
        std::span<const std::int64_t>(not_na), n_drop, false);
    for (const std::int64_t r : picked) col[static_cast<std::size_t>(r)] = nan_value_;
  }
}

Frame LagsTransformer::transform(const Frame& X, const Target& /*y*/, const FitParams& /*fit_params*/) {
  if (!history_) throw Exception(fmt::format(fmt::runtime(msg::kNotFitted), class_name()));
  const LagHistory::Rows rows = history_->rows_of(X);
  std::int64_t tmin = LagHistory::kNoTime;
  for (const std::int64_t t : rows.times)
    if (t != LagHistory::kNoTime && (tmin == LagHistory::kNoTime || t < tmin)) tmin = t;
  // One row at or before the end makes the whole frame training data; a frame with no times at all
  // is not.
  const bool is_train = tmin != LagHistory::kNoTime && tmin <= t_end_;
  if (is_train && mfr_applied_) throw ValueError(fmt::format(fmt::runtime(msg::kTrainAfterMfr), class_name()));
  // The default range is empty (1 > 0) and hides nothing. In training with window 96 to 100, a row
  // at 98 finds lag 1 (time 97) hidden but lag 3 (time 95) visible.
  std::int64_t hide_lo = 1, hide_hi = 0;
  if (is_train && t_na_) std::tie(hide_lo, hide_hi) = *t_na_;

  const std::vector<std::string> names = feature_names();
  const LagHistory& h = *history_;
  const double marker = nan_value_;
  // Reads shared state without changing it and fills a column of its own, so several lags can run
  // at once.
  auto one_lag = [&h, &rows, marker, hide_lo, hide_hi](std::int64_t k) {
    std::vector<double> col(rows.times.size());
    h.lookup(rows, -k, col, hide_lo, hide_hi);
    for (double& v : col)
      if (std::isnan(v)) v = marker;
    return col;
  };
  std::vector<std::vector<double>> cols;
  if (n_jobs_ == 1) {
    for (const std::int64_t k : lag_sizes_) cols.push_back(one_lag(k));
  } else {
    std::vector<std::function<std::vector<double>()>> calls;
    for (const std::int64_t k : lag_sizes_) calls.emplace_back([&one_lag, k] { return one_lag(k); });
    // The clamp keeps the job count within int. Results must come back in call order, since
    // cols[i] is later paired with names[i].
    cols = pools::run_in_order<std::vector<double>>(static_cast<int>(std::clamp<std::int64_t>(n_jobs_, -1, 1 << 20)),
                                                    std::move(calls));
  }
  // Dropout runs here, after all columns are ready, so its random draws don't depend on the number
  // of jobs.
  if (is_train && dropout_) apply_dropout(X, rows, cols);
  if (is_train && mfr_ && !mfr_applied_) {
    // Trimming replaces the history that `h` refers to, so it has to wait until every lookup is
    // done.
    reduce_memory_footprint();
    mfr_applied_ = true;
  }
  // The full list is recorded, including names that are then dropped from the returned frame.
  output_feature_names_ = names;
  return kept_outputs(names, dropped_names(), rows.times.size(),
                      [&](std::size_t i) { return Column::from_vector(cols[i]); });
}

}  // namespace vennelcore::transformers

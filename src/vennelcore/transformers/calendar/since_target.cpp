/*
 * Counts, per group, the periods since the target's mean was last above a threshold. fit reduces
 * the training rows to a 0/1 flag per combination of time and group keys, and keeps these in memo_
 * along with the last training label, the labels to hold back and the threshold used. transform
 * reads that state, so it must come after fit: it rebuilds a history from the flags, extends it
 * with the frame's later rows, walks it group by group in time order and joins the counts back to
 * the frame. The output's name carries the threshold, so fit can change it.
 */
#include "vennelcore/transformers/calendar/since_target.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "framekit/ops/groupby.h"
#include "framekit/ops/sort.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/calendar/time_groups.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// The smallest int64 loses to other labels in a maximum, so it can mean "no label" and also start
// off h_top and last_flag in transform.
constexpr std::int64_t kNoLabel = std::numeric_limits<std::int64_t>::min();

bool is_numeric_target(const framekit::Column& y) {
  return y.ltype() == framekit::LType::int_ || y.ltype() == framekit::LType::real;
}

// The largest label of an int64 column, kNoLabel when it holds none.
std::int64_t max_label(const framekit::Column& c) {
  std::int64_t top = kNoLabel;
  for (const std::int64_t v : c.span<std::int64_t>()) top = std::max(top, v);
  return top;
}

std::vector<std::string> strings_of(const core::Value& v, std::string_view what) {
  return list_of_strings(v, what);
}

}  // namespace

SinceTargetGreaterThan::SinceTargetGreaterThan(const core::Value& time_column, std::vector<std::string> tgc,
                                               std::int64_t pred_gap, std::int64_t pred_periods,
                                               const core::Value& threshold, const core::Value& nan_value,
                                               std::optional<std::string> target, std::int64_t n_jobs,
                                               std::vector<std::string> output_features_to_drop)
    : time_column_(time_column_name(time_column)),
      pred_gap_(pred_gap),
      pred_periods_(pred_periods),
      threshold_(threshold),
      nan_value_(nan_value),
      target_(target.value_or("__TARGET__")),
      n_jobs_(n_jobs) {
  // Reads time_column_, which the initialiser list has set by now, not the raw argument.
  tgc_ = time_first_tgc(time_column_, std::move(tgc));
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> SinceTargetGreaterThan::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // A null target is passed on as nullopt, for which the constructor puts in "__TARGET__".
  const core::Value& target = at("target");
  return std::make_shared<SinceTargetGreaterThan>(
      at("time_column"), strings_of(at("tgc"), "tgc"), at("pred_gap").as_int(), at("pred_periods").as_int(),
      at("threshold"), at("nan_value"), target.is_null() ? std::nullopt : std::optional(target.as_string()),
      at("n_jobs").as_int(), strings_of(at("output_features_to_drop"), "output_features_to_drop"));
}

const TransformerClassInfo& SinceTargetGreaterThan::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> SinceTargetGreaterThan::feature_names() const {
  // The name is built from threshold_ as it stands: when constructed with a null threshold, it
  // shows the text of that null until fit stores the mean, and the number afterwards.
  const std::vector<std::string> groups = lag_groups(tgc_, time_column_);
  std::string joined;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) joined += utils::orig_feat_prefix;
    joined += groups[i];
  }
  return {fmt::format(fmt::runtime(calendar_msg::kStgtName), py_str(threshold_), utils::orig_feat_prefix, joined)};
}

std::vector<std::string> SinceTargetGreaterThan::feature_desc(const FitParams& /*fit_params*/) {
  core::Value::List groups;
  for (const std::string& g : lag_groups(tgc_, time_column_)) groups.emplace_back(g);
  return {fmt::format(fmt::runtime(calendar_msg::kStgtDesc), py_str(threshold_),
                      py_repr(core::Value::list(std::move(groups))))};
}

std::vector<std::string> SinceTargetGreaterThan::output_feature_names() const { return feature_names(); }

SinceTargetGreaterThan& SinceTargetGreaterThan::fit(const framekit::Frame& X, const Target& y,
                                                    const FitParams& /*fit_params*/) {
  const framekit::Column& time = X.column(time_column_);
  // Checked before a member is touched, so a time column of another type leaves the earlier fit as
  // it was.
  if (time.stype() != framekit::SType::int64) throw ValueError(std::string(calendar_msg::kNeedsInt));
  const std::int64_t top = max_label(time);
  if (top == kNoLabel) throw ValueError("zero-size array to reduction operation maximum which has no identity");
  t_end_ = top;
  t_na_.clear();
  // The last gap + horizon labels up to and including top. With top 100, a gap of 2 and a horizon
  // of 3, the loop starts at 100 - 3 - 2 + 1 = 96 and stores 96 to 100, five labels.
  for (std::int64_t t = top - pred_periods_ - pred_gap_ + 1; t <= top; ++t) t_na_.push_back(t);
  if (!y) throw ValueError(std::string(calendar_msg::kStgtNeedsY));
  // The target joins the frame before its type is looked at.
  if (y->nrows() != X.nrows()) {
    throw ValueError(fmt::format("Length of values ({}) does not match length of index ({})", y->nrows(), X.nrows()));
  }
  if (!is_numeric_target(*y)) throw ValueError(std::string(calendar_msg::kTargetNumeric));
  core::Value threshold = threshold_;
  if (threshold.is_null()) {
    double sum = 0;
    std::size_t n = 0;
    const framekit::Column yd = y->cast(framekit::SType::float64);
    for (const double v : yd.span<double>()) {
      if (std::isnan(v)) continue;
      sum += v;
      ++n;
    }
    // With no usable target the threshold is NaN; comparisons with NaN are false, so no period
    // gets flagged.
    threshold = core::Value(n == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(n));
  }
  // Working copy of the key columns only, so that a column of the frame
  // named like the target is neither overwritten nor lost.
  const std::vector<std::string> keys = distinct_names(tgc_);
  framekit::Frame work = X.select(keys);
  work.set_column(target_, y->cast(framekit::SType::float64));
  // Rows sharing the same time and group keys are averaged first, and the mean is what meets the
  // threshold: targets 4 and 8 give 6, which a cut of 5 flags although one of the two rows lies
  // below it.
  framekit::Frame memo = framekit::groupby(work, keys, {{framekit::AggOp::mean, target_, target_}}, {.dropna = true});
  const double cut = threshold.as_double();
  const framekit::Column means = memo.column(target_);
  std::vector<double> flags(memo.nrows());
  // The comparison is strict, so a mean equal to the cut gives 0, as does a missing mean.
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = !means.is_na(i) && means.get(i).as_double() > cut ? 1.0 : 0.0;
  memo.set_column(target_, framekit::Column::from_vector(flags));
  // Stored last, so that a throw from the checks or the grouping above leaves the earlier table
  // and threshold in place. From here on feature_names shows the resolved threshold.
  memo_ = std::move(memo);
  threshold_ = threshold;
  return *this;
}

framekit::Frame SinceTargetGreaterThan::transform(const framekit::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  if (!memo_) throw Exception(fmt::format(fmt::runtime(calendar_msg::kNotFittedYet), kClassName));
  const std::vector<std::string> keys = distinct_names(tgc_);
  const std::vector<std::string> groups = lag_groups(tgc_, time_column_);
  const framekit::Column& xtime = X.column(time_column_);
  const framekit::Column xlabels = xtime.cast(framekit::SType::int64);

  // The history: the training flags, less those of the last gap + horizon
  // periods when the frame lies inside training.
  const std::int64_t x_top = max_label(xlabels);
  const framekit::Column mtime = memo_->column(time_column_);
  const std::span<const std::int64_t> mlabels = mtime.span<std::int64_t>();
  const std::unordered_set<std::int64_t> set_aside(t_na_.begin(), t_na_.end());
  // Reading t_end_ relies on the memo_ check above, as fit sets t_end_ before memo_. With training
  // labels 1 to 10, no gap and a horizon of 2, a frame ending at 10 is inside and sees flags up to
  // 8; one ending at 12 sees them up to 10.
  const bool inside = x_top != kNoLabel && x_top <= *t_end_;
  const std::vector<std::string> mgroup = row_keys(*memo_, groups);
  const std::span<const double> mflag = memo_->column(target_).span<double>();

  struct Entry {
    // Points into mgroup or xgroup, which must outlive the table and not be resized while it is in
    // use.
    const std::string* group;
    std::int64_t label;
    bool flag;
  };
  std::vector<Entry> table;
  std::int64_t h_top = kNoLabel;
  for (size_t i = 0; i < mlabels.size(); ++i) {
    if (inside && set_aside.contains(mlabels[i])) continue;
    table.push_back({&mgroup[i], mlabels[i], mflag[i] > 0.5});
    h_top = std::max(h_top, mlabels[i]);
  }
  // The frame's rows after every history period, each key once.
  std::vector<bool> xmissing;
  const std::vector<std::string> xgroup = row_keys(X, groups, &xmissing);
  std::vector<bool> kmissing;
  row_keys(X, keys, &kmissing);
  // Later rows join unflagged, since the target of these periods is treated as unknown. Rows at or
  // before h_top must find their key among the training flags instead. With no history left
  // nothing is added, and the output stays NaN throughout.
  if (h_top != kNoLabel) {
    for (size_t i = 0; i < X.nrows(); ++i) {
      if (kmissing[i] || xlabels.is_na(i)) continue;
      const std::int64_t t = xlabels.get(i).as_int();
      if (t > h_top) table.push_back({&xgroup[i], t, false});
    }
  }
  std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
    return *a.group != *b.group ? *a.group < *b.group : a.label < b.label;
  });
  // unique drops adjacent duplicates only, so it depends on the sort by group and label. Repeats
  // come from frame rows sharing a key; they are all unflagged, so it doesn't matter which one
  // stays.
  table.erase(std::unique(table.begin(), table.end(),
                          [](const Entry& a, const Entry& b) { return *a.group == *b.group && a.label == b.label; }),
              table.end());

  // Periods since the group's latest flag; nan_value on a flagged period and
  // before the group's first flag. Keyed by group and label for the join.
  const double nan_value = nan_value_.as_double();
  std::unordered_map<std::string, std::unordered_map<std::int64_t, double>> value;
  const std::string* group = nullptr;
  std::int64_t last_flag = kNoLabel;
  for (const Entry& e : table) {
    if (group == nullptr || *group != *e.group) {
      group = e.group;
      last_flag = kNoLabel;
    }
    // For labels 1, 2, 3 and 6 with a flag at 2, the values are nan_value, nan_value, 1 and 4: the
    // count is a difference of labels, so skipped periods count too.
    double v = nan_value;
    if (e.flag) {
      last_flag = e.label;
    } else if (last_flag != kNoLabel) {
      v = static_cast<double>(e.label - last_flag);
    }
    value[*e.group][e.label] = v;
  }

  // NaN marks rows that found no entry, unlike nan_value, which is given to rows that have an
  // entry but no count.
  std::vector<double> out(X.nrows(), std::numeric_limits<double>::quiet_NaN());
  bool any_missing = false;
  for (size_t i = 0; i < X.nrows(); ++i) {
    if (!kmissing[i] && !xlabels.is_na(i)) {
      const auto g = value.find(xgroup[i]);
      if (g != value.end()) {
        const auto t = g->second.find(xlabels.get(i).as_int());
        if (t != g->second.end()) {
          out[i] = t->second;
          continue;
        }
      }
    }
    any_missing = true;
  }
  const std::string name = feature_names().front();
  framekit::Column col = framekit::Column::from_vector(out);
  // An int64 column cannot hold the NaN of an unmatched row or a fractional nan_value, so either
  // keeps the column float64. A NaN nan_value does as well, because NaN differs from itself.
  if (!any_missing && nan_value == std::trunc(nan_value)) col = col.cast(framekit::SType::int64);
  framekit::Frame result({col}, {name});
  output_feature_names_ = std::vector<std::string>{name};
  result.delete_columns_if_present(dropped_names());
  return result;
}

}  // namespace vennelcore::transformers

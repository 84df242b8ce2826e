#include "vennelcore/transformers/categorical/mean_target.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/category_lookup.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

constexpr std::string_view kRowsName = "__VAZ__rows__";

std::vector<std::string> cat_cols_of(const core::Value& v) {
  if (v.is_list()) return list_of_strings(v, "cat_cols");
  VZ_ASSERT(v.is_string(), "");
  return {v.as_string()};
}

std::optional<double> optional_number(const core::Value& v) {
  return v.is_null() ? std::nullopt : std::optional<double>(v.as_double());
}

std::span<const double> doubles(const framekit::Frame& f, const std::string& name) {
  return f.column(name).span<double>();
}

}  // namespace

MeanTargetBase::MeanTargetBase(std::vector<std::string> cat_cols, bool sorted, bool multi_class,
                               std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), multi_class_(multi_class), categorical_features_(std::move(cat_cols)) {
  if (sorted) std::sort(categorical_features_.begin(), categorical_features_.end());
  input_feature_names_ = utils::remove_duplicates(categorical_features_);
  output_features_to_drop_ = std::move(output_features_to_drop);
}

framekit::Frame MeanTargetBase::working_frame(const framekit::Frame& X, const Target& y, bool sum) {
  if (y && y->nrows() != X.nrows())
    throw ValueError(pyformat(kEncoderTargetLength, std::string(class_name()), static_cast<int64_t>(y->nrows()),
                              static_cast<int64_t>(X.nrows())));
  return working_frame(X, target_columns(y, multi_class_, class_name()), sum);
}

framekit::Frame MeanTargetBase::working_frame(const framekit::Frame& X, const std::vector<framekit::Column>& targets,
                                              bool sum) {
  for (const framekit::Column& t : targets)
    if (t.nrows() != X.nrows())
      throw ValueError(pyformat(kEncoderTargetLength, std::string(class_name()), static_cast<int64_t>(t.nrows()),
                                static_cast<int64_t>(X.nrows())));
  framekit::Frame W = X.select(*input_feature_names_);
  global_mean_.clear();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    W.set_column(value_names_[i], targets[i]);
    double total = 0;
    std::size_t n = 0;
    for (const double v : targets[i].span<double>())
      if (!std::isnan(v)) {
        total += v;
        ++n;
      }
    global_mean_.push_back(sum ? total : (n ? total / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN()));
  }
  return W;
}

std::vector<framekit::Column> MeanTargetBase::array_columns(const framekit::NdArray& y) const {
  if (y.ndim() > 2 || (y.ndim() == 2 && multi_class_ && y.cols() != 1))
    throw ValueError(pyformat(kEncoderTargetShape, std::string(class_name()), static_cast<int64_t>(y.ndim()),
                              static_cast<int64_t>(y.cols())));
  const std::size_t n = y.rows();
  const auto column = [&](std::size_t j) {
    if (y.dtype() == framekit::DType::str) {
      std::vector<std::optional<std::string>> v(n);
      for (std::size_t i = 0; i < n; ++i)
        if (const auto s = y.ndim() == 2 ? y.str_at(i, j) : y.str_at(i)) v[i] = std::string(*s);
      return framekit::Column::from_strings(v);
    }
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = y.ndim() == 2 ? y.get(i, j) : y.get(i);
    return framekit::Column::from_vector(v);
  };
  if (multi_class_) return {column(0)};
  std::vector<framekit::Column> targets;
  for (std::size_t j = 0; j < (y.ndim() == 2 ? y.cols() : 1); ++j)
    targets.push_back(column(j).cast(framekit::SType::float64));
  return targets;
}

void MeanTargetBase::store(const std::string& c, framekit::Frame table, std::vector<std::string> names) {
  table.set_key({c});
  const auto at = std::find_if(tables_.begin(), tables_.end(), [&](const auto& t) { return t.first == c; });
  if (at != tables_.end()) {
    at->second = std::move(table);
    column_names_[static_cast<std::size_t>(at - tables_.begin())] = std::move(names);
  } else {
    tables_.emplace_back(c, std::move(table));
    column_names_.push_back(std::move(names));
  }
}

void MeanTargetBase::finish_fit() {
  return_names_.clear();
  for (const auto& names : column_names_) return_names_.insert(return_names_.end(), names.begin(), names.end());
  fitted_ = true;
}

framekit::Frame MeanTargetBase::transform(const framekit::Frame& X, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  if (!fitted_) {
    if (categorical_features_.empty()) throw AttributeError(std::string(kMeanTargetNoReturnNames));
    throw KeyError(core::py_repr(get_tuple(core::Value(categorical_features_.front()))));
  }
  const framekit::SType out_type = dtype_global();
  framekit::Frame all = X.select(std::vector<std::string>{});
  for (const std::string& c : categorical_features_) {
    const auto at = std::find_if(tables_.begin(), tables_.end(), [&](const auto& t) { return t.first == c; });
    const framekit::Frame joined =
        lookup_rows(X, c, at->second, keyed_, static_cast<std::size_t>(at - tables_.begin()));
    const std::vector<std::string>& names = column_names_[static_cast<std::size_t>(at - tables_.begin())];
    for (std::size_t i = 0; i < names.size(); ++i)
      all.set_column(names[i], filled(joined, value_names_[i], fill_value(i)).cast(out_type));
  }
  output_feature_names_ = return_names_;
  const std::vector<std::string> dropped = dropped_names();
  std::vector<std::string> kept;
  for (const std::string& n : return_names_)
    if (std::find(dropped.begin(), dropped.end(), n) == dropped.end()) kept.push_back(n);
  return all.select(kept);
}

SimpleMeanTargetTransformer::SimpleMeanTargetTransformer(SimpleMeanTargetParams p)
    : MeanTargetBase(std::move(p.cat_cols), true, p.multi_class, std::move(p.output_features_to_drop), p.copy),
      C_(p.C),
      func_(std::move(p.func)),
      noise_level_(p.noise_level),
      replace_with_func_(p.replace_with_func),
      random_state_(p.random_state) {
  rng_.rng.seed(random_state_);
}

std::shared_ptr<Transformer> SimpleMeanTargetTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<SimpleMeanTargetTransformer>(SimpleMeanTargetParams{
      .cat_cols = cat_cols_of(at("cat_cols")),
      .C = optional_number(at("C")),
      .func = at("func").as_string(),
      .noise_level = at("noise_level").as_double(),
      .replace_with_func = at("replace_with_func").truthy(),
      .random_state = at("random_state").as_int(),
      .multi_class = at("multi_class").truthy(),
      .output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop"),
      .copy = at("copy").truthy()});
}

const TransformerClassInfo& SimpleMeanTargetTransformer::class_info() const {
  return transformer_class(kClassName);
}

SimpleMeanTargetTransformer& SimpleMeanTargetTransformer::fit(const framekit::Frame& X, const Target& y,
                                                              const FitParams& /*fit_params*/) {
  if (y && y->nrows() != X.nrows())
    throw ValueError(pyformat(kEncoderTargetLength, std::string(class_name()), static_cast<int64_t>(y->nrows()),
                              static_cast<int64_t>(X.nrows())));
  fit_targets(X, target_columns(y, multi_class_, class_name()));
  return *this;
}

SimpleMeanTargetTransformer& SimpleMeanTargetTransformer::fit(const framekit::Frame& X, const framekit::NdArray& y,
                                                              const FitParams& fit_params) {
  std::vector<framekit::Column> targets = array_columns(y);
  if (multi_class_) return fit(X, Target(std::move(targets.front())), fit_params);
  fit_targets(X, targets);
  return *this;
}

void SimpleMeanTargetTransformer::fit_targets(const framekit::Frame& X, const std::vector<framekit::Column>& targets) {
  fitted_ = false;
  tables_.clear();
  column_names_.clear();
  const std::size_t k = targets.size();
  value_names_.clear();
  for (std::size_t i = 0; i < k; ++i) value_names_.push_back(std::string(kNewColName) + std::to_string(i));
  const bool mean = func_ == "mean";
  const framekit::Frame W = working_frame(X, targets, !mean);
  for (const std::string& c : categorical_features_) {
    std::vector<framekit::Agg> aggs;
    for (const std::string& v : value_names_)
      aggs.push_back({.op = mean ? framekit::AggOp::mean : framekit::AggOp::sum, .column = v, .name = v});
    aggs.push_back({.op = framekit::AggOp::count, .column = "", .name = std::string(kRowsName)});
    std::vector<std::string> cols = {c};
    cols.insert(cols.end(), value_names_.begin(), value_names_.end());
    const framekit::Frame groups = category_table(W.select(cols), c, aggs);
    const std::span<const int64_t> rows = groups.column(std::string(kRowsName)).cast(framekit::SType::int64).span<int64_t>();
    std::vector<std::vector<double>> values(k);
    for (std::size_t i = 0; i < k; ++i) {
      const framekit::Column stat = groups.column(value_names_[i]).cast(framekit::SType::float64);
      values[i].assign(stat.span<double>().begin(), stat.span<double>().end());
    }
    // Draws go group by group, in ascending key order, one per target column.
    for (std::size_t g = 0; g < groups.nrows(); ++g) {
      for (std::size_t i = 0; i < k; ++i) {
        if (C_ && *C_ >= static_cast<double>(rows[g])) values[i][g] = replace_with_func_ ? global_mean_[i] : 0.0;
        if (noise_level_ > 0.0) values[i][g] += rng_.rng.uniform(0.0 - noise_level_, 0.0 + noise_level_);
      }
    }
    std::vector<framekit::Column> table_cols = {groups.column(c)};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < k; ++i) {
      table_cols.push_back(framekit::Column::from_vector(values[i]));
      names.push_back("SimpleTargetEnc" + std::string(1, utils::orig_feat_prefix) + c + utils::extra_prefix +
                      std::to_string(i));
    }
    store(c, framekit::Frame(std::move(table_cols), cols), std::move(names));
  }
  finish_fit();
}

QuorlMeanTargetTransformer::QuorlMeanTargetTransformer(QuorlMeanTargetParams p)
    : MeanTargetBase(std::move(p.cat_cols), false, p.multi_class, std::move(p.output_features_to_drop), p.copy),
      C_(p.C) {}

std::shared_ptr<Transformer> QuorlMeanTargetTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<QuorlMeanTargetTransformer>(QuorlMeanTargetParams{
      .cat_cols = cat_cols_of(at("cat_cols")),
      .C = optional_number(at("C")),
      .multi_class = at("multi_class").truthy(),
      .output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop"),
      .copy = at("copy").truthy()});
}

const TransformerClassInfo& QuorlMeanTargetTransformer::class_info() const {
  return transformer_class(kClassName);
}

QuorlMeanTargetTransformer& QuorlMeanTargetTransformer::fit(const framekit::Frame& X, const Target& y,
                                                            const FitParams& /*fit_params*/) {
  if (y && y->nrows() != X.nrows())
    throw ValueError(pyformat(kEncoderTargetLength, std::string(class_name()), static_cast<int64_t>(y->nrows()),
                              static_cast<int64_t>(X.nrows())));
  fit_targets(X, target_columns(y, multi_class_, class_name()));
  return *this;
}

QuorlMeanTargetTransformer& QuorlMeanTargetTransformer::fit(const framekit::Frame& X, const framekit::NdArray& y,
                                                            const FitParams& fit_params) {
  std::vector<framekit::Column> targets = array_columns(y);
  if (multi_class_) return fit(X, Target(std::move(targets.front())), fit_params);
  fit_targets(X, targets);
  return *this;
}

void QuorlMeanTargetTransformer::fit_targets(const framekit::Frame& X, const std::vector<framekit::Column>& targets) {
  fitted_ = false;
  tables_.clear();
  column_names_.clear();
  const std::size_t k = targets.size();
  value_names_.clear();
  for (std::size_t i = 0; i < k; ++i)
    value_names_.push_back(std::string(kNewColName) + utils::extra_prefix + std::to_string(i));
  const framekit::Frame W = working_frame(X, targets, false);
  // Here the overall mean is a plain mean: one missing target value makes
  // it missing, and with it every smoothed value of that target column.
  for (std::size_t i = 0; i < k; ++i)
    for (const double v : W.column(value_names_[i]).span<double>())
      if (std::isnan(v)) {
        global_mean_[i] = std::numeric_limits<double>::quiet_NaN();
        break;
      }
  for (const std::string& c : categorical_features_) {
    std::vector<framekit::Agg> aggs;
    for (const std::string& v : value_names_) aggs.push_back({.op = framekit::AggOp::mean, .column = v, .name = v});
    aggs.push_back({.op = framekit::AggOp::count, .column = "", .name = std::string(kRowsName)});
    std::vector<std::string> cols = {c};
    cols.insert(cols.end(), value_names_.begin(), value_names_.end());
    const framekit::Frame groups = category_table(W.select(cols), c, aggs);
    const framekit::Column rows_col = groups.column(std::string(kRowsName)).cast(framekit::SType::float64);
    const std::span<const double> n = rows_col.span<double>();
    std::vector<framekit::Column> table_cols = {groups.column(c)};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < k; ++i) {
      const std::span<const double> m = doubles(groups, value_names_[i]);
      const double p = global_mean_[i];
      std::vector<double> v(m.size());
      for (std::size_t g = 0; g < m.size(); ++g)
        v[g] = C_ ? (m[g] * n[g] + p * *C_) / (n[g] + *C_) : (m[g] * n[g] + p) / n[g];
      table_cols.push_back(framekit::Column::from_vector(v));
      names.push_back("QuorlTarget" + c + utils::extra_prefix + std::to_string(i));
    }
    store(c, framekit::Frame(std::move(table_cols), cols), std::move(names));
  }
  finish_fit();
}

}  // namespace vennelcore::transformers

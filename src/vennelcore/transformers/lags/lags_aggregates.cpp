/*
 * Turns the lags of each row into one summary column per requested aggregate, both for frames in
 * memory and for the exported pipeline. The constructor checks the aggregate keys, then the lag
 * settings, and hands the settings to the base class, whose inner lag transformer supplies the
 * lags. A constructed object has only keys of the aggregate table in agg_, so later lookups are
 * dereferenced without a test. Names, descriptions and columns are matched by position, so all of
 * them follow the order of agg_.
 */
#include "vennelcore/transformers/lags/lags_aggregates.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;

namespace {

// The aggregates in the given order, each once; an unknown key is refused
// before anything else is checked.
std::vector<std::string> checked_aggregates(const std::vector<std::string>& given) {
  // With two known keys a and b, the list a, b, a, a gives a, b, and the warning names a once,
  // because `repeated` is itself kept free of duplicates. An empty list comes back empty without
  // an error.
  std::vector<std::string> keys;
  for (const LagAggregate& a : kLagAggregates) keys.emplace_back(a.key);
  std::vector<std::string> kept, repeated;
  for (const std::string& g : given) {
    if (!find_lag_aggregate(g))
      throw ValueError(fmt::format(fmt::runtime(msg::kInvalidAggregate), g, fmt::join(keys, ",")));
    if (std::find(kept.begin(), kept.end(), g) == kept.end())
      kept.push_back(g);
    else if (std::find(repeated.begin(), repeated.end(), g) == repeated.end())
      repeated.push_back(g);
  }
  // Waits for the end of the loop, so a list that also holds an unknown key throws without this
  // warning.
  if (!repeated.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kRepeatedAggregates), group_list_text(repeated)));
  return kept;
}

LagDerivedConfig aggregates_config(const LagsAggregatesParams& p) {
  LagDerivedConfig cfg;
  cfg.time_column = p.time_column;
  cfg.pred_gap = p.pred_gap;
  cfg.pred_periods = p.pred_periods;
  cfg.target = p.target.value_or(std::string(kTargetSentinel));
  // Needs cfg.target from the line above: a lag feature of None becomes the target, so with target
  // "y" it is "y", and with neither given it is the sentinel.
  cfg.lag_feature = p.lag_feature.value_or(cfg.target);
  cfg.nan_value = p.nan_value;
  cfg.mfr = p.mfr;
  cfg.n_jobs = p.n_jobs;
  // A list that leaves no usable size ends the construction here, before the group columns are
  // looked at.
  const auto valid = lag_sizes_above_gap(p.lag_sizes, p.pred_gap);
  if (valid.empty()) throw ValueError(std::string(msg::kNoUsableLagSize));
  cfg.lag_sizes = ascending_lag_sizes(valid);
  refuse_lagged_tgc(cfg.lag_feature, p.tgc);
  cfg.tgc = time_first_tgc(cfg.time_column, p.tgc);
  return cfg;
}

}  // namespace

// Delegates so that checked_aggregates runs before the base class is built: with both an unknown
// aggregate and no usable lag size, the error is the one about the aggregate.
LagsAggregatesTransformer::LagsAggregatesTransformer(LagsAggregatesParams p)
    : LagsAggregatesTransformer(checked_aggregates(p.aggregates), p) {}

// The aggregates are checked before anything else.
LagsAggregatesTransformer::LagsAggregatesTransformer(std::vector<std::string> agg, LagsAggregatesParams& p)
    : LagDerivedTransformer(aggregates_config(p)), agg_(std::move(agg)) {
  // The member is inherited, so it cannot stand in the initializer list. Moving from `p` is fine
  // at this point because aggregates_config has already copied what it needs.
  output_features_to_drop_ = std::move(p.output_features_to_drop);
}

std::shared_ptr<Transformer> LagsAggregatesTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  // Designated initializers have to keep the field order of LagsAggregatesParams, so a new field
  // goes in the same place in both. The values are checked by the constructor, not here.
  LagsAggregatesParams p{.time_column = time_column_arg(arg("time_column")),
                         .tgc = names_arg(arg("tgc")),
                         .pred_gap = arg("pred_gap").as_int(),
                         .pred_periods = arg("pred_periods").as_int(),
                         .lag_sizes = ints_arg(arg("lag_sizes")),
                         .lag_feature = optional_text_arg(arg("lag_feature"), "lag_feature"),
                         .aggregates = names_arg(arg("aggregates")),
                         .nan_value = arg("nan_value").as_double(),
                         .mfr = arg("mfr").truthy(),
                         .target = optional_text_arg(arg("target"), "target"),
                         .n_jobs = arg("n_jobs").as_int(),
                         .output_features_to_drop = *drop_list_arg(arg("output_features_to_drop"))};
  return std::make_shared<LagsAggregatesTransformer>(std::move(p));
}

const TransformerClassInfo& LagsAggregatesTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> LagsAggregatesTransformer::feature_names() const {
  // Groups and lags are the same in every name and only the token varies, so a repeated aggregate
  // would give two columns of one name; the constructor has removed those.
  const LagNameParts p = lag_name_parts(cfg_);
  const std::string prefix(1, utils::orig_feat_prefix), extra(1, utils::extra_prefix);
  std::vector<std::string> names;
  for (const std::string& key : agg_) {
    const std::string_view token = find_lag_aggregate(key)->token;
    names.push_back(target_case() ? fmt::format(fmt::runtime(msg::kTargetLagsAggName), token, prefix,
                                                p.groups, p.separator, p.lags)
                                  : fmt::format(fmt::runtime(msg::kLagsAggName), token, prefix, p.groups,
                                                p.separator, cfg_.lag_feature, extra, p.lags));
  }
  return names;
}

std::vector<std::string> LagsAggregatesTransformer::descriptions() const {
  const LagNameParts p = lag_name_parts(cfg_);
  std::vector<std::string> out;
  for (const std::string& key : agg_) {
    const std::string_view token = find_lag_aggregate(key)->token;
    out.push_back(target_case()
                      ? fmt::format(fmt::runtime(msg::kTargetLagsAggDesc), token, p.lag_list, p.group_list)
                      : fmt::format(fmt::runtime(msg::kLagsAggDesc), token, p.lag_list, cfg_.lag_feature,
                                    p.group_list));
  }
  return out;
}

framekit::Frame LagsAggregatesTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                     const FitParams& /*fit_params*/) {
  const Lags lags = lag_rows(X);
  // An empty aggregate list passes the constructor and is refused only here, after the lags were
  // computed. The message depends on whether the serial or the pooled path was asked for.
  if (agg_.empty())
    throw ValueError(std::string(cfg_.n_jobs == 1 ? msg::kNoAggregateColumns : msg::kNoAggregateWorkers));
  const std::vector<std::string> names = feature_names();
  std::vector<std::vector<double>> columns;
  if (cfg_.n_jobs == 1) {
    for (const std::string& key : agg_) columns.push_back(find_lag_aggregate(key)->reduce(lags.rows));
  } else {
    std::vector<std::function<std::vector<double>()>> calls;
    for (const std::string& key : agg_) {
      const RowReduction reduce = find_lag_aggregate(key)->reduce;
      // Each task copies the reduction but refers to the one const `lags`, which must therefore
      // outlive the pool run.
      calls.emplace_back([reduce, &lags] { return reduce(lags.rows); });
    }
    // Entry i has to be the result for agg_[i], whichever task ends first, because names and
    // columns are handed on by position.
    columns = pools::run_in_order<std::vector<double>>(static_cast<int>(cfg_.n_jobs), std::move(calls));
  }
  return output_frame(names, std::move(columns), lags.float32);
}

vexo::VexoFrame LagsAggregatesTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                         const vexo::VexoFrame& iframe) const {
  // The lag steps are written once and their result feeds every aggregate, so three aggregates do
  // not triple the history lookups.
  const vexo::VexoFrame lag_frame =
      spread_lags(vexo, vexo::AsType("float64").write_to_vexo(vexo, lags_->write_to_vexo(vexo, iframe)));
  const std::vector<std::string> names = feature_names();
  vexo::VexoFrame oframe;
  for (std::size_t i = 0; i < agg_.size(); ++i) {
    vexo::VexoFrame one = find_lag_aggregate(agg_[i])->write(vexo, lag_frame);
    one.set_names({names[i]});
    oframe.cbind(one);
  }
  // Drops by name, so it must follow the renaming above. The steps of a dropped aggregate are
  // still written; only its column leaves the result.
  oframe.drop(dropped_names());
  return oframe;
}

}  // namespace vennelcore::transformers

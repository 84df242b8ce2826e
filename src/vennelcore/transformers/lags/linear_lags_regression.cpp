#include "vennelcore/transformers/lags/linear_lags_regression.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;

namespace {

constexpr std::string_view kSuffixes[] = {"_y", "_m"};

LagDerivedConfig regression_config(const LinearLagsRegressionParams& p) {
  LagDerivedConfig cfg;
  cfg.time_column = p.time_column;
  cfg.pred_gap = p.pred_gap;
  cfg.pred_periods = p.pred_periods;
  cfg.lag_feature = p.lag_feature.value_or(std::string(kTargetSentinel));
  cfg.nan_value = p.nan_value;
  cfg.mfr = p.mfr;
  cfg.n_jobs = p.n_jobs;
  if (p.lag_sizes.size() < 2) throw ValueError(std::string(msg::kRegressionTwoLags));
  std::vector<std::int64_t> valid = lag_sizes_above_gap(p.lag_sizes, p.pred_gap);
  // A line needs two distinct offsets: equal sizes leave it undetermined.
  if (distinct_count(valid) < 2) throw ValueError(std::string(msg::kRegressionTwoValidLags));
  cfg.lag_sizes = ascending_lag_sizes(std::move(valid));
  refuse_lagged_tgc(cfg.lag_feature, p.tgc);
  cfg.tgc = time_first_tgc(cfg.time_column, p.tgc);
  return cfg;
}

}  // namespace

LinearLagsRegressionTransformer::LinearLagsRegressionTransformer(LinearLagsRegressionParams p)
    : LagDerivedTransformer(regression_config(p)), coef_feature_(p.coef_feature) {
  output_features_to_drop_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> LinearLagsRegressionTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  LinearLagsRegressionParams p{.time_column = time_column_arg(arg("time_column")),
                               .tgc = names_arg(arg("tgc")),
                               .pred_gap = arg("pred_gap").as_int(),
                               .pred_periods = arg("pred_periods").as_int(),
                               .lag_sizes = ints_arg(arg("lag_sizes")),
                               .lag_feature = optional_text_arg(arg("lag_feature"), "lag_feature"),
                               .coef_feature = arg("coef_feature").truthy(),
                               .nan_value = arg("nan_value").as_double(),
                               .mfr = arg("mfr").truthy(),
                               .n_jobs = arg("n_jobs").as_int()};
  return std::make_shared<LinearLagsRegressionTransformer>(std::move(p));
}

const TransformerClassInfo& LinearLagsRegressionTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> LinearLagsRegressionTransformer::feature_names() const {
  const LagNameParts p = lag_name_parts(cfg_);
  const std::string prefix(1, utils::orig_feat_prefix), extra(1, utils::extra_prefix);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < (coef_feature_ ? 2u : 1u); ++i)
    names.push_back(target_case() ? fmt::format(fmt::runtime(msg::kTargetLagRegName), kSuffixes[i], prefix,
                                                p.groups, p.separator, p.lags)
                                  : fmt::format(fmt::runtime(msg::kLagRegName), kSuffixes[i], prefix,
                                                p.groups, p.separator, cfg_.lag_feature, extra, p.lags));
  return names;
}

std::vector<std::string> LinearLagsRegressionTransformer::descriptions() const {
  const LagNameParts p = lag_name_parts(cfg_);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < (coef_feature_ ? 2u : 1u); ++i)
    out.push_back(target_case() ? fmt::format(fmt::runtime(msg::kTargetLagRegDesc), kSuffixes[i], p.lag_list,
                                              p.group_list)
                                : fmt::format(fmt::runtime(msg::kLagRegDesc), kSuffixes[i], p.lag_list,
                                              cfg_.lag_feature, p.group_list));
  return out;
}

framekit::Frame LinearLagsRegressionTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                           const FitParams& /*fit_params*/) {
  const LagLines lines = lag_lines(fill_missing_lags(lag_rows(X).rows, cfg_.nan_value), cfg_.lag_sizes);
  std::vector<std::vector<double>> columns = {lines.intercept};
  if (coef_feature_) columns.push_back(lines.slope);
  return output_frame(feature_names(), std::move(columns), false);
}

vexo::VexoFrame LinearLagsRegressionTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/,
                                                               const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError("");
}

}  // namespace vennelcore::transformers

#include "vennelcore/transformers/lags/ewma_lags.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/impute_op.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;

namespace {

// Sorted, each once: a repeated order would give two features of one name.
std::vector<std::int64_t> checked_orders(std::vector<std::int64_t> orders) {
  const bool subset = !orders.empty() && std::all_of(orders.begin(), orders.end(),
                                                     [](std::int64_t o) { return o >= 0 && o <= 2; });
  if (!subset) throw ValueError(std::string(msg::kOrdersSubset));
  std::vector<std::int64_t> repeated;
  orders = sorted_distinct(std::move(orders), &repeated);
  if (!repeated.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kRepeatedOrders), int_list_text(repeated)));
  return orders;
}

// alpha and the orders are checked first; `orders` receives the kept ones.
LagDerivedConfig ewma_config(const EwmaLagsParams& p, std::vector<std::int64_t>& orders) {
  LagDerivedConfig cfg;
  cfg.time_column = p.time_column;
  cfg.pred_gap = p.pred_gap;
  cfg.pred_periods = p.pred_periods;
  cfg.target = p.target.value_or(std::string(kTargetSentinel));
  cfg.lag_feature = p.lag_feature.value_or(cfg.target);
  cfg.nan_value = p.nan_value;
  cfg.mfr = p.mfr;
  cfg.n_jobs = p.n_jobs;
  if (!(p.alpha >= 0 && p.alpha <= 1)) throw ValueError(std::string(msg::kAlphaRange));
  orders = checked_orders(p.orders);
  const auto valid = lag_sizes_above_gap(p.lag_sizes, p.pred_gap);
  if (valid.empty()) throw ValueError(std::string(msg::kNoUsableLagSize));
  auto has = [&](std::int64_t o) { return std::find(orders.begin(), orders.end(), o) != orders.end(); };
  // A repeated size counts: the difference between equal lags is 0.
  if (has(1) && valid.size() < 2) throw ValueError(std::string(msg::kFirstDifferenceLags));
  if (has(2) && valid.size() < 3) throw ValueError(std::string(msg::kSecondDifferenceLags));
  cfg.lag_sizes = ascending_lag_sizes(valid);
  refuse_lagged_tgc(cfg.lag_feature, p.tgc);
  cfg.tgc = time_first_tgc(cfg.time_column, p.tgc);
  return cfg;
}

// The marker's replacement by a missing value, on a column of the lag
// frame: the marker in the column's kind when it survives the round trip,
// else the column cast to a real first.
vexo::VexoColumn marker_to_missing(vexo::VexoWriter& vexo, const vexo::VexoColumn& col, double nan_value) {
  const core::Value marker(nan_value);
  vexo::VexoColumn src = col;
  core::Value key = marker;
  const core::Value in_kind = vexo::convert(marker, col.pytype());
  if (vexo::convert(in_kind, vexo::PyType::Float).as_double() == nan_value)
    key = in_kind;
  else
    src = vexo::AsType("float64").write_to_vexo(vexo, vexo::VexoFrame{col}).get_column(0);
  vexo::VexoColumn out = src.duplicate();
  vexo +=
      vexo::make<vexo::VqT_Replace>(vexo::VexoFrame{src}, vexo::VexoFrame{out},
                                    {{"map", core::Value::list({core::Value::list({key, core::Value()})})}});
  return out;
}

}  // namespace

EwmaLagsTransformer::EwmaLagsTransformer(EwmaLagsParams p)
    : EwmaLagsTransformer(p, std::vector<std::int64_t>{}) {}

EwmaLagsTransformer::EwmaLagsTransformer(EwmaLagsParams& p, std::vector<std::int64_t> orders)
    : LagDerivedTransformer(ewma_config(p, orders)), alpha_(p.alpha), orders_(std::move(orders)) {
  output_features_to_drop_ = std::move(p.output_features_to_drop);
}

std::shared_ptr<Transformer> EwmaLagsTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  if (!arg("alpha").is_number())
    throw TypeError(fmt::format(fmt::runtime(msg::kAlphaType), arg("alpha").type_name()));
  EwmaLagsParams p{.time_column = time_column_arg(arg("time_column")),
                   .tgc = names_arg(arg("tgc")),
                   .pred_gap = arg("pred_gap").as_int(),
                   .pred_periods = arg("pred_periods").as_int(),
                   .lag_sizes = ints_arg(arg("lag_sizes")),
                   .lag_feature = optional_text_arg(arg("lag_feature"), "lag_feature"),
                   .alpha = arg("alpha").as_double(),
                   .orders = ints_arg(arg("orders")),
                   .nan_value = arg("nan_value").is_null() ? std::nan("") : arg("nan_value").as_double(),
                   .mfr = arg("mfr").truthy(),
                   .n_jobs = arg("n_jobs").as_int(),
                   .target = optional_text_arg(arg("target"), "target"),
                   .output_features_to_drop = *drop_list_arg(arg("output_features_to_drop"))};
  return std::make_shared<EwmaLagsTransformer>(std::move(p));
}

const TransformerClassInfo& EwmaLagsTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> EwmaLagsTransformer::feature_names() const {
  const LagNameParts p = lag_name_parts(cfg_);
  const std::string prefix(1, utils::orig_feat_prefix), extra(1, utils::extra_prefix);
  const std::string alpha = core::py_float_repr(alpha_);
  std::vector<std::string> names;
  for (std::int64_t o : orders_)
    names.push_back(target_lags() ? fmt::format(fmt::runtime(msg::kTargetEwmaName), alpha, o, prefix,
                                                p.groups, p.separator, p.lags)
                                  : fmt::format(fmt::runtime(msg::kEwmaName), alpha, o, prefix, p.groups,
                                                p.separator, cfg_.lag_feature, extra, p.lags));
  return names;
}

std::vector<std::string> EwmaLagsTransformer::descriptions() const {
  const LagNameParts p = lag_name_parts(cfg_);
  const std::string alpha = core::py_float_repr(alpha_);
  std::vector<std::string> out;
  for (std::int64_t o : orders_) {
    const std::string_view word = msg::kEwmaOrderWords[o];
    out.push_back(target_lags()
                      ? fmt::format(fmt::runtime(msg::kTargetEwmaDesc), alpha, word, p.lag_list, p.group_list)
                      : fmt::format(fmt::runtime(msg::kEwmaDesc), alpha, word, p.lag_list, cfg_.lag_feature,
                                    p.group_list));
  }
  return out;
}

framekit::Frame EwmaLagsTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                               const FitParams& /*fit_params*/) {
  const LagRows filled = fill_missing_lags(lag_rows(X).rows, cfg_.nan_value);
  const std::vector<double> w = ewma_weights(cfg_.lag_sizes, alpha_);
  std::vector<std::vector<double>> columns;
  for (std::int64_t o : orders_) columns.push_back(ewma_of_differences(filled, w, static_cast<int>(o)));
  return output_frame(feature_names(), std::move(columns), false);
}

vexo::VexoFrame EwmaLagsTransformer::vexo_diff_helper(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe,
                                                      std::int64_t n) {
  if (n >= static_cast<std::int64_t>(iframe.size())) return {};
  vexo::VexoFrame current = iframe;
  for (std::int64_t pass = 0; pass < n; ++pass) {
    vexo::VexoFrame next;
    for (std::size_t i = 1; i < current.size(); ++i) {
      vexo::VexoColumn out = current.get_column(i).duplicate();
      vexo +=
          vexo::make<vexo::VqT_BinaryOp>(vexo::VexoFrame{current.get_column(i), current.get_column(i - 1)},
                                         vexo::VexoFrame{out}, {{"op", core::Value("subtract")}});
      next += out;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < next.size(); ++i) names.push_back(fmt::format("diff_{}", i));
    next.set_names(names);
    current = std::move(next);
  }
  return current;
}

vexo::VexoFrame EwmaLagsTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                   const vexo::VexoFrame& iframe) const {
  vexo::VexoFrame lag_frame = lags_->write_to_vexo(vexo, iframe);
  if (!std::isnan(cfg_.nan_value)) {
    vexo::VexoFrame replaced;
    for (const vexo::VexoColumn& c : lag_frame) replaced += marker_to_missing(vexo, c, cfg_.nan_value);
    lag_frame = std::move(replaced);
  }
  const vexo::VexoFrame cast = spread_lags(vexo, vexo::AsType("float64").write_to_vexo(vexo, lag_frame));
  const vexo::VexoFrame imputed = cast.duplicate();
  vexo += vexo::make<vexo::VqT_ImputeNa>(cast, imputed, {{"strategy", core::Value("mean")}});
  const std::vector<double> w = ewma_weights(cfg_.lag_sizes, alpha_);
  const std::vector<std::string> names = feature_names();
  vexo::VexoFrame result;
  for (std::size_t k = 0; k < orders_.size(); ++k) {
    const vexo::VexoFrame diffs = vexo_diff_helper(vexo, imputed, orders_[k]);
    vexo::VexoFrame products;
    double wsum = 0;
    for (std::size_t c = 0; c < diffs.size(); ++c) {
      vexo::VexoColumn out = diffs.get_column(c).duplicate();
      vexo += vexo::make<vexo::VqT_ConstBinaryOp>(
          vexo::VexoFrame{diffs.get_column(c)}, vexo::VexoFrame{out},
          {{"op", core::Value("multiply")}, {"const", core::Value(w[c])}, {"pos", core::Value("right")}});
      products += out;
      wsum += w[c];
    }
    const vexo::VexoColumn sum("agg_sum", "float64");
    vexo += vexo::make<vexo::VqT_Agg>(products, vexo::VexoFrame{sum}, {{"op", core::Value("sum")}});
    const vexo::VexoColumn out(names[k], "float64");
    vexo += vexo::make<vexo::VqT_ConstBinaryOp>(
        vexo::VexoFrame{sum}, vexo::VexoFrame{out},
        {{"op", core::Value("divide")}, {"const", core::Value(wsum)}, {"pos", core::Value("right")}});
    result += out;
  }
  result.drop(dropped_names());
  return result;
}

}  // namespace vennelcore::transformers

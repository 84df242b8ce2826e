#include "vennelcore/transformers/lags/leads.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;
using framekit::Column;
using framekit::Frame;
using framekit::LType;

LeadsTransformer::LeadsTransformer(Params p)
    : time_column_(std::move(p.time_column)),
      nan_value_(p.nan_value),
      n_jobs_(p.n_jobs),
      target_(p.target.value_or(std::string(kTargetSentinel))) {
  lag_feature_ = p.lead_feature.value_or(target_);
  output_features_to_drop_ = std::move(p.output_features_to_drop);
  if (p.lead_sizes.empty()) throw ValueError(std::string(msg::kNoLeadSize));
  std::vector<std::int64_t> kept, dropped;
  for (const std::int64_t k : p.lead_sizes) (k > 0 ? kept : dropped).push_back(k);
  if (!dropped.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kLeadSizesDropped), int_list_text(sorted_distinct(dropped))));
  if (kept.empty()) throw ValueError(std::string(msg::kNoValidLeadSize));
  std::vector<std::int64_t> repeated;
  lead_sizes_ = sorted_distinct(kept, &repeated);
  if (!repeated.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kRepeatedLeadSizes), int_list_text(repeated)));
  if (std::find(p.tgc.begin(), p.tgc.end(), *lag_feature_) != p.tgc.end()) throw ValueError(std::string(msg::kTgcLed));
  tgc_ = time_first_tgc(time_column_, std::move(p.tgc));
  if (*lag_feature_ == time_column_) throw ValueError(std::string(msg::kTgcLed));
}

std::shared_ptr<Transformer> LeadsTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  Params p;
  p.lead_feature = optional_text_arg(arg("lead_feature"), "lead_feature");
  p.target = optional_text_arg(arg("target"), "target");
  p.time_column = time_column_arg(arg("time_column"));
  p.tgc = names_arg(arg("tgc"));
  p.lead_sizes = ints_arg(arg("lead_sizes"));
  p.nan_value = arg("nan_value").as_double();
  p.n_jobs = arg("n_jobs").as_int();
  p.output_features_to_drop = drop_list_arg(arg("output_features_to_drop"));
  return std::make_shared<LeadsTransformer>(std::move(p));
}

const TransformerClassInfo& LeadsTransformer::class_info() const { return transformer_class(kClassName); }

namespace {
constexpr ShiftTexts kLeadTexts{.target_name = msg::kTargetLeadName,
                               .feature_name = msg::kLeadName,
                               .target_desc = msg::kTargetLeadDesc,
                               .feature_desc = msg::kLeadDesc};
}  // namespace

std::vector<std::string> LeadsTransformer::feature_names() const {
  return shift_names(kLeadTexts, lead_sizes_, lag_groups(tgc_, time_column_), is_target_lead() ? nullptr : &*lag_feature_);
}

std::vector<std::string> LeadsTransformer::feature_desc(const FitParams& /*fit_params*/) {
  const std::vector<std::string> out =
      shift_descs(kLeadTexts, lead_sizes_, lag_groups(tgc_, time_column_), is_target_lead() ? nullptr : &*lag_feature_);
  const std::vector<std::string> names = feature_names();
  for (std::size_t i = 0; i < out.size(); ++i) final_f_desc_g_.set(names[i], out[i]);
  return out;
}

std::vector<std::string> LeadsTransformer::output_feature_names() const { return feature_names(); }

LagHistory LeadsTransformer::fit_memo(const Frame& X, const Target& y,
                                      const std::optional<std::vector<KeyKind>>& kinds) {
  const Column& time = X.column(time_column_);
  if (time.stype() != framekit::SType::int64) throw ValueError(std::string(msg::kTimeNotInt));
  const framekit::Scalar top = Frame({time}, {"t"}).max1();
  if (!top.is_na()) t_end_ = std::max(t_end_, top.as_int());
  Column values;
  if (is_target_lead()) {
    if (!y) throw ValueError(std::string(msg::kTargetLeadsNoY));
    if (y->nrows() != X.nrows()) throw ValueError(fmt::format(fmt::runtime(msg::kYLength), y->nrows(), X.nrows()));
    values = *y;
  } else {
    values = X.column(*lag_feature_);
  }
  if (values.ltype() != LType::int_ && values.ltype() != LType::real) throw ValueError(std::string(msg::kLeadNotNumeric));
  return LagHistory::build(X, tgc_, values, *lag_feature_, kinds);
}

LeadsTransformer& LeadsTransformer::fit(const Frame& X, const Target& y, const FitParams& /*fit_params*/) {
  memo_ = fit_memo(X, y, std::nullopt);
  return *this;
}

LeadsTransformer& LeadsTransformer::update_memo(const Frame& X, const Target& y) {
  if (!memo_) throw Exception(fmt::format(fmt::runtime(msg::kNotFitted), class_name()));
  LagHistory fresh = fit_memo(X, y, memo_->kinds());
  memo_ = memo_->merged_with(fresh);
  return *this;
}

Frame LeadsTransformer::transform(const Frame& X, const Target& /*y*/, const FitParams& /*fit_params*/) {
  if (!memo_) throw Exception(fmt::format(fmt::runtime(msg::kNotFitted), class_name()));
  const LagHistory::Rows rows = memo_->rows_of(X);
  const std::vector<std::string> names = feature_names();
  const LagHistory& h = *memo_;
  const double marker = nan_value_;
  auto one = [&h, &rows, marker](std::int64_t k) {
    std::vector<double> col(rows.times.size());
    h.lookup(rows, k, col);
    for (double& v : col)
      if (std::isnan(v)) v = marker;
    return col;
  };
  std::vector<std::vector<double>> cols;
  if (n_jobs_ == 1) {
    for (const std::int64_t k : lead_sizes_) cols.push_back(one(k));
  } else {
    std::vector<std::function<std::vector<double>()>> calls;
    for (const std::int64_t k : lead_sizes_) calls.emplace_back([&one, k] { return one(k); });
    cols = pools::run_in_order<std::vector<double>>(static_cast<int>(std::clamp<std::int64_t>(n_jobs_, -1, 1 << 20)),
                                                    std::move(calls));
  }
  output_feature_names_ = names;
  return kept_outputs(names, dropped_names(), X.nrows(),
                      [&](std::size_t i) { return Column::from_vector(cols[i]); });
}

vexo::VexoFrame LeadsTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/, const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError("");
}

void LagsBasedTransformerMixin::set_injected_lags_transformer(std::shared_ptr<const LagsTransformer> lags) {
  if (!lags || !lags->history() || lags->history()->size() == 0) throw ValueError(std::string(msg::kInjectNotFitted));
  const std::set<std::string> mine(tgc.begin(), tgc.end()), theirs(lags->tgc().begin(), lags->tgc().end());
  if (mine != theirs) throw ValueError(std::string(msg::kInjectTgc));
  if (lag_feature != std::optional<std::string>(lags->lag_feature())) throw ValueError(std::string(msg::kInjectFeature));
  if (lags->mfr()) throw ValueError(std::string(msg::kInjectMfr));
  injected_ = std::move(lags);
}

}  // namespace vennelcore::transformers

#include "vennelcore/transformers/categorical/target_encode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "framekit/ops/expr.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

namespace {

// Whether the fill of missing and infinite values would touch a column: a
// real column with none of them is left as it is (a scored row's usual
// case), every other column is given to the fill.
bool has_missing_or_infinite(const framekit::Column& c) {
  const auto any = [](auto values) {
    return std::any_of(values.begin(), values.end(), [](auto v) { return !std::isfinite(v); });
  };
  if (c.stype() == framekit::SType::float64) return any(c.span<double>());
  if (c.stype() == framekit::SType::float32) return any(c.span<float>());
  return true;
}

// The last column a lookup of the key columns `key_cols` (named `keys`)
// brings in from `keyed`: a join of the frame they would make.
framekit::Column joined_value(const std::vector<framekit::Column>& key_cols,
                              const std::vector<std::string>& keys, const framekit::JoinIndex& keyed) {
  // The frame's own renaming decides which name each column would bear.
  if (!no_repeated_names(keys)) return framekit::join_columns(framekit::Frame(key_cols, keys), keyed).back();
  std::vector<const framekit::Column*> ordered;
  ordered.reserve(keyed.frame().key().size());
  for (const std::string& k : keyed.frame().key()) {
    const auto at = std::find(keys.begin(), keys.end(), k);
    if (at == keys.end()) return framekit::join_columns(framekit::Frame(key_cols, keys), keyed).back();
    ordered.push_back(&key_cols[static_cast<size_t>(at - keys.begin())]);
  }
  return std::move(framekit::join_columns(ordered, keyed).back());
}

}  // namespace

double target_encode_weight(double n, double k, double f) {
  return 1.0 / (1.0 + std::exp(-((n - k) / f)));
}

CVTargetEncodeF::CVTargetEncodeF(TargetEncodeParams params, core::Value f_desc_extra)
    : params_(std::move(params)) {
  std::vector<std::string> group = params_.cat_cols;
  std::sort(group.begin(), group.end());
  VZ_ASSERT(params_.max_k > 0, std::string(kMaxKPositive) + std::to_string(params_.max_k));
  column_names_ = {std::move(group)};
  output_feature_names_ = std::vector<std::string>{};
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
  if (f_desc_extra.is_null()) {
    core::Value::List extra{core::Value(params_.inflection_point), core::Value(params_.steepness),
                            params_.min_rows ? core::Value(*params_.min_rows) : core::Value()};
    f_desc_extra = core::Value::tuple(std::move(extra));
  }
  f_desc_extra_ = std::move(f_desc_extra);
}

std::pair<TargetEncodeParams, core::Value> CVTargetEncodeF::bind(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TargetEncodeParams p;
  p.cat_cols = list_of_strings(at("cat_cols"), "cat_cols");
  p.num_folds = static_cast<int>(at("num_folds").as_int());
  if (!at("random_state").is_null())
    p.random_state = at("random_state").as_int();
  else
    p.random_state = std::nullopt;
  p.cv_type = at("cv_type").as_string();
  p.inflection_point = at("inflection_point").as_double();
  p.steepness = at("steepness").as_double();
  if (!at("min_rows").is_null()) p.min_rows = at("min_rows").as_double();
  p.multi_class = at("multi_class").truthy();
  p.max_k = static_cast<int>(at("max_k").as_int());
  p.algorithm = at("algorithm").as_string();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  core::Value::List extra{at("inflection_point"), at("steepness"), at("min_rows")};
  return {std::move(p), core::Value::tuple(std::move(extra))};
}

std::shared_ptr<Transformer> CVTargetEncodeF::make(const core::ValueMap& bound) {
  auto [p, extra] = bind(bound);
  return std::make_shared<CVTargetEncodeF>(std::move(p), std::move(extra));
}

const TransformerClassInfo& CVTargetEncodeF::class_info() const {
  return transformer_class(kClassName);
}

std::vector<std::string> CVTargetEncodeF::input_feature_names() const {
  std::vector<std::string> out;
  for (const std::vector<std::string>& g : column_names_) out.insert(out.end(), g.begin(), g.end());
  return out;
}

framekit::Frame CVTargetEncodeF::fit_transform(const framekit::Frame& /*X*/, const Target& /*y*/,
                                               const FitParams& fit_params) {
  framekit::Frame out;
  tracetrans(
      class_name(), "fit_transform", [&] { throw DeprecationWarning(std::string(kUseEncoderDT)); }, {},
      fit_params);
  return out;
}

framekit::Frame CVTargetEncodeF::transform(const framekit::Frame& /*X*/, const Target& /*y*/,
                                           const FitParams& /*fit_params*/) {
  throw DeprecationWarning(std::string(kUseEncoderDT));
}

CVTargetEncodeF& CVTargetEncodeF::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                      const FitParams& /*fit_params*/) {
  throw Exception(std::string(kMustNotBeCalled));
}

std::vector<double>& CVTargetEncodeF::lambda_func_sigmoid(std::vector<double>& n, double k, double f) const {
  // Five passes over n, each in place: 1 / (1 + exp((k - n) / f)).
  for (double& v : n) v = k - v;
  for (double& v : n) v = v / f;
  for (double& v : n) v = std::exp(v);
  for (double& v : n) v = v + 1;
  for (double& v : n) v = 1 / v;
  return n;
}

double CVTargetEncodeF::smooth_mean(const std::vector<double>& x) const {
  if (!bias) throw AttributeError(std::string(kNoPrior));
  std::vector<double> count{static_cast<double>(x.size())};
  const double alpha = lambda_func_sigmoid(count, params_.inflection_point, params_.steepness).front();
  double sum = 0;
  for (double v : x) sum += v;
  const double mean = sum / static_cast<double>(x.size());
  return alpha * mean + (1 - alpha) * *bias;
}

std::shared_ptr<Transformer> CVTargetEncodeDT::make(const core::ValueMap& bound) {
  auto [p, extra] = bind(bound);
  return std::make_shared<CVTargetEncodeDT>(std::move(p), std::move(extra));
}

const TransformerClassInfo& CVTargetEncodeDT::class_info() const {
  return transformer_class(kClassName);
}

framekit::Frame CVTargetEncodeDT::lambda_func_sigmoid(const framekit::Frame& n, double k, double f) const {
  // Subtract k, divide by f, negate, exponentiate, add 1, divide 1 by it.
  const framekit::Frame counts({n.column(int64_t{0})}, {"n"});
  const framekit::Expr e =
      framekit::Expr(1.0) /
      (framekit::Expr(1.0) +
       framekit::exp(-((framekit::cast(framekit::col("n"), framekit::SType::float64) - k) / f)));
  return framekit::Frame({framekit::evaluate(counts, e)}, {"n"});
}

CVTargetEncodeDT& CVTargetEncodeDT::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                        const FitParams& /*fit_params*/) {
  throw Exception(std::string(kMustNotBeCalled));
}

framekit::Frame CVTargetEncodeDT::transform(const framekit::Frame& X, const Target& /*y*/,
                                            const FitParams& /*fit_params*/) {
  const size_t nrows = X.nrows();
  VZ_ASSERT(!results_list_.empty(), std::string(kNotFittedEncoder));
  // The working columns by name: the group's input columns, then the
  // replacer's. They are the columns of the frames X.select(group) and the
  // replacer's transform would give, read where they lie: a scored row's
  // lookups would otherwise build two frames around them at every call.
  const std::vector<std::string> joined =
      column_names_.size() == 1 ? std::vector<std::string>{} : input_feature_names();
  const std::vector<std::string>& group = column_names_.size() == 1 ? column_names_.front() : joined;
  std::vector<std::string> frame_names;
  const std::vector<std::string>* wnames = &group;
  std::vector<framekit::Column> wcols;
  wcols.reserve(group.size());
  if (no_repeated_names(group)) {
    for (const std::string& name : group) wcols.push_back(X.column(name));
  } else {
    // Repeated names: the frame's own renaming decides the names.
    const framekit::Frame W = X.select(group);
    frame_names = W.names();
    wcols = W.columns();
    wnames = &frame_names;
  }
  // Values the replacer has never seen come back missing, and take the
  // table's row of missing keys as missing values do.
  if (params_.min_rows) {
    VZ_ASSERT(unfreq_replacer_tr_ != nullptr, std::string(kNotFittedEncoder));
    std::vector<framekit::Column> replaced =
        unfreq_replacer_tr_->transform_columns([&](const std::string& name) -> const framekit::Column& {
          return named_column(*wnames, wcols, name);
        });
    // The names the replaced frame would bear: its own renaming decides
    // repeated ones.
    const std::vector<std::string>* rnames = &unfreq_replacer_tr_->columns();
    std::vector<std::string> renamed;
    if (!no_repeated_names(*rnames)) {
      renamed = framekit::dedup_names(*rnames);
      rnames = &renamed;
    }
    if (rnames == &renamed) {
      frame_names = std::move(renamed);
      rnames = &frame_names;
    }
    wnames = rnames;
    wcols = std::move(replaced);
  }
  std::vector<framekit::Column> outputs;
  std::vector<std::string> names;
  std::size_t tables = 0;
  for (const TableMap& map : results_list_) tables += map.size();
  outputs.reserve(tables);
  names.reserve(tables);
  std::size_t slot = 0;
  std::vector<bool> unseen;
  for (const TableMap& map : results_list_) {
    for (const auto& [keys, table] : map) {
      // The key columns in the training types; a value no training key can
      // equal finds no row.
      unseen.assign(nrows, false);
      std::vector<framekit::Column> key_cols;
      key_cols.reserve(keys.size());
      for (size_t j = 0; j < keys.size(); ++j) {
        key_cols.push_back(cast_for_lookup(named_column(*wnames, wcols, keys[j]),
                                           table.column(static_cast<int64_t>(j)).stype(), unseen));
      }
      const std::shared_ptr<const framekit::JoinIndex> keyed = keyed_.get(slot++, table, keys);
      framekit::Column value = joined_value(key_cols, keys, *keyed);
      if (std::find(unseen.begin(), unseen.end(), true) != unseen.end()) {
        std::vector<framekit::Scalar> v = value.to_scalars();
        for (size_t i = 0; i < nrows; ++i) {
          if (unseen[i]) v[i] = framekit::Scalar::na();
        }
        value = framekit::Column::from_scalars(v, value.stype());
      }
      names.push_back(table.names().back());
      outputs.push_back(std::move(value));
    }
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const auto filled = [&](const framekit::Column& c, const std::string& name, double fill) {
    framekit::Frame one({c}, {name});
    one.replace({framekit::Scalar::na(), framekit::Scalar(kInf), framekit::Scalar(-kInf)},
                {framekit::Scalar(fill), framekit::Scalar(fill), framekit::Scalar(fill)});
    return one.column(0);
  };
  if (names == *output_feature_names_ && no_repeated_names(names)) {
    // The outputs are the kept names in their order already (as a fit leaves
    // them): filled, dropped and cast column by column, and one frame made.
    for (const auto& [name, fill] : nan_filler_) {
      const auto at = std::find(names.begin(), names.end(), name);
      if (at == names.end()) continue;
      framekit::Column& c = outputs[static_cast<size_t>(at - names.begin())];
      if (has_missing_or_infinite(c)) c = filled(c, name, fill);
    }
    framekit::Frame out = kept_at(std::move(outputs), std::move(names), dropped_names(), dtype_global());
    if (out.ncols() == 0) return framekit::Frame();
    VZ_ASSERT(out.nrows() == nrows, "");
    return out;
  }
  framekit::Frame out(std::move(outputs), std::move(names));
  for (const auto& [name, fill] : nan_filler_) {
    const std::optional<size_t> at = out.find_column(name);
    if (!at || !has_missing_or_infinite(out.column(*at))) continue;
    out.set_column(name, filled(out.column(*at), name, fill));
  }
  out = out.select(*output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  out = at_dtype_global(std::move(out));
  VZ_ASSERT(out.ncols() == 0 || out.nrows() == nrows, "");
  return out;
}

}  // namespace vennelcore::transformers

#include "vennelcore/transformers/categorical/weight_of_evidence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <utility>

#include <Eigen/Dense>

#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

using framekit::Column;
using framekit::Frame;

constexpr std::string_view kWoeCount = "__VAZ__woe_n__";

double woe_of(double n, double s) {
  return std::log((n + 1.0) / (s + 0.5) - 1.0);
}

std::string class_name_of(size_t i) {
  return std::string(WeightOfEvidenceTransformer::kTargetName) + "." + std::to_string(i);
}

double sum_of(const Column& c) {
  const Column d = c.cast(framekit::SType::float64);
  double s = 0;
  for (const double v : d.span<double>()) s += v;
  return s;
}

// `v` with missing and infinite values replaced by `fill`.
Column filled(const Column& c, double fill) {
  const Column d = c.cast(framekit::SType::float64);
  std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
  for (double& x : v) {
    if (!std::isfinite(x)) x = fill;
  }
  return Column::from_vector(v);
}

Eigen::MatrixXd matrix_of(const Frame& joint, size_t nkeys) {
  const size_t k = joint.ncols() - nkeys;
  Eigen::MatrixXd m(static_cast<Eigen::Index>(joint.nrows()), static_cast<Eigen::Index>(k));
  for (size_t j = 0; j < k; ++j) {
    const Column d = joint.column(nkeys + j).cast(framekit::SType::float64);
    const auto v = d.span<double>();
    for (size_t i = 0; i < v.size(); ++i)
      m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v[i];
  }
  return m;
}

// The keys of `joint` followed by the columns of `latent` under `names`.
Frame with_values(const Frame& joint, size_t nkeys, const Eigen::MatrixXd& latent,
                  const std::vector<std::string>& names) {
  std::vector<Column> cols(joint.columns().begin(),
                           joint.columns().begin() + static_cast<std::ptrdiff_t>(nkeys));
  std::vector<std::string> all(joint.names().begin(),
                               joint.names().begin() + static_cast<std::ptrdiff_t>(nkeys));
  for (Eigen::Index j = 0; j < latent.cols(); ++j) {
    std::vector<double> v(static_cast<size_t>(latent.rows()));
    for (Eigen::Index i = 0; i < latent.rows(); ++i) v[static_cast<size_t>(i)] = latent(i, j);
    cols.push_back(Column::from_vector(v));
    all.push_back(names[static_cast<size_t>(j)]);
  }
  return Frame(std::move(cols), std::move(all));
}

}  // namespace

WeightOfEvidenceTransformer::WeightOfEvidenceTransformer(std::vector<std::string> cat_cols, int num_folds,
                                                         std::optional<std::int64_t> random_state,
                                                         std::string cv_type, std::int64_t max_k,
                                                         std::string algorithm,
                                                         std::vector<std::string> output_features_to_drop,
                                                         bool copy)
    : copy_(copy),
      num_folds_(num_folds),
      random_state_(random_state),
      cv_type_(std::move(cv_type)),
      max_k_(max_k),
      algorithm_(std::move(algorithm)) {
  std::sort(cat_cols.begin(), cat_cols.end());
  input_feature_names_ = std::move(cat_cols);
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
  VZ_ASSERT(max_k_ > 0, pyformat(kWoeMaxKPositive, max_k_));
}

std::shared_ptr<Transformer> WeightOfEvidenceTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& rs = at("random_state");
  return std::make_shared<WeightOfEvidenceTransformer>(
      list_of_strings(at("cat_cols"), "cat_cols"), static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      at("max_k").as_int(), at("algorithm").as_string(),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
}

const TransformerClassInfo& WeightOfEvidenceTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::string WeightOfEvidenceTransformer::get_name() const {
  std::string s = "WoE";
  for (const std::string& n : *input_feature_names_) s += ":" + n;
  return s;
}

std::vector<std::string> WeightOfEvidenceTransformer::output_names(size_t n) const {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(get_name() + "." + std::to_string(i));
  return out;
}

Frame WeightOfEvidenceTransformer::get_woe_dt(const Frame& X, const std::vector<std::string>& cols,
                                              const std::string& target, std::string name) {
  if (name.empty()) name = "woe";
  const Frame g =
      framekit::groupby(X, cols,
                        {{.op = framekit::AggOp::count, .column = "", .name = std::string(kWoeCount)},
                         {.op = framekit::AggOp::sum, .column = target, .name = target}});
  const Column n = g.column(cols.size()).cast(framekit::SType::float64);
  const Column s = g.column(cols.size() + 1).cast(framekit::SType::float64);
  std::vector<double> w(g.nrows());
  for (size_t i = 0; i < w.size(); ++i) w[i] = woe_of(n.span<double>()[i], s.span<double>()[i]);
  Frame out = g.select(cols);
  out.set_column(name, Column::from_vector(w));
  return out;
}

void WeightOfEvidenceTransformer::check_target_values(const Target& y) const {
  VZ_ASSERT(y.has_value(), std::string(kWoeNoTarget));
  // The target comes without its column's name; the internal working name
  // would only mislead, so the messages say "the target".
  if (!framekit::is_numeric(y->stype()))
    throw TypeError(pyformat(kWoeTargetNotNumeric, std::string(framekit::stype_name(y->stype()))));
  const Column d = y->cast(framekit::SType::float64);
  for (const double v : d.span<double>()) {
    if (!std::isfinite(v)) throw ValueError(std::string(kWoeTargetNotFinite));
  }
}

void WeightOfEvidenceTransformer::check_target(const Frame& X, const Target& y) const {
  check_target_values(y);
  VZ_ASSERT(y->nrows() == X.nrows(),
            pyformat(kTargetLength, static_cast<int64_t>(y->nrows()), static_cast<int64_t>(X.nrows())));
}

std::vector<Column> WeightOfEvidenceTransformer::class_columns(const Column& y) {
  const Column d = y.cast(framekit::SType::float64);
  const auto v = d.span<double>();
  std::vector<double> classes(v.begin(), v.end());
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  // Two classes or fewer leave the class encoder as the last target with
  // more left it.
  if (classes.size() <= 2) return {d};
  ohe_classes_ = static_cast<std::int64_t>(classes.size());
  std::vector<Column> out;
  for (const double c : classes) {
    std::vector<double> ind(v.size());
    for (size_t i = 0; i < v.size(); ++i) ind[i] = v[i] == c ? 1.0 : 0.0;
    out.push_back(Column::from_vector(ind));
  }
  return out;
}

WeightOfEvidenceTransformer::Tables WeightOfEvidenceTransformer::class_tables(
    const Frame& W, const std::vector<Column>& classes) const {
  const std::vector<std::string>& keys = *input_feature_names_;
  Frame work = W.select(keys);
  std::vector<framekit::Agg> aggs{
      {.op = framekit::AggOp::count, .column = "", .name = std::string(kWoeCount)}};
  Tables t;
  const double n = static_cast<double>(W.nrows());
  for (size_t i = 0; i < classes.size(); ++i) {
    work.set_column(class_name_of(i), classes[i]);
    aggs.push_back({.op = framekit::AggOp::sum, .column = class_name_of(i), .name = class_name_of(i)});
    t.woes.push_back(woe_of(n, sum_of(classes[i])));
  }
  const Frame g = framekit::groupby(work, keys, aggs);
  const Column cnt = g.column(keys.size()).cast(framekit::SType::float64);
  const std::vector<std::string> names = output_names(classes.size());
  Frame joint = g.select(keys);
  for (size_t i = 0; i < classes.size(); ++i) {
    const Column s = g.column(keys.size() + 1 + i).cast(framekit::SType::float64);
    std::vector<double> w(g.nrows());
    for (size_t r = 0; r < w.size(); ++r) w[r] = woe_of(cnt.span<double>()[r], s.span<double>()[r]);
    joint.set_column(names[i], filled(Column::from_vector(w), t.woes[i]));
  }
  t.joint = std::move(joint);
  return t;
}

std::vector<Column> WeightOfEvidenceTransformer::lookup(
    const Frame& W, const Frame& joint, const std::vector<double>& woes,
    std::shared_ptr<const framekit::JoinIndex> keyed) const {
  const std::vector<std::string>& keys = *input_feature_names_;
  std::vector<Column> kcols;
  std::vector<bool> unseen(W.nrows(), false);
  kcols.reserve(keys.size());
  for (size_t k = 0; k < keys.size(); ++k)
    kcols.push_back(cast_for_lookup(W.column(keys[k]), joint.column(k).stype(), unseen));
  std::vector<Column> brought;
  if (keyed && !keys.empty() && no_repeated_names(keys)) {
    // The table is keyed by the input names in their order: looked up by
    // the key columns themselves.
    std::vector<const Column*> left_keys;
    left_keys.reserve(kcols.size());
    for (const Column& c : kcols) left_keys.push_back(&c);
    brought = framekit::join_columns(left_keys, *keyed);
  } else if (keyed) {
    brought = framekit::join_columns(Frame(std::move(kcols), keys), *keyed);
  } else {
    Frame own = joint;
    own.set_key(keys);
    const Frame left(std::move(kcols), keys);
    const Frame joined = framekit::join(left, own);
    for (size_t j = keys.size(); j < joined.ncols(); ++j)
      brought.push_back(joined.column(static_cast<int64_t>(j)));
  }
  const bool any_unseen = std::find(unseen.begin(), unseen.end(), true) != unseen.end();
  std::vector<Column> out;
  for (size_t j = 0; j < woes.size(); ++j) {
    const Column d = brought[j].cast(framekit::SType::float64);
    // Every row found with a finite value: the brought column as it is.
    const std::span<const double> found = d.span<double>();
    if (!any_unseen && std::all_of(found.begin(), found.end(), [](double x) { return std::isfinite(x); })) {
      out.push_back(d);
      continue;
    }
    std::vector<double> v(found.begin(), found.end());
    for (size_t i = 0; i < v.size(); ++i) {
      if (unseen[i] || !std::isfinite(v[i])) v[i] = woes[j];
    }
    out.push_back(Column::from_vector(v));
  }
  return out;
}

Frame WeightOfEvidenceTransformer::finish(std::vector<Column> cols) const {
  Frame out(std::move(cols), *output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  const framekit::SType want = dtype_global();
  for (size_t j = 0; j < out.ncols(); ++j) {
    if (out.column(j).stype() != want) out.set_column(static_cast<int64_t>(j), out.column(j).cast(want));
  }
  return out;
}

void WeightOfEvidenceTransformer::set_descriptions() {
  std::string listed = "[";
  for (size_t i = 0; i < input_feature_names_->size(); ++i) {
    if (i) listed += ", ";
    listed += "'" + (*input_feature_names_)[i] + "'";
  }
  listed += "]";
  std::vector<std::string> desc;
  for (const std::string& name : *output_feature_names_) {
    const std::string num = name.substr(name.rfind('.') + 1);
    desc.push_back(reduced_ ? "Weight of Evidence for columns " + listed + ". Dim reduction into " +
                                  std::to_string(max_k_) + "-D space applied, latent feature #" + num
                            : "Weight of Evidence for columns " + listed + " column #" + num);
  }
  f_desc_ = std::move(desc);
}

std::vector<std::string> WeightOfEvidenceTransformer::feature_desc(const FitParams& fit_params) {
  if (fitted_) set_descriptions();
  return Transformer::feature_desc(fit_params);
}

WeightOfEvidenceTransformer& WeightOfEvidenceTransformer::fit(const Frame& X, const Target& y,
                                                              const FitParams& /*fit_params*/) {
  check_target(X, y);
  Tables t = class_tables(X.select(*input_feature_names_), class_columns(*y));
  output_feature_names_ = output_names(t.woes.size());
  reduced_ = false;
  woes_ = std::move(t.woes);
  joint_ = std::move(t.joint);
  keyed_joint_.reset();
  fitted_ = true;
  set_descriptions();
  return *this;
}

Frame WeightOfEvidenceTransformer::fit_transform(const Frame& X, const Target& y,
                                                 const FitParams& fit_params) {
  Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        // The fold maker checks the target's length against the rows; the
        // fit has started over before it runs.
        check_target_values(y);
        start_over(*y);
        const utils::FoldSet folds =
            utils::get_folds(static_cast<std::int64_t>(X.nrows()), framekit::NdArray::from_frame(Frame({*y})),
                             num_folds_, random_state_, cv_type_);
        result = fit_transform_folds(X, *y, folds);
      },
      {}, fit_params);
  return result;
}

std::vector<Column> WeightOfEvidenceTransformer::start_over(const Column& y) {
  // An earlier fit leaks into none of this one; until this fit ends the
  // transformer is unfitted.
  reduced_ = false;
  min_learned_k_.reset();
  output_feature_names_ = std::vector<std::string>{};
  woes_.clear();
  fitted_ = false;
  keyed_joint_.reset();
  return class_columns(y);
}

size_t WeightOfEvidenceTransformer::reduce_tables(Frame& joint, const std::vector<std::string>& names) {
  reduced_ = true;
  const size_t nkeys = input_feature_names_->size();
  const size_t K = joint.ncols() - nkeys;
  const Eigen::MatrixXd m = matrix_of(joint, nkeys);
  const std::int64_t k_touse =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::min(joint.nrows(), K)) - 1, max_k_);
  Eigen::MatrixXd latent;
  if (k_touse >= 1) {
    // No GPU solver is built in: the reduction always runs on the CPU.
    learnkit::TruncatedSVD svd(static_cast<int>(k_touse), algorithm_, learnkit::kReducerTol, random_state_);
    algotype_ = "cpu";
    if (std::getenv("DEBUGQiro4GPU") != nullptr) logging::print_debug(std::string(kUsingCpuSvd));
    latent = svd.fit_transform(m);
  }
  if (latent.cols() < 1) {
    // A single combination (or nothing to decompose): every class is kept.
    algotype_ = "identity";
    latent = m;
  }
  joint = with_values(joint, nkeys, latent, names);
  min_learned_k_ = static_cast<std::int64_t>(latent.cols());
  return static_cast<size_t>(latent.cols());
}

Frame WeightOfEvidenceTransformer::fit_transform_folds(const Frame& X, const Column& y,
                                                       const utils::FoldSet& folds) {
  check_target(X, Target(y));
  const std::vector<std::string>& keys = *input_feature_names_;
  const Frame W = X.select(keys);
  const std::vector<Column> classes = start_over(y);
  const size_t K = classes.size();
  const std::vector<std::string> names = output_names(K);
  // The encoder's classes decide, as the last multi-class target left them.
  const bool reduce = ohe_classes_ && *ohe_classes_ > max_k_;

  // Each fold's tables, reduced by a decomposition of that fold's own
  // fitting rows, code the fold's held-out rows; a combination the fold's
  // fitting rows lack takes the fold's prior of that class.
  std::vector<std::vector<double>> out(K, std::vector<double>(X.nrows(), std::nan("")));
  std::vector<Frame> fold_joints;
  std::vector<std::vector<double>> fold_woes;
  size_t dim = K;
  for (const utils::Fold& fold : folds) {
    std::vector<Column> train_classes;
    for (const Column& c : classes) train_classes.push_back(c.take(fold.train));
    Tables t = class_tables(W.rows(fold.train), train_classes);
    dim = reduce ? reduce_tables(t.joint, names) : K;
    const std::vector<double> fills(t.woes.begin(), t.woes.begin() + static_cast<std::ptrdiff_t>(dim));
    const std::vector<Column> coded = lookup(W.rows(fold.test), t.joint, fills);
    for (size_t j = 0; j < dim; ++j) {
      const auto v = coded[j].span<double>();
      for (size_t i = 0; i < fold.test.size(); ++i) out[j][static_cast<size_t>(fold.test[i])] = v[i];
    }
    fold_joints.push_back(std::move(t.joint));
    fold_woes.push_back(std::move(t.woes));
  }
  output_feature_names_ =
      std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(dim));

  if (reduce) {
    // The folds' reduced tables averaged per combination over the folds
    // that saw it, filled with the last fold's priors; the fill values are
    // the fold-averaged priors of the first classes.
    const std::vector<std::string>& kept = *output_feature_names_;
    std::vector<framekit::Agg> means;
    for (const std::string& n : kept) means.push_back({.op = framekit::AggOp::mean, .column = n, .name = n});
    Frame avg = framekit::groupby(framekit::rbind(fold_joints, true), keys, means);
    for (size_t j = 0; j < kept.size(); ++j) avg.set_column(kept[j], filled(avg.column(kept[j]), fold_woes.back()[j]));
    std::vector<double> priors(K, 0.0);
    for (const std::vector<double>& w : fold_woes) {
      for (size_t c = 0; c < K; ++c) priors[c] += w[c];
    }
    for (double& p : priors) p /= static_cast<double>(fold_woes.size());
    priors.resize(static_cast<size_t>(*min_learned_k_));
    woes_ = std::move(priors);
    joint_ = std::move(avg);
  } else {
    // Not reduced: the tables and priors of a fit on all rows.
    fit(W, Target(y));
  }
  VZ_ASSERT(woes_.size() == dim && output_feature_names_->size() == dim, "");
  fitted_ = true;
  keyed_joint_.reset();
  set_descriptions();

  std::vector<Column> cols;
  for (size_t j = 0; j < dim; ++j) {
    for (double& v : out[j]) {
      if (!std::isfinite(v)) v = woes_[j];
    }
    cols.push_back(Column::from_vector(out[j]));
  }
  return finish(std::move(cols));
}

Frame WeightOfEvidenceTransformer::transform(const Frame& X, const Target& /*y*/,
                                             const FitParams& /*fit_params*/) {
  return static_cast<const WeightOfEvidenceTransformer&>(*this).transform(X);
}

Frame WeightOfEvidenceTransformer::transform(const Frame& X) const {
  if (!fitted_) throw AttributeError(std::string(kWoeNotFitted));
  return finish(lookup(X.select(*input_feature_names_), joint_, woes_,
                       keyed_joint_.get(0, joint_, *input_feature_names_)));
}

}  // namespace vennelcore::transformers

#include "lumex/explanation/ice.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>

#include "fmt/format.h"
#include "lumex/exceptions.h"
#include "lumex/messages.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::explanation {

using core::ClassMap;
using core::Explanations;
using core::Table;
using framekit::Column;
using framekit::Frame;
using framekit::Scalar;
using vennelcore::IndexError;
using vennelcore::TypeError;
using vennelcore::ValueError;
using vennelcore::core::py_repr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A column of `n` rows all holding `v`, typed by the value as a data-frame
// library types an assigned scalar; none is a missing value of the old type.
Column constant_column(const Value& v, const Column& old, std::size_t n) {
  switch (v.kind()) {
    case vennelcore::core::ValueKind::Null:
      return Column::make_na(old.stype(), n);
    case vennelcore::core::ValueKind::Bool:
      return Column::make_const(Scalar(v.as_bool()), n);
    case vennelcore::core::ValueKind::Int:
      return Column::make_const(Scalar(v.as_int()), n);
    case vennelcore::core::ValueKind::Double:
      return Column::make_const(Scalar(v.as_double()), n, framekit::SType::float64);
    case vennelcore::core::ValueKind::String:
      return Column::make_const(Scalar(v.as_string()), n);
    default:
      throw TypeError(fmt::format("A bin value of type '{}' cannot be set into a column", v.type_name()));
  }
}

void set_feature(Frame& X, const Value& name, const Value& v) {
  const std::string& col = name.as_string();
  X.set_column(col, constant_column(v, X.column(col), X.nrows()));
}

}  // namespace

ICE::ICE(std::string name, std::shared_ptr<InterpretableModel> interpretable_model)
    : ObservationExplainer(std::move(name), std::string(EXPLAINER_TYPE), std::move(interpretable_model)) {}

ICE& ICE::explain(const IceRequest& r) {
  const bool no_bins = r.bins.is_null() || (r.bins.is_sequence() && r.bins.empty());
  if (no_bins && !r.grid_resolution.truthy() && !r.out_of_range_resolution.truthy())
    throw ValueError(std::string(messages::kNothingToCompute));
  check_and_set_features(r.features, r.features_meta);
  check_out_of_range(r.out_of_range_resolution, r.mins, r.maxs, r.stds);
  const PredictMethod predict_method = explainer_precondition(r.predict_method);
  check_resolution(r.X, r.grid_resolution);
  target_transform_ = r.target_transform;
  center_ = Value(r.center);
  diagnostics().add_scorer_calls_slot();
  if (no_bins) {
    const std::size_t n = fs_.size();
    if (!r.mins.truthy()) throw ValueError(std::string(messages::kMinimaMandatory));
    if (!r.mins.is_list()) throw ValueError(std::string(messages::kMinimaNotList));
    if (r.mins.size() != n) throw ValueError(std::string(messages::kMinimaCount));
    if (!r.maxs.truthy()) throw ValueError(std::string(messages::kMaximaMandatory));
    if (!r.maxs.is_list()) throw ValueError(std::string(messages::kMaximaNotList));
    if (r.maxs.size() != n) throw ValueError(std::string(messages::kMaximaCount));
  }
  if (r.X->nrows() == 0 || r.X->ncols() == 0) throw ValueError(std::string(messages::kDataEmpty));
  return explain_ice(*r.X, r.Y, r.bins, r.mins, r.maxs, predict_method);
}

ICE& ICE::explain_ice(const Frame& X, const Frame* Y, const Value& bins, const Value& mins, const Value& maxs,
                      const PredictMethod& predict_method) {
  check_dataset_features(X);
  check_features_meta(X);
  Value bins_ = check_bins(bins);
  explanations_cache_ = std::make_shared<Explanations>();
  // Shares every column with the caller's frame; only the view's own
  // entries are replaced while a feature is evaluated.
  Frame view = X;
  const auto& features = fs_.as_list();
  for (std::size_t i = 0; i < features.size(); ++i) {
    const Value& feature = features[i];
    if (feature.is_tuple()) {
      n_prepare_bins(feature, X, i, bins, bins_, maxs, mins);
      const Value b =
          bins.is_null() ? bins_.at(static_cast<std::int64_t>(i)) : bins.at(static_cast<std::int64_t>(i));
      n_explain_ice(feature, view, predict_method, Y, b);
    } else {
      prepare_bins(feature, X, i, bins, bins_, maxs, mins, stds_);
      explain_ice_feature(feature, view, Y, bins_.at(static_cast<std::int64_t>(i)), predict_method);
      view.set_column(feature.as_string(), X.column(feature.as_string()));
    }
  }
  center_ice();
  return *this;
}

void ICE::n_explain_ice(const Value& features, Frame& X, const PredictMethod& predict_method, const Frame* Y,
                        const Value& bins) {
  if (bins.is_null()) throw LumexUnsupportedOperationError(std::string(messages::kNBinsMissing));
  if (!bins.is_tuple())
    throw ValueError(fmt::format(fmt::runtime(messages::kNBinsNotTuple), py_repr(features)));
  if (bins.empty()) throw ValueError(std::string(messages::kBinsEmpty));
  if (features.size() != bins.size())
    throw ValueError(fmt::format(fmt::runtime(messages::kNBinCount), py_repr(features)));
  const Value points = create_points_for_bins(bins);
  std::vector<Column> saved;
  for (const auto& name : features.as_tuple()) saved.push_back(X.column(name.as_string()));
  explain_ice_feature(features, X, Y, points, predict_method);
  for (std::size_t j = 0; j < saved.size(); ++j) X.set_column(features.as_tuple()[j].as_string(), saved[j]);
}

Value ICE::create_points_for_bins(const Value& features_bins) {
  std::vector<Value::List> points(1);
  for (const auto& feature_bins : features_bins.as_sequence()) {
    std::vector<Value::List> next;
    for (const auto& point : points) {
      for (const auto& v : feature_bins.as_sequence()) {
        Value::List p = point;
        p.push_back(v);
        next.push_back(std::move(p));
      }
    }
    points = std::move(next);
  }
  Value out = Value::list();
  for (auto& p : points) out.append(Value::list(std::move(p)));
  return out;
}

void ICE::check_prediction_result(const PredTable& ice_b) {
  if (ice_b.is_none()) throw LumexPredictMethodError(std::string(messages::kPredictEmpty));
  if (ice_b.is_series() || ice_b.ncols() > 0) return;
  throw LumexPredictMethodError(fmt::format(fmt::runtime(messages::kPredictType), ice_b.type_text()));
}

void ICE::explain_ice_feature(const Value& features, Frame& X, const Frame* Y, const Value& bins_,
                              const PredictMethod& predict_method) {
  ClassMap p_dict;
  std::size_t p_cols = 0;
  const auto& entries = bins_.as_sequence();
  const std::size_t nrows = X.nrows();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Value bin = entries[k];
    if (bin.is_list()) {
      bin = Value::tuple(bin.as_list());
      const auto& members = features.as_tuple();
      for (std::size_t m = 0; m < members.size(); ++m)
        set_feature(X, members[m], std::as_const(bin).at(static_cast<std::int64_t>(m)));
    } else {
      set_feature(X, features, bin);
    }
    PredTable ice_b;
    try {
      ice_b = predict_method(X);
      diagnostics().add_scorer_calls();
    } catch (const std::exception& e) {
      utils::explainlog::error(fmt::format(fmt::runtime(messages::kPredictFailedLog), e.what()));
      std::throw_with_nested(LumexPredictMethodError(std::string(messages::kPredictFailed)));
    }
    check_prediction_result(ice_b);
    if (ice_b.nrows() != nrows)
      throw LumexPredictMethodError(fmt::format(fmt::runtime(messages::kPredictRows), ice_b.nrows(), nrows));
    if (k == 0) {
      p_cols = ice_b.ncols();
      std::vector<Value> index;
      index.reserve(nrows);
      for (std::size_t r = 0; r < nrows; ++r) index.emplace_back(static_cast<std::int64_t>(r));
      std::vector<Value> labels;
      const bool points = entries.front().is_list();
      for (const auto& e : entries) labels.push_back(points ? Value::tuple(e.as_list()) : e);
      for (std::size_t c = 0; c < p_cols; ++c) p_dict.set(class_label(c), Table(index, labels));
    }
    // A series counts as one class.
    if (ice_b.ncols() != p_cols)
      throw LumexPredictMethodError(
          fmt::format(fmt::runtime(messages::kPredictClasses), p_cols, ice_b.ncols()));
    for (std::size_t c = 0; c < p_cols; ++c) {
      const auto pred = ice_b.column(c);
      Table& table = *p_dict.find(class_label(c));
      auto column = table.column(k);
      if (Y) {
        if (c >= Y->ncols()) throw IndexError("iloc cannot enlarge its target object");
        const Column& actual = Y->column(static_cast<std::int64_t>(c));
        // Text actual values have no difference with a prediction.
        if (framekit::is_string(actual.stype()))
          throw TypeError("unsupported operand type(s) for -: 'str' and 'float'");
        for (std::size_t r = 0; r < nrows; ++r) {
          const double y = r < actual.nrows() ? actual.get(r).as_double() : kNaN;
          const double residual = y - pred[r];
          column[r] = target_transform_ ? target_transform_(residual) : residual;
        }
      } else {
        std::copy(pred.begin(), pred.end(), column.begin());
      }
    }
  }
  explanations_cache_->set(features, std::move(p_dict));
}

void ICE::check_out_of_range(const Value& out_of_range_resolution, const Value& mins, const Value& maxs,
                             const Value& stds) {
  if (!out_of_range_resolution.truthy()) {
    oor_ = Value::none();
    stds_ = Value::none();
    return;
  }
  if (!out_of_range_resolution.is_integral()) throw TypeError(std::string(messages::kOorNotInteger));
  oor_ = out_of_range_resolution;
  if (!mins.is_list()) throw ValueError(std::string(messages::kOorMinima));
  if (!maxs.is_list()) throw ValueError(std::string(messages::kOorMaxima));
  if (!stds.is_list()) throw ValueError(std::string(messages::kOorStds));
  stds_ = stds;
}

void ICE::center_ice() {
  if (!center_.truthy()) return;
  for (auto& [feature, classes] : *explanations_cache_) {
    for (auto& [label, table] : classes) {
      const std::size_t n = table.nrows();
      for (std::size_t r = 0; r < n; ++r) {
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t c = 0; c < table.ncols(); ++c) {
          const double v = table.at(r, c);
          if (!std::isnan(v)) {
            sum += v;
            ++count;
          }
        }
        const double mean = count ? sum / static_cast<double>(count) : kNaN;
        for (std::size_t c = 0; c < table.ncols(); ++c) table.at(r, c) -= mean;
      }
      std::vector<Value> index;
      for (std::size_t r = 0; r < n; ++r) index.emplace_back(static_cast<std::int64_t>(r));
      table.set_index(std::move(index));
    }
  }
}

std::string ICE::resolve_json_path(const std::string& path) const {
  if (!path.empty()) return path;
  const auto& model = interpretable_model();
  if (model && model->lumex)
    return (std::filesystem::path(model->lumex->work_dir) / default_json_file_name()).string();
  return path;
}

ICE& ICE::save_json(const std::string& path) {
  check_explanations_serializability(explanations_cache_.get());
  save_json_file(explanations_cache_.get(), resolve_json_path(path));
  return *this;
}

ICE& ICE::load_json(const std::string& path) {
  auto loaded = load_json_file(resolve_json_path(path));
  explanations_cache_ = std::make_shared<Explanations>(std::move(loaded));
  return *this;
}

}  // namespace lumex::explanation

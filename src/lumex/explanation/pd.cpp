#include "lumex/explanation/pd.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "lumex/explanation/ice.h"
#include "lumex/messages.h"
#include "vennelcore/core/errors.h"

namespace lumex::explanation {

using core::ClassMap;
using core::Explanations;
using core::Table;

namespace {

constexpr double kPdNaN = std::numeric_limits<double>::quiet_NaN();

// The bound of a column's grid: its minimum or maximum for a numeric column
// (NaN when it holds no value), none for another (its grid does not use it).
Value bound(const framekit::Column& column, bool lowest) {
  const auto lt = column.ltype();
  if (lt != framekit::LType::int_ && lt != framekit::LType::real) return Value::none();
  const framekit::Scalar s = lowest ? column.min() : column.max();
  if (s.is_na()) return Value(kPdNaN);
  if (s.is_int()) return Value(s.as_int());
  return Value(s.as_double());
}

Value bounds_of(const framekit::Frame& X, const Value& features, bool lowest) {
  Value out = Value::list();
  for (const auto& f : features.as_list()) {
    if (f.is_tuple()) {
      Value::List members;
      for (const auto& m : f.as_tuple()) members.push_back(bound(X.column(m.as_string()), lowest));
      out.append(Value::tuple(std::move(members)));
    } else {
      out.append(bound(X.column(f.as_string()), lowest));
    }
  }
  return out;
}

// Mean, sample standard deviation and standard error of one ICE column,
// skipping missing values.
struct Summary {
  double mean, sd, sem;
};

Summary summarise(std::span<const double> values) {
  double sum = 0;
  std::size_t n = 0;
  for (double v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++n;
    }
  const double mean = n ? sum / static_cast<double>(n) : kPdNaN;
  double ss = 0;
  for (double v : values)
    if (!std::isnan(v)) ss += (v - mean) * (v - mean);
  const double sd = n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : kPdNaN;
  return {mean, sd, n > 0 ? sd / std::sqrt(static_cast<double>(n)) : kPdNaN};
}

}  // namespace

PD::PD(std::string name, std::shared_ptr<InterpretableModel> interpretable_model)
    : DatasetExplainer(std::move(name), std::string(EXPLAINER_TYPE), std::move(interpretable_model)) {}

PD& PD::explain(const PdRequest& r) {
  const PredictMethod predict_method = explainer_precondition(r.predict_method);
  check_and_set_features(r.features, r.features_meta);
  check_resolution(r.X, r.grid_resolution);
  center_ = Value(r.center);
  diagnostics().add_scorer_calls_slot();
  check_dataset_features(*r.X);
  const bool no_bins = r.bins.is_null() || (r.bins.is_sequence() && r.bins.empty());

  ICE ice(explainer_name(), interpretable_model());
  IceRequest request{
      .features = fs_,
      .X = r.X,
      .predict_method = predict_method,
      .bins = no_bins ? Value::none() : r.bins,
      .mins = no_bins ? bounds_of(*r.X, fs_, true) : Value::none(),
      .maxs = no_bins ? bounds_of(*r.X, fs_, false) : Value::none(),
      .grid_resolution = r.grid_resolution,
      .center = r.center,
      .features_meta = r.features_meta,
  };
  std::int64_t before = ice.diagnostics().total_scorer_calls();
  try {
    ice.explain(request);
  } catch (...) {
    diagnostics().add_scorer_calls(ice.diagnostics().total_scorer_calls() - before);
    throw;
  }
  diagnostics().add_scorer_calls(ice.diagnostics().total_scorer_calls() - before);

  const auto& ice_explanations = ice.explanations();
  auto pd = std::make_shared<Explanations>();
  std::vector<Value> rows{Value(COL_MEAN)};
  if (r.stats) {
    rows.emplace_back(COL_SD);
    rows.emplace_back(COL_SEM);
  }
  for (const auto& [feature, classes] : *ice_explanations) {
    ClassMap per_class;
    for (const auto& [label, table] : classes) {
      Table out(rows, table.columns());
      for (std::size_t c = 0; c < table.ncols(); ++c) {
        const Summary s = summarise(table.column(c));
        out.at(0, c) = s.mean;
        if (r.stats) {
          out.at(1, c) = s.sd;
          out.at(2, c) = s.sem;
        }
      }
      per_class.set(label, std::move(out));
    }
    pd->set(feature, std::move(per_class));
  }
  explanations_cache_ = std::move(pd);
  extra_explanations_cache_ =
      std::make_shared<core::OrderedMap<std::string, std::shared_ptr<Explanations>>>();
  extra_explanations_cache_->set("ice", ice_explanations);
  return *this;
}

PD& PD::save_json(const std::string& path) {
  check_explanations_serializability(explanations_cache_.get());
  std::string resolved = path;
  const auto& model = interpretable_model();
  if (resolved.empty() && model && model->lumex)
    resolved = (std::filesystem::path(model->lumex->work_dir) / default_json_file_name()).string();
  save_json_file(explanations_cache_.get(), resolved);
  return *this;
}

PD& PD::load_json(const std::string& path) {
  std::string resolved = path;
  const auto& model = interpretable_model();
  if (resolved.empty() && model && model->lumex)
    resolved = (std::filesystem::path(model->lumex->work_dir) / default_json_file_name()).string();
  explanations_cache_ = std::make_shared<Explanations>(load_json_file(resolved));
  return *this;
}

}  // namespace lumex::explanation

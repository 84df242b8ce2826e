#include "lumex/explanation/interstat.h"

#include <cmath>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "lumex/explanation/pd.h"
#include "lumex/messages.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::explanation {

using vennelcore::KeyError;
using vennelcore::ValueError;
using vennelcore::core::py_repr;
using vennelcore::core::py_str;

HStatistic::HStatistic(std::string name, std::shared_ptr<InterpretableModel> interpretable_model)
    : DatasetExplainer(std::move(name), std::string(EXPLAINER_TYPE), std::move(interpretable_model)) {
  utils::explainlog::set_level(utils::explainlog::DEBUG);
}

HStatistic& HStatistic::explain(const Value& features, const framekit::Frame* X,
                                const PredictMethod& predict_method, const Value& bins,
                                const Value& features_meta) {
  const PredictMethod method = explainer_precondition(predict_method);
  if (!features.truthy()) throw ValueError(std::string(messages::kHFeaturesMissing));
  if (!features.is_list()) throw ValueError(std::string(messages::kHFeaturesNotList));
  if (features.size() < 2) throw ValueError(std::string(messages::kHTooFewFeatures));
  fs_meta_ = features_meta;
  if (bins.truthy()) {
    if (!bins.is_list()) throw ValueError(std::string(messages::kHBinsNotList));
    if (bins.size() != features.size()) throw ValueError(std::string(messages::kHBinCount));
    bins_ = bins;
    core::OrderedMap<Value, Value> by_feature;
    for (std::size_t i = 0; i < features.size(); ++i)
      by_feature.set(features.as_list()[i], bins.as_list()[i]);
    bins_dict_ = std::move(by_feature);
  }
  diagnostics().add_scorer_calls_slot();
  explanations_cache_ = std::make_shared<HExplanations>(explain_pairs(features, X, method));
  return *this;
}

HExplanations HStatistic::explain_pairs(const Value& features, const framekit::Frame* X,
                                        const PredictMethod& predict_method) {
  const auto& fs = features.as_list();
  Value feature_pairs = Value::list();
  for (std::size_t i = 0; i < fs.size(); ++i)
    for (std::size_t j = i + 1; j < fs.size(); ++j) feature_pairs.append(Value::tuple({fs[i], fs[j]}));

  Value pairs_bins = Value::none();
  if (bins_.truthy()) {
    pairs_bins = Value::list();
    const auto lookup = [&](const Value& f) {
      const Value* b = bins_dict_->find(f);
      if (!b) throw KeyError::with_key_repr(py_repr(f));
      return *b;
    };
    for (const auto& pair : feature_pairs.as_list())
      pairs_bins.append(Value::tuple({lookup(pair.as_tuple()[0]), lookup(pair.as_tuple()[1])}));
  }

  PD pairs_pd("Pairs PD");
  pairs_pd.explain({.features = feature_pairs,
                    .X = X,
                    .predict_method = predict_method,
                    .bins = pairs_bins,
                    .center = true,
                    .stats = false,
                    .features_meta = fs_meta_});
  PD features_pd("Features PD");
  features_pd.explain({.features = features,
                       .X = X,
                       .predict_method = predict_method,
                       .bins = bins_,
                       .center = true,
                       .stats = false,
                       .features_meta = fs_meta_});
  diagnostics().add_scorer_calls(features_pd.diagnostics().total_scorer_calls());
  diagnostics().add_scorer_calls(pairs_pd.diagnostics().total_scorer_calls());

  const auto& pair_tables = *pairs_pd.explanations();
  const auto& single_tables = *features_pd.explanations();
  const Value mean_row(PD::COL_MEAN);
  const auto class_table = [](const core::ClassMap* classes, const std::string& label, const Value& feature) {
    if (!classes) throw KeyError::with_key_repr(py_repr(feature));
    const core::Table* t = classes->find(label);
    if (!t) throw KeyError(label);
    return t;
  };

  HExplanations result;
  for (const auto& pair : feature_pairs.as_list()) {
    const Value& a = pair.as_tuple()[0];
    const Value& b = pair.as_tuple()[1];
    auto& per_pair = result.set(pair, {});
    std::vector<double> values;
    const core::ClassMap* pair_classes = pair_tables.find(pair);
    if (!pair_classes) throw KeyError::with_key_repr(py_repr(pair));
    for (const auto& [label, T] : *pair_classes) {
      const core::Table* A = class_table(single_tables.find(a), label, a);
      const core::Table* B = class_table(single_tables.find(b), label, b);
      const auto mean_pos = T.row_position(mean_row);
      if (!mean_pos) throw KeyError(std::string(PD::COL_MEAN));
      double numerator = 0;
      double denominator = 0;
      for (std::size_t c = 0; c < T.ncols(); ++c) {
        const Value& cell = T.columns()[c];
        const double m = T.at(*mean_pos, c);
        const double d = m - A->value(mean_row, cell.at(0)) - B->value(mean_row, cell.at(1));
        numerator += d * d;
        denominator += m * m;
      }
      if (denominator != 0) {
        const double h = numerator / denominator;
        per_pair.set(Value(label), Value(h));
        values.push_back(h);
      } else {
        per_pair.set(Value(label), Value(0));
        values.push_back(0.0);
      }
    }
    if (values.size() > 1) {
      double sum = 0;
      for (double v : values) sum += v;
      const double n = static_cast<double>(values.size());
      const double mean = sum / n;
      double ss = 0;
      for (double v : values) ss += (v - mean) * (v - mean);
      const double sd = std::sqrt(ss / (n - 1));
      per_pair.set(Value(PD::COL_MEAN), Value(mean));
      per_pair.set(Value(PD::COL_SD), Value(sd));
      per_pair.set(Value(PD::COL_SEM), Value(sd / std::sqrt(n)));
    }
  }
  return result;
}

std::string HStatistic::to_string() const {
  std::string text;
  if (explanations_cache_) {
    for (const auto& [pair, per_pair] : *explanations_cache_) {
      text = fmt::format("{}\n'{}':", text, py_str(pair));
      for (const auto& [key, value] : per_pair)
        text = fmt::format("{}\n  '{}':\n    {}", text, py_str(key), py_str(value));
    }
  }
  return text + "\n";
}

}  // namespace lumex::explanation

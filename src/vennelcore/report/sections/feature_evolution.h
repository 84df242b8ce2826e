#pragma once
// The feature-evolution section of the report: the model fits traced
// during the feature evolution, the sentence naming their families, the
// first iteration's best score against the final model's, the
// transformers the gene pool offers for the experiment's data, and, on the
// template's request, the top features over the iterations and the
// importance threshold of the interpretability setting.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class FeatureEvolutionInformation final : public TemplateTable<FeatureEvolutionInformation> {
 public:
  FeatureEvolutionInformation(records::RecordPtr experiment, std::vector<records::RecordPtr> trace_events,
                              records::RecordPtr train_data, std::optional<std::string> tmp_dir,
                              std::string output_type);

  // The "fit model" events from the first "Rundriver feature engineering"
  // event up to the first "make final scoring pipeline" one; ValueError
  // when the trace has a start but no end.
  void set_feature_evolution_events();
  void set_feature_evolution_algos();
  void set_feature_evolution_performance();
  void set_feature_transformers_available();
  // `num_features` None keeps every row.
  Value get_top_features_iterations(const Value& num_features) const;
  double get_scrivel_varimp_threshold() const;

  records::RecordPtr _experiment;
  std::vector<records::RecordPtr> _trace_events;
  records::RecordPtr _train_data;
  std::optional<std::string> _tmp_dir;
  std::string _output_type;
  std::vector<records::RecordPtr> _feature_evolution_events;
  Value _feature_evolution_algos, _feature_evolution_performance, _feature_transformers_available;

  static constexpr std::string_view kClassName = "FeatureEvolutionInformation";
  static const std::span<const Getter<FeatureEvolutionInformation>> kGetters;
  static const std::span<const Method<FeatureEvolutionInformation>> kMethods;
};

// The value under "booster" of an event's model parameters, None when the
// parameters have none; TypeError when the event carries no parameters.
Value event_booster(const records::Record& event, bool require_param);

}  // namespace vennelcore::report

#pragma once
// The alternative-models section of the report: how many models the
// experiment trained per validation data set, the best score of every
// iteration as a figure, the arguments and libraries of every algorithm
// the tuning tried, and for six algorithms whether each reached the final
// model or at which stage it dropped out.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class AlternativeModels final : public TemplateTable<AlternativeModels> {
 public:
  AlternativeModels(records::RecordPtr experiment, Value stage_info, Value num_validation_datasets,
                    std::optional<JsonTable> tuning_json,
                    std::vector<records::RecordPtr> feature_evolution_events, Value ensemble_json,
                    Value problem_type, std::string images_dir, std::string output_type);

  // KeyError for a missing stage, TypeError for a model count that is no number.
  void set_number_alternative_models();
  void set_iteration_scores_plot();
  void set_all_algo_details();
  void set_algo_selection();

  records::RecordPtr _experiment;
  Value _stage_info, _num_validation_datasets;
  std::optional<JsonTable> _tuning_json;
  std::vector<records::RecordPtr> _feature_evolution_events;
  Value _ensemble_json, _problem_type;
  std::string _images_dir, _output_type;
  Value _num_alternative_models, _plots = Value::dict(), _algo_details, _algo_selection;

  static constexpr std::string_view kClassName = "AlternativeModels";
  static const std::span<const Getter<AlternativeModels>> kGetters;
  static const std::span<const Method<AlternativeModels>> kMethods;
};

// One algorithm's libraries for the package table: algorithm, package,
// version, documentation.
struct PackageRow {
  std::string algorithm, package, version, documentation;
};
// The argument names the algorithm's libraries take (before the engine's
// own are dropped) and their rows; none for a name outside the six.
struct AlgorithmLibraries {
  std::vector<std::string> arguments;
  std::vector<PackageRow> packages;
};
AlgorithmLibraries algorithm_libraries(const std::string& booster);

// The number of validation data sets of the run arguments: 1 with given
// validation data, else the fold repeats (first fold only) or folds times
// repeats.
Value num_validation_datasets(const Value& internal_args);

}  // namespace vennelcore::report

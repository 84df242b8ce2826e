#pragma once
// The final-model section of the report: the ensemble files the final
// pipeline left beside the summary archive, the number of models of the
// final model, a line counting them by kind, the performance figures (ROC,
// precision-recall, lift, gains and Kolmogorov-Smirnov for a
// classification, actual against predicted for a regression) and the
// confusion matrices, the description and parameter tables of the base
// models, and on the template's request the scores and performance tables.

#include <optional>
#include <span>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

// The ensemble files, in the order they are loaded (each only when present),
// and "ensemble.txt" last.
std::span<const std::string_view> ensemble_artifact_names();

class FinalModelInformation final : public TemplateTable<FinalModelInformation> {
 public:
  // `valid_data` and `test_data`: the records of the data given (null when
  // none was), for the performance table.
  FinalModelInformation(records::RecordPtr experiment, std::optional<std::string> tmp_dir,
                        std::string images_dir, std::string output_type,
                        records::RecordPtr valid_data = nullptr, records::RecordPtr test_data = nullptr);

  void set_ensemble_artifacts();
  // The rows of the model description: every model of the final model,
  // fitted on folds or not.
  void set_num_ensemble_models();
  void set_final_model_string();
  void set_performance_plots();
  void set_roc_plots();
  void set_gains_lifts_plots();
  void set_regression_plots();
  void set_final_model_desc();
  void set_final_model_details();
  Value get_final_model_scores() const;
  Value get_performance_table() const;

  records::RecordPtr _experiment;
  std::optional<std::string> _tmp_dir;
  std::string _images_dir, _output_type;
  Value _ensemble_json, _num_ensemble_models, _final_model_string, _final_model_desc;
  Value _plots = Value::dict(), _confusion_matrix = Value::dict(), _details;
  records::RecordPtr _valid_data, _test_data;

  static constexpr std::string_view kClassName = "FinalModelInformation";
  static const std::span<const Getter<FinalModelInformation>> kGetters;
  static const std::span<const Method<FinalModelInformation>> kMethods;

 private:
  const Value& artifact(std::string_view name) const;
  // The first artefact whose name holds both words, None when there is none.
  Value first_artifact(std::string_view kind, std::string_view data_set) const;
  void record_plot(std::string_view key, std::string_view desc, const std::string& data_set,
                   const std::string& figure);
};

// The confusion matrix of the ensemble files as its report table: one row
// per actual class and an error row, one column per predicted class.
Value format_confusion_matrix(const Value& cm, std::string_view output_type);

}  // namespace vennelcore::report

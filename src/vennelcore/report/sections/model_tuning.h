#pragma once
// The model-tuning section of the report: the model-and-feature tuning
// leaderboard and the target-transform leaderboard read from the
// experiment directory, one table per model family tried (and a combined
// one), the sentence naming the families, and the target transforms
// offered and tried. An experiment without model tuning (its leaderboard
// an empty object) gets empty tables, a count of 0 and a logged warning.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

// Family name to the parameter columns its table shows before the fixed
// "nfeatures", "scores", "training_times".
using DisplayCols = std::vector<std::pair<std::string, std::vector<std::string>>>;
const DisplayCols& tuning_display_cols();

// The first ten rows of `booster`'s jobs ("combo": every job) with the
// family's columns and the fixed three, "_" shown as " " in the titles,
// formatted for `output_type`. KeyError for a missing column.
Value format_tuning_table(const std::string& booster, const JsonTable& tuning_table,
                          const DisplayCols& display_cols, std::string_view output_type);

class ModelTuningInformation final : public TemplateTable<ModelTuningInformation> {
 public:
  ModelTuningInformation(records::RecordPtr experiment, std::optional<std::string> tmp_dir,
                         std::string output_type);

  void set_tuning_jsons();
  void set_tuning_tables();
  void set_tuning_algos();
  void set_num_tuning_models();
  void set_target_tuning_table();

  // The leaderboards as loaded (scoreless jobs dropped); the target
  // transforms' after `set_target_tuning_table` show descriptions.
  const JsonTable& model_tuning() const { return model_tuning_; }
  const std::optional<JsonTable>& target_tuning() const { return target_tuning_; }
  bool tuned() const { return model_tuning_.num_columns() > 0; }

  records::RecordPtr _experiment;
  std::optional<std::string> _tmp_dir;
  std::string _output_type;
  Value _num_tuning_models, _tuning_tables, _tuning_algos, _target_tuning = Value::dict();

  static constexpr std::string_view kClassName = "ModelTuningInformation";
  static const std::span<const Getter<ModelTuningInformation>> kGetters;
  static const std::span<const Method<ModelTuningInformation>> kMethods;

 private:
  JsonTable model_tuning_;
  std::optional<JsonTable> target_tuning_;
};

}  // namespace vennelcore::report

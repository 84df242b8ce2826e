#pragma once
// The data section of the report: the summaries of the training,
// validation and test datasets and of the target, the comparison of the
// datasets, the columns whose distribution shifted (with a figure for each
// numeric one), the categorical levels that the validation or test data hold
// and the training data lack, the missing values, the column-type counts and
// how the training rows were down-sampled. The constructor does all the
// work but the unseen levels, which the templates ask for on demand.

#include <optional>
#include <span>
#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class DataInformation final : public TemplateTable<DataInformation> {
 public:
  // The datasets may be absent but the training one. `images_dir` receives
  // the shift figures; `tmp_dir` is the base of the record's stored paths.
  DataInformation(records::RecordPtr experiment, records::RecordPtr train_data, records::RecordPtr valid_data,
                  records::RecordPtr test_data, std::string output_type, std::string images_dir,
                  std::optional<std::string> tmp_dir, logging::LoggerArg logger);

  // Also writes "train_data_summary.csv" into the experiment directory and
  // adds it to the summary archive unless the archive has that entry.
  void set_train_summary();
  void set_valid_summary();
  void set_test_summary();
  void set_target_summary();

  void set_comparison_string();
  Value get_data_comparison() const;
  // Every shift warning is read; a line that does not parse (no column
  // markers, no "training and ", a column the training data lacks) is
  // logged and skipped. No finding leaves the findings none.
  void _set_shift_information();
  void _set_shift_table();
  // One figure per finding on an "int" or "real" column; a failing one is
  // logged at error level and skipped.
  void _set_shift_plots();
  void set_shift_distributions();

  void set_col_type_counts_df();

  // Levels of the training data's categorical columns that `new_frame`
  // holds and `original_frame` lacks, with their counts in `new_frame`, most
  // frequent first (`top_n` absent or 0: all).
  Value _unseen_values(const framekit::Frame& original_frame, const framekit::Frame& new_frame,
                       const std::vector<std::string>& columns, const Value& top_n) const;
  // Cached under `key`, none included; failures leave no entry.
  Value _get_unseen_categoricals(const records::RecordPtr& new_dataset, const std::string& key,
                                 const Value& top_n) const;
  Value get_unseen_validation_categoricals(const Value& top_n = Value()) const;
  Value get_unseen_test_categoricals(const Value& top_n = Value()) const;

  void set_train_missing_values();
  void set_valid_missing_values();
  void set_test_missing_values();
  void set_sampling_desc();

  records::RecordPtr _experiment, _train_data, _valid_data, _test_data;
  std::string _output_type;
  std::optional<std::string> _tmp_dir;
  std::string _images_dir;
  logging::LoggerArg _logger;
  Value _train_summary, _valid_summary, _test_summary, _target_summary, _shift_info, _shift_table,
      _comparison_string, _col_type_counts_df;
  mutable Value _unseen_categorical_values = Value::dict();
  Value _train_missing_df, _valid_missing_df, _test_missing_df;
  Value _sampling_desc = Value::dict({{Value("downsampled"), Value(false)}});

  static constexpr std::string_view kClassName = "DataInformation";
  static const std::span<const Getter<DataInformation>> kGetters;
  static const std::span<const Method<DataInformation>> kMethods;
};

// The directory of the experiment's summary archive, resolved against
// `tmp_dir` (ValueError "get_absolute_path p is empty" when the summary path
// has no directory part).
std::string experiment_directory(const records::Record& experiment,
                                 const std::optional<std::string>& tmp_dir);

// Adds the file at `path` to the ZIP archive `archive` (created when
// missing) as the stored entry `name`, unless the archive holds that name;
// the archive is rewritten beside itself and renamed into place.
void add_to_archive_once(const std::string& archive, const std::string& path, const std::string& name);

}  // namespace vennelcore::report

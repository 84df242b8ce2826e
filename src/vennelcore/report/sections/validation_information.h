#pragma once
// The validation section of the report: the picture of the validation
// scheme, drawn when the experiment repeated its fold split with only the
// first fold's model kept (no time column, no validation data), and the
// number of validation datasets the experiment used.

#include <span>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class ValidationInformation final : public TemplateTable<ValidationInformation> {
 public:
  // `internal_args`: the run-arguments map; `images_dir`: where the picture goes.
  ValidationInformation(Value internal_args, std::string images_dir);

  void set_validation_schema_plot();
  // TypeError when the count needs "num_folds" times "fold_reps" and one is
  // not a number.
  void set_num_validation_datasets();

  Value _internal_args;
  std::string _images_dir;
  Value _plots = Value::dict();
  Value _num_validation_datasets;

  static constexpr std::string_view kClassName = "ValidationInformation";
  static const std::span<const Getter<ValidationInformation>> kGetters;
  static const std::span<const Method<ValidationInformation>> kMethods;
};

}  // namespace vennelcore::report

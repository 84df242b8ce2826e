#pragma once
// The parameters section of the report: the user parameters, the
// per-experiment configuration overrides and the internal parameters of
// the run, each a two-column table.

#include <cstdint>
#include <span>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class ParametersInformation final : public TemplateTable<ParametersInformation> {
 public:
  ParametersInformation(Value internal_args, records::RecordPtr experiment, records::RecordPtr train_data,
                        Value num_tuning_models, Value num_ensemble_models, std::string output_type);

  void set_parameters();
  void set_overrides();
  Value get_user_defined_parameters() const;
  // Credentials (the keys of `do_not_log_list`) show the mask, not their value.
  Value get_config_overrides_table() const;
  Value get_internal_parameters_table() const;

  Value _internal_args;
  records::RecordPtr _experiment, _train_data;
  Value num_tuning_models, _num_ensemble_models;
  std::string _output_type;
  Value _params, _config_overrides;

  static constexpr std::string_view kClassName = "ParametersInformation";
  static const std::span<const Getter<ParametersInformation>> kGetters;
  static const std::span<const Method<ParametersInformation>> kMethods;
};

}  // namespace vennelcore::report

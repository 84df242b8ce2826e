/*
 * Loads an experiment directory and builds the report's sections from it, or returns their
 * contents as one dictionary. The overview section has to come first, because the parameter and
 * validation sections take its _internal_args and the tuning count comes from its _stage_info.
 */
#include "vennelcore/report/report_sections.h"

#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

ReportSections build_sections(const std::string& experiment_dir, const std::string& output_type,
                              HostFactsSource host_facts) {
  ReportSections s;
  s.inputs = load_experiment(experiment_dir);
  const auto& in = s.inputs;
  // host_facts is moved into this section and must not be used further down.
  s.experiment_overview = std::make_unique<ExperimentOverview>(in.experiment, in.train_data, in.valid_data,
                                                               in.test_data, in.scorer_direction, in.tmp_dir,
                                                               output_type, std::move(host_facts));
  // The model-tuning count is that stage's models; the ensemble size is not
  // known from the directory's files.
  Value tuning(std::int64_t{0});
  // The count stays 0 when the stage is absent or its "models" entry is missing or not an integer.
  if (const Value* stage = s.experiment_overview->_stage_info.find(Value("Model and feature tuning")))
    if (const Value* m = stage->find(Value("models")); m && m->is_int()) tuning = *m;
  s.params = std::make_unique<ParametersInformation>(s.experiment_overview->_internal_args, in.experiment,
                                                     in.train_data, tuning, Value(), output_type);
  // Made before the data and validation sections, which both receive this path.
  const std::string images =
      storage::make_tmp_dir("report/images", experiment_directory(*in.experiment, in.tmp_dir));
  s.data_info = std::make_unique<DataInformation>(in.experiment, in.train_data, in.valid_data, in.test_data,
                                                  output_type, images, in.tmp_dir, nullptr);
  s.validation_schema =
      std::make_unique<ValidationInformation>(s.experiment_overview->_internal_args, images);
  return s;
}

// The sections exist only during this call; the caller gets just their dumps, keyed by section
// name.
Value dump_sections(const std::string& experiment_dir, const std::string& output_type,
                    HostFactsSource host_facts) {
  const ReportSections s = build_sections(experiment_dir, output_type, std::move(host_facts));
  return Value::dict({{Value("experiment_overview"), s.experiment_overview->dump()},
                      {Value("params"), s.params->dump()},
                      {Value("data_info"), s.data_info->dump()},
                      {Value("validation_schema"), s.validation_schema->dump()}});
}

}  // namespace vennelcore::report

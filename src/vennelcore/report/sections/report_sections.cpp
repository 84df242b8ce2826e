/*
 * Builds the report's nine sections for one experiment directory, in an order set by what they
 * need from each other. build_sections loads the inputs once, passes them to each section and
 * hands results of earlier sections to later ones; the returned ReportSections owns both inputs
 * and sections. dump_sections runs the same build and gathers every section's dump into one dict.
 */
#include "vennelcore/report/sections/report_sections.h"

#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/messages.h"

namespace vennelcore::report {

ReportSections build_sections(const std::string& experiment_dir, const std::string& output_type,
                              HostFactsSource host_facts, const SectionBuilt& built,
                              const logging::LoggerArg& logger) {
  // The callback may be empty, in which case progress is not reported. Otherwise it receives 0 to
  // 7, each after the matching section is complete; the parameters section, built last, has no
  // step of its own, as the function then returns.
  const auto step_done = [&built](std::size_t step) {
    if (built) built(step);
  };
  ReportSections s;
  s.inputs = load_experiment(experiment_dir);
  // An alias into s, so s.inputs must not be replaced while sections are being built.
  const auto& in = s.inputs;
  s.experiment_overview = std::make_unique<ExperimentOverview>(in.experiment, in.train_data, in.valid_data,
                                                               in.test_data, in.scorer_direction, in.tmp_dir,
                                                               output_type, std::move(host_facts));
  step_done(0);
  const auto& ov = *s.experiment_overview;
  s.trace = read_run_trace(experiment_dir);
  // Completes the trace before the feature evolution section below takes its events.
  add_final_predictions(*in.experiment, s.trace);
  s.images_dir = experiment_file(*in.experiment, "report/images", in.tmp_dir);
  // Done ahead of the data section, the first to be given this path, so the directory exists by
  // then.
  if (!std::filesystem::is_directory(s.images_dir)) {
    std::filesystem::create_directories(s.images_dir);
    logging::loggerinfo(nullptr, pyformat(msg::kCreatingImages, s.images_dir));
  }
  // The data and validation sections come right after the overview, as the
  // report driver builds them.
  s.data_info = std::make_unique<DataInformation>(in.experiment, in.train_data, in.valid_data, in.test_data,
                                                  output_type, s.images_dir, in.tmp_dir, logger);
  step_done(1);
  s.validation_schema = std::make_unique<ValidationInformation>(ov._internal_args, s.images_dir);
  step_done(2);
  // Later sections read its leaderboard and its job count, so it must precede both the alternative
  // models and the parameters.
  s.model_tuning = std::make_unique<ModelTuningInformation>(in.experiment, in.tmp_dir, output_type);
  step_done(3);
  s.feature_evolution = std::make_unique<FeatureEvolutionInformation>(in.experiment, s.trace.trace_events,
                                                                      in.train_data, in.tmp_dir, output_type);
  step_done(4);
  s.final_features = std::make_unique<FinalFeaturesInformation>(in.experiment, in.train_data, in.tmp_dir,
                                                                s.images_dir, output_type, logger);
  step_done(5);
  s.final_model = std::make_unique<FinalModelInformation>(in.experiment, in.tmp_dir, s.images_dir,
                                                          output_type, in.valid_data, in.test_data);
  step_done(6);
  // Draws on the overview, validation, tuning, feature evolution and final model sections through
  // plain dereferences, so moving it above any of them would dereference a null pointer.
  s.alternative_models = std::make_unique<AlternativeModels>(
      in.experiment, ov._stage_info, s.validation_schema->_num_validation_datasets,
      s.model_tuning->model_tuning(), s.feature_evolution->_feature_evolution_events,
      s.final_model->_ensemble_json, ov._problem_type, s.images_dir, output_type);
  step_done(7);
  // Comes last because it needs the tuning count and the ensemble count taken from two sections
  // above.
  s.params = std::make_unique<ParametersInformation>(ov._internal_args, in.experiment, in.train_data,
                                                     s.model_tuning->_num_tuning_models,
                                                     s.final_model->_num_ensemble_models, output_type);
  return s;
}

Value dump_sections(const std::string& experiment_dir, const std::string& output_type,
                    HostFactsSource host_facts) {
  const ReportSections s = build_sections(experiment_dir, output_type, std::move(host_facts));
  // Keys are listed in a different order from the build: "params" stands second here although it
  // is built last.
  return Value::dict({{Value("experiment_overview"), s.experiment_overview->dump()},
                      {Value("params"), s.params->dump()},
                      {Value("data_info"), s.data_info->dump()},
                      {Value("validation_schema"), s.validation_schema->dump()},
                      {Value("model_tuning"), s.model_tuning->dump()},
                      {Value("feature_evolution"), s.feature_evolution->dump()},
                      {Value("final_features"), s.final_features->dump()},
                      {Value("final_model"), s.final_model->dump()},
                      {Value("alternative_models"), s.alternative_models->dump()}});
}

}  // namespace vennelcore::report

#pragma once
// The report's sections of one experiment directory, built in the driver's
// order: the experiment overview first, then the parameters section from
// the overview's run arguments.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "vennelcore/report/loaders/experiment_loader.h"
#include "vennelcore/report/loaders/run_trace.h"
#include "vennelcore/report/sections/alternative_models.h"
#include "vennelcore/report/sections/data_information.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/report/sections/feature_evolution.h"
#include "vennelcore/report/sections/final_features.h"
#include "vennelcore/report/sections/final_model.h"
#include "vennelcore/report/sections/model_tuning.h"
#include "vennelcore/report/sections/parameters_information.h"
#include "vennelcore/report/sections/validation_information.h"

namespace vennelcore::report {

struct ReportSections {
  LoadedExperiment inputs;
  std::unique_ptr<ExperimentOverview> experiment_overview;
  std::unique_ptr<ParametersInformation> params;
  // The figures' folder: "report/images" in the experiment directory.
  std::string images_dir;
  RunTrace trace;
  std::unique_ptr<DataInformation> data_info;
  std::unique_ptr<ValidationInformation> validation_schema;
  std::unique_ptr<ModelTuningInformation> model_tuning;
  std::unique_ptr<FeatureEvolutionInformation> feature_evolution;
  std::unique_ptr<FinalFeaturesInformation> final_features;
  std::unique_ptr<FinalModelInformation> final_model;
  std::unique_ptr<AlternativeModels> alternative_models;
};

// Called right after each of the first eight sections is built, with its
// place in that order (0 the overview, 7 the alternative models; the
// parameters section, built last, has no call).
using SectionBuilt = std::function<void(std::size_t)>;

// `logger` goes to the sections that log (the data and final-features
// sections).
ReportSections build_sections(const std::string& experiment_dir, const std::string& output_type,
                              HostFactsSource host_facts = live_host_facts, const SectionBuilt& built = {},
                              const logging::LoggerArg& logger = nullptr);

// {"experiment_overview": dump, "params": dump, "data_info": dump,
// "validation_schema": dump, "model_tuning": dump, ...}:
// every attribute and every table of each section, under the
// template-context keys.
Value dump_sections(const std::string& experiment_dir, const std::string& output_type,
                    HostFactsSource host_facts = live_host_facts);

}  // namespace vennelcore::report

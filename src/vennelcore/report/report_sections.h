#pragma once
// The report's sections of one experiment directory, built in the driver's
// order: the experiment overview first, then the parameters section from
// the overview's run arguments, the data section and the validation section.

#include <memory>
#include <string>

#include "vennelcore/report/data_information.h"
#include "vennelcore/report/experiment_loader.h"
#include "vennelcore/report/experiment_overview.h"
#include "vennelcore/report/parameters_information.h"
#include "vennelcore/report/validation_information.h"

namespace vennelcore::report {

struct ReportSections {
  LoadedExperiment inputs;
  std::unique_ptr<ExperimentOverview> experiment_overview;
  std::unique_ptr<ParametersInformation> params;
  // Their figures go to "report/images" of the experiment directory.
  std::unique_ptr<DataInformation> data_info;
  std::unique_ptr<ValidationInformation> validation_schema;
};

ReportSections build_sections(const std::string& experiment_dir, const std::string& output_type,
                              HostFactsSource host_facts = live_host_facts);

// {"experiment_overview": dump, "params": dump, "data_info": dump,
// "validation_schema": dump}: every attribute and every
// table of each section, under the template-context keys.
Value dump_sections(const std::string& experiment_dir, const std::string& output_type,
                    HostFactsSource host_facts = live_host_facts);

}  // namespace vennelcore::report

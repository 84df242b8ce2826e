#pragma once
// The standalone scoring package of an experiment: "scorer.zip" in the
// folder "scoring_pipeline" next to the fitted model, made from the scorer
// template folder: the generated Thrift definition, manifests, example
// scripts, servers and clients in "scoring-pipeline", then the template's
// "build.sh", which builds the module's wheel and packs the archive.
//
//   auto zip = build_scoring_pipeline({.unfitted_pipeline_path = "...", .fitted_model_path = "...",
//                                      .num_classes = 2, .force = true, .tmp_dir_base = data_dir,
//                                      .experiment_id = "abc"});
//
// The build works in a sibling folder and replaces the package folder only
// when the archive exists, so a failed build leaves the old package as it
// was. Nothing of the experiment's settings or summary goes into it: the
// build script gets their paths and leaves them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

struct BuildScoringPipelineArgs {
  std::string unfitted_pipeline_path;
  std::string fitted_model_path;  // must lie inside tmp_dir_base
  std::optional<std::string> summary_path{};
  int num_classes = 1;
  bool force = false;
  logging::LoggerArg logger{};                // none: the experiment logger of `experiment_id`
  std::optional<std::string> tmp_dir_base{};  // none: the data directory
  std::optional<std::string> experiment_id{};
  bool time_series = false;
  bool have_pred_contribs = true;
  double build_timeout = 3600;  // seconds
};

// The archive's path relative to `tmp_dir_base`, or none when a package
// exists and `force` is off.
std::optional<std::string> build_scoring_pipeline(const BuildScoringPipelineArgs& args);

// The interpreter the package scripts run under: $VENNEL_PYTHON, else /usr/bin/python3.
std::string python_executable();

// A package build script run by bash in its package folder (`work`), its
// output merged and logged line by line once it ends (at info, else
// debug), decoded with replacement. A non-zero status is a RuntimeError
// `failed_message` with the output's bytes repr; the time-out a TimeoutError
// naming the command and the limit.
struct PackageScriptRun {
  std::filesystem::path work;
  std::vector<std::string> argv;  // the script's name, then its arguments
  double timeout = 3600;
  std::string_view failed_message;
  logging::LoggerArg logger;
  bool log_info = false;
};
void run_package_script(const PackageScriptRun& run);

// Python's bytes repr (b'...') of a program's output.
std::string bytes_text(const std::string& out);

}  // namespace vennelcore::scoring

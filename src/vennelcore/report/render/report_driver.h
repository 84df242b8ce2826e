#pragma once
// `do_reportgen`: the report of one finished experiment directory. Makes the
// report folders beside the summary archive, builds the sections in their
// order (none for a resumed experiment), fills the template context and
// hands it to collect_report, holding an exclusive lock on the report folder
// throughout so that two builds for one experiment follow each other.
// Returns the report file's path: the Markdown archive or the DOCX file.

#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/render/collect_report.h"

namespace vennelcore::report::render {

struct ReportgenOptions {
  std::string user_name;
  std::string vaz_version;
  logging::LoggerArg logger{};
  std::optional<std::string> lumex_key{};
  core::Value individual_rows{};
  std::string output_type = "docx";
  std::string report_name = "report";
  std::optional<std::string> template_path{};
  std::int64_t out_of_range = 3;
  // Filled with the rendering's and pandoc's seconds when set (benchmark).
  ReportTimings* timings = nullptr;
};

std::string do_reportgen(const std::string& experiment_dir, const ReportgenOptions& options);

// The local time as "Mon Dec 28 01:02:03 2026".
std::string generated_on_now();

}  // namespace vennelcore::report::render

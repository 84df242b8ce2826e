#pragma once
// Turns a report's template context into its file: the shipped pictures and
// style sheets are copied into the report folder, the template is settled
// (the configured `scrivel_template`, or a caller's Markdown template read
// from the upload folder into this build alone; the caller's file is never
// moved or deleted), and the report is rendered
// - "md": report/<name>.md, packed with the report's pictures into
//   <name>.zip beside the summary archive;
// - "docx": the same template in the pandoc form, converted by
//   /usr/bin/pandoc with the shipped reference document into
//   report/<name>.docx (temporary file, then rename).
// The report file then replaces any entry of its name in the experiment's
// summary archive. Returns the report file's path.

#include <filesystem>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report::render {

// The report template folder: VENNEL_REPORTGEN_TEMPLATE_DIR when set, else
// "vennel_reportgen/templates/" under the working directory when it exists
// there, else the folder installed with the program, else the source
// tree's. Resolved once per process, to an absolute path.
const std::filesystem::path& report_template_dir();
// The folder a value of VENNEL_REPORTGEN_TEMPLATE_DIR names, made absolute
// against the working directory; the empty value names the working
// directory itself.
std::filesystem::path template_dir_from_setting(const std::string& value);

// The shipped "images" and "css" folders: "vennel_reportgen/" under the
// working directory when it holds them, else beside the template folder.
std::filesystem::path report_assets_dir();

// ValueError for a report name that is not a plain file name.
void check_report_name(const std::string& report_name);

// A caller's template: in the upload folder, no DOCX document, and in the
// template language (what it includes too). ValueError otherwise.
void check_supplied_template(const std::string& path);

// Seconds spent in the template and in pandoc, for the benchmark.
struct ReportTimings {
  double render = 0;
  double pandoc = 0;
};

std::string collect_report(core::ValueMap& context, const std::optional<std::string>& tmp_dir,
                           const logging::LoggerArg& logger, const records::RecordPtr& experiment,
                           const std::string& output_type, const std::string& report_name,
                           const std::optional<std::string>& template_path = std::nullopt,
                           ReportTimings* timings = nullptr);

}  // namespace vennelcore::report::render

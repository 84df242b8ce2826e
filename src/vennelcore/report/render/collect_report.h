#pragma once
// Turns a report's template context into its file: the shipped pictures and
// style sheets are copied into the report folder, the template is settled
// (the configured `scrivel_template`, or a caller's Markdown template read
// from the upload folder into this build alone and removed from there once
// the report is in the summary archive), and the report is rendered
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
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/system/template_folders.h"

namespace vennelcore::report::render {

// The variable that names the report template folder.
inline constexpr const char* kTemplateDirVariable = system::kReportTemplates.variable;

// The report template folder: VENNEL_REPORTGEN_TEMPLATE_DIR when set, else
// the one installed with the program (<prefix>/share/vennel), else the
// build's copy beside the program (templates/vennel_reportgen); never one
// of the working directory. Resolved at each call (the variable as it
// stands then), to an absolute path; FileNotFoundError as
// resolve_template_dir gives it.
std::filesystem::path report_template_dir();
// The folder the setting's value names when it is set, else the first of
// `defaults` that is a folder. ValueError naming the variable when the value
// is empty or relative (system::absolute_template_setting: the working
// directory is never taken); FileNotFoundError naming the variable and the
// folder when the value names no folder, and the places looked in when none
// of `defaults` is one; OSError when the folder found is owned by another
// user or writable by others.
std::filesystem::path resolve_template_dir(const std::optional<std::string>& setting,
                                           const std::vector<std::filesystem::path>& defaults);

// The "images" and "css" folders: beside the template folder, else the ones
// shipped with the program; FileNotFoundError naming the places looked in
// when none holds them, OSError when the ones found are owned by another
// user or writable by others.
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

// The last step of collect_report: the first of `files` that exists goes
// into the summary archive at `summary_zip` as the entry `entry`, in place of
// an earlier entry of that name (and so does a later one that exists). A
// summary archive that is not there yet is made, empty, also when no report
// file exists; one whose folder is missing fails here (OSError), before the
// caller's template goes. The caller's template (`template_path`) is then
// removed, and the path of the report file returned: Exception "Reportgen
// generation failed" when none of `files` exists.
std::string add_report_to_summary(const std::filesystem::path& summary_zip,
                                  const std::vector<std::optional<std::filesystem::path>>& files,
                                  const std::string& entry, const std::optional<std::string>& template_path);

}  // namespace vennelcore::report::render

// `vennel report EXPDIR --output md|docx [--lumex-key K] [--template T]`:
// the experiment's report (its path is printed). `vennel report EXPDIR
// [--dump-sections FILE]`: builds the report's sections from an experiment
// directory and writes every attribute of each section, and every table it
// renders, as JSON.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "lumex/explanation/report_ice.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/version.h"
#include "vennelcore/init.h"
#include "vennelcore/report/render/report_driver.h"
#include "vennelcore/report/sections/report_sections.h"
#include "vennelcore/storage/files.h"

namespace vennel::cli {

namespace {

struct ReportCliArgs {
  std::string experiment_dir, dump_sections, output_type = "md";
  std::string output, lumex_key, template_path;
  std::vector<std::int64_t> individual_rows;
  bool rows_given = false;
};

int run_report(const ReportCliArgs& a) {
  // The experiment's data directory, wherever the command is typed: the
  // final model's scoring keeps its working files and logs there.
  use_data_directory_of_experiment(a.experiment_dir);
  vennelcore::init();
  lumex::explanation::install_report_ice();
  if (!a.output.empty()) {
    namespace render = vennelcore::report::render;
    render::ReportgenOptions o;
    const char* user = std::getenv("USER");
    o.user_name = user ? user : "";
    o.vaz_version = std::string(vennelcore::core::kEngineVersion);
    o.output_type = a.output;
    if (!a.lumex_key.empty()) o.lumex_key = a.lumex_key;
    if (!a.template_path.empty()) o.template_path = a.template_path;
    if (a.rows_given) {
      vennelcore::Value rows = vennelcore::Value::list();
      for (const std::int64_t r : a.individual_rows) rows.append(vennelcore::Value(r));
      o.individual_rows = rows;
    }
    std::cout << render::do_reportgen(a.experiment_dir, o) << "\n";
    return 0;
  }
  const vennelcore::Value dump = vennelcore::report::dump_sections(a.experiment_dir, a.output_type);
  vennelcore::core::JsonDumpOptions o;
  o.indent = 2;
  const std::string text = vennelcore::core::py_json_dumps(dump, o) + "\n";
  if (a.dump_sections.empty()) {
    std::cout << text;
  } else {
    vennelcore::storage::write_file_replace(a.dump_sections, text);
  }
  return 0;
}

}  // namespace

void register_report_command(CLI::App& app) {
  auto a = std::make_shared<ReportCliArgs>();
  auto* cmd = app.add_subcommand("report", "Write the report of a finished experiment (Markdown or DOCX), or dump its sections as JSON");
  cmd->add_option("experiment_dir", a->experiment_dir, "experiment directory")->required();
  cmd->add_option("--dump-sections", a->dump_sections,
                  "write every section's attributes as JSON to this file");
  cmd->add_option("--output-type", a->output_type, "table form: md or docx")
      ->check(CLI::IsMember({"md", "docx"}));
  cmd->add_option("--output", a->output, "write the report: md (report.zip beside the summary) or docx")
      ->check(CLI::IsMember({"md", "docx"}));
  cmd->add_option("--lumex-key", a->lumex_key,
                  "the interpretation run whose results fill the interpretability section");
  cmd->add_option("--template", a->template_path, "a Markdown report template of the upload folder");
  cmd->add_option("--individual-rows", a->individual_rows,
                  "training rows the interpretability section explains one by one (default 0,1)")
      ->delimiter(',')
      ->each([a](const std::string&) { a->rows_given = true; });
  cmd->callback([a] { run_reporting_errors([&] { return run_report(*a); }); });
}

}  // namespace vennel::cli

// `vennel report EXPDIR --dump-sections FILE`: builds the report's
// sections from an experiment directory and writes every attribute of each
// section, and every table it renders, as JSON.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "lumex/explanation/report_ice.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/init.h"
#include "vennelcore/report/report_sections.h"
#include "vennelcore/storage/files.h"

namespace vennel::cli {

namespace {

struct ReportCliArgs {
  std::string experiment_dir, dump_sections, output_type = "md";
};

int run(const ReportCliArgs& a) {
  vennelcore::init();
  lumex::explanation::install_report_ice();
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
  auto* cmd = app.add_subcommand("report", "Build the report's sections of a finished experiment");
  cmd->add_option("experiment_dir", a->experiment_dir, "experiment directory")->required();
  cmd->add_option("--dump-sections", a->dump_sections,
                  "write every section's attributes as JSON to this file");
  cmd->add_option("--output-type", a->output_type, "table form: md or docx")
      ->check(CLI::IsMember({"md", "docx"}));
  cmd->callback([a] { run_reporting_errors([&] { return run(*a); }); });
}

}  // namespace vennel::cli

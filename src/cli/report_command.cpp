// `vennel report EXPDIR --output md|docx [--lumex-key K] [--template T]`:
// the experiment's report (its path is printed). `vennel report EXPDIR
// [--dump-sections FILE]`: builds the report's sections from an experiment
// directory and writes every attribute of each section, and every table it
// renders, as JSON.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "framekit/base/temp_file.h"
#include "lumex/explanation/report_ice.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/shown_text.h"
#include "vennelcore/core/version.h"
#include "vennelcore/init.h"
#include "vennelcore/system/json_encoders.h"
#include "vennelcore/report/render/report_driver.h"
#include "vennelcore/report/sections/report_sections.h"
#include "vennelcore/report/sections/section_progress.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/files.h"

namespace vennel::cli {

namespace {

namespace fs = std::filesystem;

struct ReportCliArgs {
  std::string experiment_dir, dump_sections, output_type = "md";
  std::string output, lumex_key, template_path;
  std::vector<std::int64_t> individual_rows;
  bool rows_given = false;
};

// --lumex-key names the interpretation by its key or by its folder, which
// lies in the experiment's data directory (`vennel lumex` writes beside the
// experiment).
std::string lumex_key_of(const std::string& given, const std::string& experiment_dir) {
  std::error_code ec;
  if (given.find('/') == std::string::npos && !fs::is_directory(given, ec)) return given;
  const auto folder = data_folder_of(given, kInterpretationFolderPrefix);
  if (!folder) return given;
  const auto experiment = data_folder_of(experiment_dir, vennelcore::scoring::kExperimentFolderPrefix);
  if (experiment && fs::path(folder->data_directory) != fs::path(experiment->data_directory))
    throw vennelcore::ValueError("the interpretation " + given + " lies in " + folder->data_directory +
                                 ", not in the experiment's data directory " + experiment->data_directory);
  return folder->key;
}

// A line per feature the interpretability section scores the model on, with
// the time left at the pace so far.
void show_section_progress() {
  const auto started = std::chrono::steady_clock::now();
  vennelcore::report::set_section_progress_listener([started](const vennelcore::report::SectionProgress& p) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string text = fmt::format("[{:7.1f}s] {} {}/{}: {}", secs, p.step, p.done, p.total,
                                   vennelcore::core::shown_name(p.item));
    if (p.done < p.total && p.done > 0) {
      const double left = secs / static_cast<double>(p.done) * static_cast<double>(p.total - p.done);
      text += left < 90 ? fmt::format("  about {:.0f} s left", std::max(1.0, left))
                        : fmt::format("  about {:.0f} min left", left / 60);
    }
    std::cout << text << std::endl;
  });
}

// Beside a failed report with an interpretation that is not there: which
// folder was looked for, and what makes it.
void note_missing_interpretation(const std::string& key) {
  if (key.empty()) return;
  const std::string data_dir = vennelcore::config::config().get_string("data_directory");
  const fs::path folder = fs::path(data_dir) / (std::string(kInterpretationFolderPrefix) + key);
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  std::cerr << "no interpretation \"" << key << "\" in " << data_dir << " (" << folder.string()
            << " is missing): `vennel lumex --model EXPDIR/fitted_model.pickle ...` makes it, then"
            << " --lumex-key takes its key or the folder it printed" << std::endl;
}

int run_report(const ReportCliArgs& a) {
  // The experiment's data directory, wherever the command is typed: the
  // final model's scoring keeps its working files and logs there.
  use_data_directory_of_experiment(a.experiment_dir);
  const std::string lumex_key = lumex_key_of(a.lumex_key, a.experiment_dir);
  vennelcore::init();
  lumex::explanation::install_report_ice();
  show_section_progress();
  if (!a.output.empty()) {
    namespace render = vennelcore::report::render;
    render::ReportgenOptions o;
    const char* user = std::getenv("USER");
    o.user_name = user ? user : "";
    o.vaz_version = std::string(vennelcore::core::kEngineVersion);
    o.output_type = a.output;
    if (!lumex_key.empty()) o.lumex_key = lumex_key;
    if (!a.template_path.empty()) o.template_path = a.template_path;
    if (a.rows_given) {
      vennelcore::Value rows = vennelcore::Value::list();
      for (const std::int64_t r : a.individual_rows) rows.append(vennelcore::Value(r));
      o.individual_rows = rows;
    }
    try {
      std::cout << render::do_reportgen(a.experiment_dir, o) << "\n";
    } catch (const std::exception&) {
      note_missing_interpretation(lumex_key);
      throw;
    }
    return 0;
  }
  const vennelcore::Value dump = vennelcore::report::dump_sections(a.experiment_dir, a.output_type);
  vennelcore::core::JsonDumpOptions o;
  o.indent = 2;
  // A missing value is null, as in the records' JSON text.
  const std::string text = vennelcore::core::py_json_dumps(vennelcore::system::nan_as_null(dump), o) + "\n";
  if (a.dump_sections.empty()) {
    std::cout << text;
  } else {
    const bool to_stdout = framekit::is_standard_output(a.dump_sections);
    vennelcore::storage::write_file_replace(a.dump_sections, text);
    (to_stdout ? std::cerr : std::cout) << "report sections written to "
                                        << fs::absolute(a.dump_sections).lexically_normal().string() << std::endl;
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
  cmd->add_option("--template", a->template_path,
                  "a Markdown report template of the upload folder, removed once the report is built");
  cmd->add_option("--individual-rows", a->individual_rows,
                  "training rows the interpretability section explains one by one (default 0,1)")
      ->delimiter(',')
      ->each([a](const std::string&) { a->rows_given = true; });
  cmd->callback([a] { run_reporting_errors([&] { return run_report(*a); }); });
}

}  // namespace vennel::cli

/*
 * Drives one report build from an experiment directory to a finished report path. The name and
 * template are checked first, then the experiment is loaded and the folders are made, and only
 * then is the lock taken, since it is held on the report folder itself. Under the lock the old
 * images are cleared and the sections are built into one context map, which collect_report
 * receives. A resumed experiment skips the sections and gets a much smaller context. Errors thrown
 * by a step end the build, and the lock is released as the function unwinds.
 */
#include "vennelcore/report/render/report_driver.h"

#include <ctime>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/report/loaders/experiment_loader.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/render/collect_report.h"
#include "vennelcore/report/render/messages.h"
#include "vennelcore/report/render/template_values.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/report/sections/report_sections.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/cleanup.h"

namespace vennelcore::report::render {

namespace fs = std::filesystem;
using core::pyformat;
using core::Value;

namespace {


// The result tells whether the folder was made by this call, so the callers log a creation only
// when there was one. A failure to create it throws.
bool ensure_dir(const fs::path& p) {
  std::error_code ec;
  if (fs::exists(p, ec)) return false;
  fs::create_directories(p);
  return true;
}

// The run arguments' "resumed_experiment_id": a resumed experiment's report
// has no sections.
bool is_resumed(const records::RecordPtr& experiment, const std::string& experiment_dir) {
  // The experiment's own parameter is enough to decide; the arguments file is read only when that
  // is not truthy.
  if (experiment_parameter(*experiment, "resumed_model_key").truthy()) return true;
  const fs::path args = fs::path(experiment_dir) / "args_do_rundriver.json";
  std::error_code ec;
  // An experiment without an arguments file counts as not resumed.
  if (!fs::is_regular_file(args, ec)) return false;
  const Value a = core::parse_py_json(storage::read_file_bytes(args.string()));
  // JSON that is not a map, a missing key and a falsy value such as null or "" all mean not
  // resumed.
  const Value* k = a.is_dict() ? a.find(Value("resumed_experiment_id")) : nullptr;
  return k && k->truthy();
}

// The settings a template may read: all but those never to be written out.
Value config_view() {
  return Value::dict(config::config().snapshot()->printable_settings());
}

}  // namespace

std::string generated_on_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own struct, so concurrent builds do not share a static buffer
  // as they would with localtime.
  localtime_r(&now, &tm);
  char buf[64];
  // %e pads a one-digit day with a blank, so the seventh appears as "Dec  7" and the text keeps
  // its columns.
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

std::string do_reportgen(const std::string& experiment_dir, const ReportgenOptions& o) {
  const auto& logger = o.logger;
  // Refused before any folder or file is made.
  check_report_name(o.report_name);
  if (o.template_path && !o.template_path->empty()) check_supplied_template(*o.template_path);
  LoadedExperiment loaded = load_experiment(experiment_dir);
  const records::RecordPtr& experiment = loaded.experiment;
  const std::optional<std::string> tmp_dir = loaded.tmp_dir;
  const Value& summary = experiment->get("summary_path");
  // Checked here so that a missing path gives a clear TypeError before any folder is derived from
  // it.
  if (!summary.is_string()) throw TypeError("summary_path of the experiment is not a path");
  // The report folder is a sibling of the summary: "u/exp/summary.zip" gives "u/exp/report".
  const fs::path report_dir_rel = fs::path(summary.as_string()).parent_path() / "report";
  const fs::path report_dir = storage::get_absolute_path(report_dir_rel.string(), tmp_dir).value();
  if (ensure_dir(report_dir))
    logging::loggerinfo(logger, pyformat(msg::kCreatingReportDir, report_dir_rel.string()));
  const fs::path images_dir = report_dir / "images";
  if (ensure_dir(images_dir))
    logging::loggerinfo(logger, pyformat(msg::kCreatingImagesDir, images_dir.string()));
  const fs::path css_dir = report_dir / "style";
  if (ensure_dir(css_dir)) logging::loggerinfo(logger, pyformat(msg::kCreatingStylesDir, css_dir.string()));

  // Builds of one experiment share its summary archive and report folder.
  const system::DirectoryLock lock(report_dir, /*exclusive=*/true);
  // The figures are this build's own: an earlier report's (of an
  // interpretation this one does not show) would stay in the folder and its
  // archive. The partial-dependence cache lies beside the experiment, not here.
  std::error_code ec;
  // This must come after the lock, or it could delete figures that another build is still using. A
  // folder that cannot be opened gives an empty loop, and removal errors do not stop the build.
  for (const auto& e : fs::directory_iterator(images_dir, ec)) fs::remove_all(e.path(), ec);

  const std::string& scorer_direction = loaded.scorer_direction;
  // Any type other than "md" and "docx" falls back to "docx".
  const std::string output_type = o.output_type == "md" || o.output_type == "docx" ? o.output_type : "docx";

  core::ValueMap context;
  context.set(Value("experiment_id"), experiment->get("key"));
  // A resumed experiment gets only its id, the generation details and the experiment itself. The
  // other keys set in the else branch are absent, not null.
  if (is_resumed(experiment, experiment_dir)) {
    context.set(Value("generated_on"), Value(generated_on_now()));
    context.set(Value("generated_by"), Value(o.user_name));
    context.set(Value("vaz_version"), Value(o.vaz_version));
    context.set(Value("experiment"), Value(experiment));
  } else {
    // Each section's line is written once it is built, so a section that
    // fails leaves the lines of those before it only.
    ReportSections s = build_sections(
        experiment_dir, output_type, live_host_facts,
        [&logger](std::size_t step) { logging::loggerinfo(logger, std::string(msg::kSectionLines[step])); },
        logger);
    // The overview and params are taken out of s first because the overview is still needed to
    // choose the interpretation, before the context is filled.
    const std::shared_ptr<const ExperimentOverview> overview = std::move(s.experiment_overview);
    const std::shared_ptr<const TemplateObject> params = std::move(s.params);
    // The last two section lines are kept back from the build and logged after the interpretation
    // step. With ten lines, this index would start at 8.
    std::size_t line = std::size(msg::kSectionLines) - 2;
    std::shared_ptr<const TemplateObject> lumex;
    const bool timeseries = experiment_parameter(*experiment, "is_timeseries").truthy();
    const bool multinomial = core::py_equal(overview->_problem_type, Value("multinomial"));
    // An interpretation needs a non-empty key and is left out for multinomial and time series
    // experiments; lumex then stays null.
    if (o.lumex_key && !o.lumex_key->empty() && !multinomial && !timeseries) {
      lumex = std::make_shared<ModelInterpretabilityInformation>(
          *o.lumex_key, experiment, loaded.train_data, loaded.valid_data, loaded.test_data, tmp_dir,
          images_dir.string(), output_type, o.individual_rows, o.out_of_range, logger);
    }
    // Reached with or without an interpretation, so both lines are logged either way unless
    // building it throws.
    for (; line < std::size(msg::kSectionLines); ++line)
      logging::loggerinfo(logger, std::string(msg::kSectionLines[line]));
    context.set(Value("generated_on"), Value(generated_on_now()));
    context.set(Value("generated_by"), Value(o.user_name));
    context.set(Value("vaz_version"), Value(o.vaz_version));
    context.set(Value("params"), section_value(params));
    context.set(Value("experiment"), Value(experiment));
    // Without training data the key is still set, to a null value, so a template can test it with
    // "is none".
    context.set(Value("train_data"), loaded.train_data ? Value(loaded.train_data) : Value());
    context.set(Value("experiment_overview"), section_value(overview));
    context.set(Value("data_info"), section_value(std::move(s.data_info)));
    context.set(Value("validation_schema"), section_value(std::move(s.validation_schema)));
    context.set(Value("model_tuning"), section_value(std::move(s.model_tuning)));
    context.set(Value("feature_evolution"), section_value(std::move(s.feature_evolution)));
    context.set(Value("alternative_models"), section_value(std::move(s.alternative_models)));
    context.set(Value("final_features"), section_value(std::move(s.final_features)));
    context.set(Value("final_model"), section_value(std::move(s.final_model)));
    context.set(Value("lumex"), section_value(lumex));
    context.set(Value("accuracy_range"), Value("1-10"));
    context.set(Value("time_range"), Value("1-10"));
    context.set(Value("interpretability_range"), Value("1-10"));
    context.set(Value("scorer_direction"), Value(scorer_direction));
    context.set(Value("config"), config_view());
  }
  // The lock is still held here, as it lives until the function returns.
  const std::string report_path = collect_report(context, tmp_dir, logger, experiment, output_type,
                                                 o.report_name, o.template_path, o.timings);
  // Logged after collect_report has returned, so the line is missing when that call throws.
  logging::loggerinfo(logger, std::string(msg::kRendering));
  return report_path;
}

}  // namespace vennelcore::report::render

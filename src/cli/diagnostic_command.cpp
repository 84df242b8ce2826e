// `vennel diagnostic --preds P --model-key M [--classification --labels L...]
// [--key K] [--vis-address URL]`: model diagnostics of the predictions file P
// (prediction columns, then "Actual"; a path inside the data directory,
// absolute, relative to it or to the current directory) for the model of
// the experiment M (its key, or its folder, whose data directory is then
// used). Labels that read as numbers are numbers, as the file's values are.
// Each progress report is printed as one JSON line, then the diagnostic
// record as one JSON line (a missing value as null).
#include <CLI/CLI.hpp>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/diagnostics/diagnostic.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/records/wire.h"
#include "vennelcore/visual/vis_client.h"

namespace vennel::cli {

namespace {

using vennelcore::Value;

struct DiagnosticArgs {
  std::string preds, model_key, key = "diagnostic", vis_address;
  std::vector<std::string> labels;
  bool classification = false;
};

class DiagnosticJsonLinesTask final : public vennelcore::logging::TaskHandle {
 public:
  void sync(const std::string& key, const Value& progress) override { print_progress_line(key, progress); }
  void flush() override { std::cout.flush(); }
};

Value label_value(const std::string& s) {
  std::int64_t i = 0;
  if (auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
      ec == std::errc() && p == s.data() + s.size())
    return Value(i);
  double d = 0;
  if (auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      ec == std::errc() && p == s.data() + s.size())
    return Value(d);
  return Value(s);
}

// The predictions file is named relative to the data directory; one typed
// from the current directory (as a shell completes it) is found too, and
// must still lie inside the data directory.
std::string predictions_path(const std::string& preds) {
  namespace fs = std::filesystem;
  const std::string data_dir = vennelcore::config::config().get_string("data_directory");
  std::error_code ec;
  if (preds.empty() || preds.front() == '/' || fs::exists(fs::path(data_dir) / preds, ec)) return preds;
  return fs::exists(preds, ec) ? fs::absolute(preds).lexically_normal().string() : preds;
}

int run_diagnostic(const DiagnosticArgs& a) {
  // The experiment named by its folder gives its data directory.
  const std::string model_key = experiment_key(a.model_key);
  vennelcore::init();
  // The answer is the record; the predictions file's record, with the
  // user's values, is not.
  vennelcore::logging::set_console_data_lines(false);
  Value::List labels;
  for (const std::string& l : a.labels) labels.push_back(label_value(l));
  vennelcore::experiment::LoessRegressionFn loess;
  if (!a.vis_address.empty()) {
    auto client = std::make_shared<vennelcore::visual::VisClient>(a.vis_address);
    loess = [client](const std::string& frame, const std::string& x, const std::string& y) {
      return client->get_loess_regression(frame, x, y);
    };
  }
  const auto d = vennelcore::experiment::diagnostic_api(
      std::make_shared<DiagnosticJsonLinesTask>(), vennelcore::experiment::empty_model_diagnostic(a.key, model_key),
      predictions_path(a.preds), Value::list(std::move(labels)), a.classification, loess);
  // A missing value (the spread of one row) is null, as in the records'
  // JSON text.
  std::cout << vennelcore::records::to_json_text(d->dump()) << std::endl;
  return 0;
}

}  // namespace

void register_diagnostic_command(CLI::App& app) {
  auto args = std::make_shared<DiagnosticArgs>();
  auto* cmd = app.add_subcommand("diagnostic",
                                 "Diagnose a model on a file of its predictions with the actual values");
  cmd->add_option("--preds", args->preds, "predictions file: prediction columns, then \"Actual\"")
      ->required();
  cmd->add_option("--model-key", args->model_key,
                  "key of the model's experiment, or its folder (whose data directory is then used)")
      ->required();
  cmd->add_flag("--classification", args->classification, "the model is a classifier");
  cmd->add_option("--labels", args->labels, "class labels, in the order of the prediction columns' classes");
  cmd->add_option("--key", args->key, "key of the diagnostic record");
  cmd->add_option("--vis-address", args->vis_address, "address of the visualisation data server (loess fit)");
  cmd->callback([args] { run_reporting_errors([&] { return run_diagnostic(*args); }); });
}

}  // namespace vennel::cli

#include "vennelcore/experiment/api/nested_sampling.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/api/messages.h"
#include "vennelcore/experiment/api/runpresets.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/models/training/quantile_sampling.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

namespace {

// The probability of the second class, one value per row.
std::vector<double> second_class_scores(const std::optional<framekit::Frame>& preds) {
  if (!preds) throw RuntimeError(std::string(kNestedPredictionsMissing));
  if (preds->ncols() < 2) throw ValueError(std::string(kNestedPredictionsMissing));
  const std::int64_t second = 1;
  return framekit::to_matrix<double>(preds->select(std::span<const std::int64_t>(&second, 1)));
}

// Step back from what the nested run left: its prediction files and the
// JSON files directly in its directory.
void remove_nested_outputs(const RundriverReturn& r) {
  for (const std::string& p :
       {r.train_preds_path(), r.train_preds_csv(), r.test_preds_path(), r.test_preds_csv()})
    if (!p.empty()) storage::remove(p);
  std::error_code ec;
  std::vector<std::filesystem::path> json;
  for (const auto& e : std::filesystem::directory_iterator(r.tmp_dir(), ec))
    if (e.path().extension() == ".json") json.push_back(e.path());
  for (const auto& p : json) storage::remove(p.string());
}

std::optional<std::filesystem::path> dir_of(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return std::filesystem::path(v.as_string());
}

// The calling experiment's logger, as its context names it, seen through a
// logger of its own that writes to the same handlers: silencing it leaves
// the caller's logger as it was. Its context names the nested run and its
// own directory (`dir`), where the nested experiment's logs lie: the
// nested run's context, and every logger made from it (the feature
// unions', its workers'), follow it there, so that they go with the run.
std::shared_ptr<logging::Logger> nested_logger(const system::RundriverRuntimeContext* context,
                                               const std::string& nested_id, const std::string& dir,
                                               bool quiet) {
  logging::ExperimentLoggerOptions o;
  if (context) {
    o.experiment_id = context->experiment_id;
    o.tmp_dir = dir_of(context->tmp_dir);
    o.experiment_tmp_dir = dir_of(context->experiment_tmp_dir);
  }
  const std::shared_ptr<logging::Logger> caller = logging::make_experiment_logger(o);
  auto out = std::make_shared<logging::Logger>(caller->name(), logging::root_logger());
  out->set_level(caller->level());
  logging::LoggerContext own = caller->context().value_or(logging::LoggerContext{});
  own.experiment_id = nested_id;
  own.tmp_dir = dir;
  own.experiment_tmp_dir = dir;
  out->set_context(own);
  out->propagate = caller->propagate.load();
  for (const auto& h : caller->handlers()) out->add_handler(h);
  out->disabled = quiet;
  return out;
}

std::optional<std::int64_t> knob_of(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.as_int();
}

models::NestedSamplingRun run_nested(const models::NestedSamplingArgs& a, const std::string& parent_dir) {
  const std::string dir = storage::make_tmp_dir("vennel_experiment_" + a.experiment_id, parent_dir);
  try {
    // The nested run's settings stay in force after it, as any experiment's
    // do. Whatever in the nested run makes its experiment's own logger finds it
    // writing into the run's directory, which goes with the run.
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.tmp_dir = dir;
    o.experiment_tmp_dir = dir;
    logging::make_experiment_logger(o);
    RunpresetsArgs r{.task = nullptr,
                     .experiment_id = a.experiment_id,
                     .train_data = a.train_data,
                     .target = a.target,
                     .classification = true};
    r.test_data = a.test_data;
    r.seed = a.seed;
    // The nested run logs to the calling experiment's logs, quiet unless
    // experiments log for debugging or the log level asks for more.
    const auto& cfg = config::config();
    r.logger = nested_logger(a.context, a.experiment_id, dir,
                             !cfg.get("debug_log").truthy() && cfg.get_int("log_level") <= 1);
    r.score_f_name = "AUC";
    r.maximize = true;
    r.accuracy = knob_of(a.accuracy);
    r.time_tolerance = 0;
    r.interpretability = 5;
    r.check_distribution_shift = false;
    r.run_benchmarks = false;
    r.max_rows = a.max_rows;
    r.tmp_dir = dir;
    const RundriverReturn record = do_runpresets_api(std::move(r));
    models::NestedSamplingRun out{.train_scores = second_class_scores(record.train_preds_df()),
                                  .test_scores = second_class_scores(record.test_preds_df()),
                                  .tmp_dir = dir};
    remove_nested_outputs(record);
    return out;
  } catch (...) {
    storage::remove(dir);
    throw;
  }
}

// Where the simple experiment API puts an experiment's directory.
std::string data_directory() {
  return (std::filesystem::current_path() / config::config().get_string("data_directory"))
      .lexically_normal()
      .string();
}

}  // namespace

void install_nested_sampling() {
  set_imbalanced_sampling_recipe(
      [](const ContextPtr& context, const framekit::Frame& train_dt, std::int64_t max_rows, std::int64_t seed,
         const std::string& target, const logging::LoggerArg& logger,
         const std::vector<std::int64_t>& minority,
         const std::vector<std::int64_t>& majority) -> std::optional<std::vector<std::int64_t>> {
        if (!context) return std::nullopt;
        models::set_nested_sampling_runner(
            [](const models::NestedSamplingArgs& a) { return run_nested(a, data_directory()); });
        return models::quantile_imbalanced_sampling_recipe(*context, train_dt, max_rows, seed, target, logger,
                                                           minority, majority);
      });
}

}  // namespace vennelcore::experiment
